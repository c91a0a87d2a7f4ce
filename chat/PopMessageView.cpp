#include "chat/PopMessageView.h"

#include "chat/ChatDialogs.h"
#include "chat/ChatViewSeams.h"
#include "controls/DialogGeometry.h"
#include "controls/OutsideText.h"
#include "controls/QHtmlView.h"
#include "controls/ScreenFit.h"
#include "core/DebugTrace.h"
#include "core/LineEnds.h"
#include "core/MainData.h"
#include "core/ReceivedFolder.h"
#include "core/ServerInfo.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

#include <memory>

namespace COM_CONTROL {

namespace {

constexpr QSize kCreatedSize(600, 450);
constexpr QPoint kPointerOffset(10, 30); // the popup starts this far up and left of the pointer
constexpr int kMaxHeight = 500;
constexpr int kScreenBottomGap = 50; // kept free above the available area's bottom edge
// Near the very bottom the popup still shows a few lines rather than nothing.
constexpr int kMinHeight = 100;
constexpr int kViewMargin = 5;
constexpr int kViewBottomMargin = 15;

constexpr char kPageHead[] =
    "<html><head>   <style>html,BODY,p,font { margin:0;padding:0; line-height:1.5em; FONT-FAMILY: verdana; "
    "FONT-SIZE: 12px;word-break:break-all }  </style>  <meta content=ie=6 http-equiv=x-ua-compatible></head> "
    "\t\t\t\t\t\t\t\t\t\t\t\t<body scroll=auto > <p>";
constexpr char kPageTail[] = "</p> </body></html>";

// The line under a text that was cut is grey.
constexpr char kCutNoteHead[] = "<font color=\"#808080\">";
constexpr char kCutNoteTail[] = "</font>";

struct CMenuEntry
{
    const char *key; // of the language file
    UINT id;
};
constexpr CMenuEntry kMenu[] = {
    {"BIGMESSAGE_COPYALL", CPopMessageView::ID_MESSAGEVIEW_COPYALL},
    {"BIGMESSAGE_SAVEAS", CPopMessageView::ID_MESSAGEVIEW_SAVEAS},
};
// The name the save dialog offers, and what a failed save tells the user.
constexpr char kSaveNameKey[] = "BIGMESSAGE_FILENAME";
constexpr char kSaveFailKey[] = "BIGMESSAGE_SAVE_FAIL";

QString Lang(const char *key)
{
    return g_MainData.GetLangText(QLatin1String(key));
}

// Writes the whole file or nothing: a failed write leaves a file that was
// there as it was. Empty, or why not.
QString WriteUtf8File(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray utf8 = text.toUtf8();
    if (file.write(utf8) != utf8.size() || !file.commit())
        return file.errorString();
    return {};
}

QString Escaped(QString text)
{
    // "&" first, or a message that spells "&lt;" would show "<".
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

} // namespace

CPopMessageView::CPopMessageView(QWidget *parent) : CPopUpWnd(parent)
{
    m_bFramed = TRUE;
}

BOOL CPopMessageView::CreatePopup(QWidget *parent)
{
    CPopUpWnd::CreateWnd(parent);
    if (!m_pView) {
        m_pView = new CQHtmlView(this);
        m_pView->setObjectName(QString::number(IDC_HTML_VIEW));
        m_pView->m_pParentWnd = this;
        m_pView->Navigate(QStringLiteral("res://%1/%2").arg(QCoreApplication::applicationFilePath()).arg(kEmptyPage));
        // The view refuses the browser's own menu; the popup's takes its place.
        m_pView->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_pView, &QWidget::customContextMenuRequested, this, &CPopMessageView::ShowContextMenu);
    }
    resize(kCreatedSize);
    return TRUE;
}

QString CPopMessageView::BuildPage(const QString &text)
{
    QString body = text;
    body.replace(u'\n', QStringLiteral("<br>"));
    return QLatin1String(kPageHead) + body + QLatin1String(kPageTail);
}

void CPopMessageView::ShowText(const QString &text)
{
    m_strWholeText = text;
    bool cut = false;
    const QString shown = OutsideTextStart(text, kMaxShownChars, kMaxShownLines, &cut);
    QString page = Escaped(shown);
    if (cut) {
        page += QStringLiteral("\n\n") + QLatin1String(kCutNoteHead)
                + Escaped(g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"))) + QLatin1String(kCutNoteTail);
    }
    if (m_pView) {
        m_pView->setWordWrapMode(HasLongUnbreakableRun(shown, kMaxWordWrapRunChars)
                                     ? QTextOption::WrapAnywhere
                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    SetText(page);
    ShowDelayed();
}

void CPopMessageView::SetText(const QString &text)
{
    if (m_pView)
        m_pView->SetHtml(BuildPage(text));
}

QMenu *CPopMessageView::CreateContextMenu(QWidget *parent)
{
    if (m_strWholeText.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    for (const CMenuEntry &entry : kMenu) {
        QAction *action = menu->addAction(Lang(entry.key));
        action->setData(entry.id);
        const UINT id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    return menu;
}

void CPopMessageView::ShowContextMenu(const QPoint &viewportPoint)
{
    const std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    if (menu && m_pView)
        menu->exec(m_pView->viewport()->mapToGlobal(viewportPoint));
}

void CPopMessageView::OnCommand(UINT id)
{
    if (id == ID_MESSAGEVIEW_COPYALL && !m_strWholeText.isEmpty()) {
        CSystemClipboard().SetText(WithPlatformLineEnds(m_strWholeText));
    } else if (id == ID_MESSAGEVIEW_SAVEAS && !m_strWholeText.isEmpty()) {
        SaveWholeText();
    }
}

QWidget *CPopMessageView::OwnerWindow()
{
    return parentWidget() ? parentWidget()->window() : this;
}

void CPopMessageView::SaveWholeText()
{
    // The popup stays above every window: left up, it would cover the dialog
    // and its buttons. The text goes with the save, whatever the popup shows next.
    const QString text = WithPlatformLineEnds(m_strWholeText);
    HidePopup();
    const QString path = DLG_UI::GetChatDialogs()->SaveFileAs(Lang(kSaveNameKey), ReceivedFilesFolder(), OwnerWindow());
    if (path.isEmpty())
        return;
    // A message may be megabytes and the folder anywhere: the window does not wait for the disk.
    QPointer<CPopMessageView> self(this);
    QThreadPool::globalInstance()->start([self, path, text] {
        const QString error = WriteUtf8File(path, text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, error] {
                if (self)
                    self->OnSaved(error);
            },
            Qt::QueuedConnection);
    });
}

void CPopMessageView::OnSaved(const QString &error)
{
    if (error.isEmpty())
        return;
    // The folder and the system's reason go to the trace, not into the box:
    // they are not the user's words.
    DebugTrace(QStringLiteral("CPopMessageView: the message was not saved: ") + error);
    DLG_UI::GetChatDialogs()->Notify(Lang(kSaveFailKey), g_ServerInfo.m_strTitle, OwnerWindow());
}

QRect CPopMessageView::ShowRect(const QPoint &point) const
{
    // The popup stands whole on the available area of its chat window's
    // screen (of the pointer's, with no window): it closes when the pointer
    // leaves it, so a part past the edge could never be reached.
    const QRect anchor = parentWidget() ? parentWidget()->window()->frameGeometry() : QRect(point, QSize(1, 1));
    const QList<QRect> areas = DLG_UI::ScreenAreas();
    const int areaBottom =
        areas.isEmpty() ? point.y() + kMaxHeight + kScreenBottomGap : DLG_UI::AnchorArea(anchor, areas).bottom() + 1;
    const int height = std::max(kMinHeight, std::min(kMaxHeight, areaBottom - point.y() - kScreenBottomGap));
    return DLG_UI::FitBesideAnchor(QRect(point - kPointerOffset, QSize(width(), height)), anchor, areas);
}

void CPopMessageView::resizeEvent(QResizeEvent *event)
{
    CPopUpWnd::resizeEvent(event);
    if (m_pView)
        m_pView->setGeometry(kViewMargin, kViewMargin, width() - 2 * kViewMargin, height() - kViewBottomMargin);
}

} // namespace COM_CONTROL
