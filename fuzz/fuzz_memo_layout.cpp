// Feeds arbitrary text as a memo body: reduces it as the memo window does,
// then lays the kept document out at the window's width and draws its top.
// The same text is shown as a chat message in the whole-message popup, as
// it is and repeated past what the popup shows, and the popup drawn at its
// end. As plain text from outside it also names a user and a department of
// the tree and titles a talk-list row with its last message, painted as the
// main panel paints them, as it came and repeated to a long name's length.
// A layout that runs away is a finding through libFuzzer's -timeout and
// -rss_limit_mb; a table grid past its bounds, a document laid out past the
// lengths the engine can count, or a popup or rows that take longer than
// their limit, abort at once.
#include "chat/PopMessageView.h"
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TalkListPainter.h"
#include "controls/OutsideHtml.h"
#include "controls/QHtmlView.h"
#include "core/MainData.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextFrame>
#include <QTextTable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The memo window's body is about this wide; the part drawn is one window's worth.
constexpr qreal kMemoWidth = 600;
constexpr int kDrawnHeight = 400;
// The main panel's tree and talk list are about this large.
constexpr QSize kPanelSize(300, 200);
constexpr QRect kTalkRow(0, 0, 300, 40);
// The input is also painted repeated to this many UTF-16 units: a long name,
// whose elision once took the square of its length.
constexpr qsizetype kLongTextUnits = 1 << 16;
// CPU time the rows of one input may take in this sanitized build: they take
// milliseconds; eliding a long name by measuring every head took seconds.
constexpr qint64 kMaxRowsCpuMs = 1000;

// CPU time the popup may take for one text, its layout and drawing: it
// takes some tens of milliseconds in a plain build, a few times that under
// the sanitizers; a text that once held it for minutes is past this at once.
constexpr qint64 kMaxPopupCpuMs = 2000;

std::size_t g_sink = 0;
QImage *g_canvas = nullptr;
// Made once, as a chat window keeps its one popup.
COM_CONTROL::CPopMessageView *g_popup = nullptr;
QImage *g_panel = nullptr;
COM_CONTROL::CSimpleTreeCtrl *g_tree = nullptr;
TreeCtrlItem *g_user = nullptr;
TreeCtrlItem *g_group = nullptr;

qint64 ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// A tree with a department holding a user and a department, all shown; the
// text names the two inside.
void MakeTree()
{
    const auto node = [](const char *key, const char *parentKey, int kind) {
        auto made = std::make_unique<TreeCtrlItem>(QString::fromLatin1(key));
        made->m_UserInfo.m_strKey = QString::fromLatin1(key);
        made->m_UserInfo.m_strParentKey = QString::fromLatin1(parentKey);
        made->m_UserInfo.m_nKind = kind;
        made->m_UserInfo.m_strPcDevice = QStringLiteral("1");
        return made;
    };
    TreeCtrlItem *company = g_MainData.AddGroupItem(node("A", "0", 0));
    g_group = g_MainData.AddGroupItem(node("G", "A", 0));
    g_user = g_MainData.AddUserItem(node("U", "A", 1));
    g_tree = new COM_CONTROL::CSimpleTreeCtrl;
    g_tree->resize(kPanelSize);
    g_tree->InsertTreeItem(company, nullptr);
    g_tree->InsertTreeItem(g_group, company);
    g_tree->InsertTreeItem(g_user, company);
    g_tree->ExpandNode(company);
    g_panel = new QImage(kPanelSize, QImage::Format_ARGB32_Premultiplied);
}

void PaintRowsOnce(const QString &text)
{
    g_tree->SetItemText(g_user->m_hItem, text);
    g_tree->SetItemText(g_group->m_hItem, text);
    QPainter painter(g_panel);
    g_tree->viewport()->render(&painter);
    // Live-chat rows: the skin picture stands for the avatar, so that no
    // photo is read.
    CListTalkBoxItem titled;
    titled.m_bLiveChat = 1;
    titled.m_strTitle = text;
    titled.m_strMsg = text;
    COM_CONTROL::CTalkListPainter::DrawRow(painter, kTalkRow, &titled, false);
    CListTalkBoxItem aliased;
    aliased.m_bLiveChat = 1;
    aliased.m_strAlias = text;
    COM_CONTROL::CTalkListPainter::DrawRow(painter, kTalkRow.translated(0, kTalkRow.height()), &aliased, true);
}

// The rows painted with the text as it came and repeated to a long name's
// length; past their bound the input is a finding.
void PaintRows(const QString &text)
{
    const qint64 start = ThreadCpuMs();
    PaintRowsOnce(text);
    if (!text.isEmpty())
        PaintRowsOnce(text.repeated(int(kLongTextUnits / text.size()) + 1));
    const qint64 spentMs = ThreadCpuMs() - start;
    if (spentMs > kMaxRowsCpuMs) {
        std::fprintf(stderr, "the rows took %lld ms of CPU\n", static_cast<long long>(spentMs));
        std::abort();
    }
}

// The cells of the frame's tables and of the tables inside them; aborts when
// one table's grid is past its bound.
qint64 TableCells(QTextFrame *frame)
{
    qint64 cells = 0;
    for (QTextFrame *child : frame->childFrames()) {
        if (const auto *table = qobject_cast<QTextTable *>(child)) {
            const qint64 grid = qint64(table->rows()) * table->columns();
            if (grid > COM_CONTROL::kMaxOutsideTableCells)
                std::abort();
            cells += grid;
        }
        cells += TableCells(child);
    }
    return cells;
}

// Shows the text in the whole-message popup and draws it scrolled to its end:
// the view lays the whole text out for that.
void ShowInMessagePopup(const QString &text)
{
    const qint64 start = ThreadCpuMs();
    g_popup->ShowText(text);
    COM_CONTROL::CQHtmlView *view = g_popup->GetView();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    g_popup->render(g_canvas);
    g_sink += std::size_t(view->document()->characterCount());
    if (ThreadCpuMs() - start > kMaxPopupCpuMs)
        std::abort();
}

// The text as it came, then repeated past the length the popup shows: short
// inputs reach its bounds (lines, runs, marks on one letter) that way.
void ShowMessage(const QString &text)
{
    ShowInMessagePopup(text);
    if (!text.isEmpty())
        ShowInMessagePopup(text.repeated(COM_CONTROL::CPopMessageView::kMaxShownChars / text.size() + 2));
    g_popup->HidePopup();
}

} // namespace

// The font look-ups of the first text laid out in a face keep blocks of the
// system's font library that it never frees: not this program's leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the fonts the layout loaded are freed by nobody at
    // exit, and would read as leaks of the last input.
    static auto *app = new QApplication(*argc, *argv);
    (void)app;
    g_canvas = new QImage(int(kMemoWidth), kDrawnHeight, QImage::Format_ARGB32_Premultiplied);
    // The popup says a text was cut in the user's language.
    CMainData::Create();
    g_MainData.m_LangTable.m_strLanguage = QStringLiteral("en");
    g_MainData.m_LangTable.Load();
    g_popup = new COM_CONTROL::CPopMessageView();
    g_popup->CreatePopup(nullptr);
    // A first drawing gives the hidden popup's view its size, which texts
    // are then laid out at.
    g_popup->render(g_canvas);
    MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    COM_CONTROL::COutsideTextDocument doc;
    doc.setHtml(COM_CONTROL::ReduceOutsideHtml(body, COM_CONTROL::EOutsideNewlines::AsLineBreaks));
    doc.setTextWidth(kMemoWidth);
    if (TableCells(doc.rootFrame()) > COM_CONTROL::kMaxOutsideBodyCells)
        std::abort();
    const QSizeF laidOut = doc.documentLayout()->documentSize();
    if (!(laidOut.height() >= 0 && laidOut.height() < COM_CONTROL::kOutsideLayoutRangePx
          && laidOut.width() < COM_CONTROL::kOutsideLayoutRangePx))
        std::abort();
    g_sink += std::size_t(laidOut.height());
    g_canvas->fill(Qt::white);
    {
        QPainter painter(g_canvas);
        doc.drawContents(&painter, QRectF(0, 0, kMemoWidth, kDrawnHeight));
    }
    ShowMessage(body);
    PaintRows(body);
    return 0;
}
