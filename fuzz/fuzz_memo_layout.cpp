// Feeds arbitrary text as a memo body: reduces it as the memo window does,
// then lays the kept document out at the window's width and draws its top.
// A layout that runs away is a finding through libFuzzer's -timeout and
// -rss_limit_mb; a table grid past its bounds aborts at once.
#include "controls/OutsideHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextFrame>
#include <QTextTable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The memo window's body is about this wide; the part drawn is one window's worth.
constexpr qreal kMemoWidth = 600;
constexpr int kDrawnHeight = 400;

std::size_t g_sink = 0;
QImage *g_canvas = nullptr;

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
    static auto *app = new QGuiApplication(*argc, *argv);
    (void)app;
    g_canvas = new QImage(int(kMemoWidth), kDrawnHeight, QImage::Format_ARGB32_Premultiplied);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    COM_CONTROL::COutsideTextDocument doc;
    doc.setHtml(COM_CONTROL::ReduceOutsideHtml(body));
    doc.setTextWidth(kMemoWidth);
    if (TableCells(doc.rootFrame()) > COM_CONTROL::kMaxOutsideBodyCells)
        std::abort();
    g_sink += std::size_t(doc.documentLayout()->documentSize().height());
    g_canvas->fill(Qt::white);
    QPainter painter(g_canvas);
    doc.drawContents(&painter, QRectF(0, 0, kMemoWidth, kDrawnHeight));
    return 0;
}
