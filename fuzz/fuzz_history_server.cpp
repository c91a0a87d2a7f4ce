// Feeds arbitrary text as the server history's search and detail answers,
// as it came and grown: the text's start as the text and the members of a
// search answer's first row, followed by more rows than a search lists, and
// as a detail row's text repeated past what the message view shows. The
// answers must stay within their bounds (rows, a field's length), and each
// detail's text is laid out as the window's message view does, within a
// CPU-time limit.
#include "HistoryViewFuzz.h"
#include "chat/HistoryServer.h"
#include "controls/OutsideText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Characters of the input a grown search row's text and members repeat: the
// rows are many, so each is short.
constexpr qsizetype kGrownFieldUnits = 16;

std::size_t g_sink = 0;

QString XmlText(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;"));
}

void Search(const QString &body)
{
    QList<DLG_UI::HISTORYROW> rows;
    bool more = false;
    DLG_UI::CHistoryServer::ParseSearch(
        body, QStringLiteral("abc12"), [](const QString &key) { return key; }, rows, &more);
    if (rows.size() > DLG_UI::kMaxHistoryRows)
        std::abort();
    for (const DLG_UI::HISTORYROW &row : rows) {
        for (const QString *field :
             {&row.text, &row.timestamp, &row.roomkey, &row.userkey, &row.uuid, &row.name, &row.roomone}) {
            if (field->size() > COM_CONTROL::kMaxOutsideFieldUnits)
                std::abort();
        }
        g_sink += std::size_t(row.participants.size());
    }
}

void Detail(const QString &body)
{
    QString text;
    if (DLG_UI::CHistoryServer::DetailText(body, text))
        g_sink += kcfuzz::LayOutHistoryPage(text);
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
    kcfuzz::StartHistoryView(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Search(text);
    Detail(text);
    if (text.isEmpty())
        return 0;
    // Grown: more rows than a search lists, the first of the input's start
    // (the rest empty, or the answer's parse would take most of the time);
    // one detail row of the input repeated past the view's length.
    const QString field = XmlText(text.left(kGrownFieldUnits));
    const QString row = QStringLiteral("<row uuid=\"u\" roomone=\"%1\">%1</row>").arg(field);
    Search(QStringLiteral("<rows>") + row + QStringLiteral("<row/>").repeated(int(DLG_UI::kMaxHistoryRows))
           + QStringLiteral("</rows>"));
    const QString grown = text.repeated(int(kcfuzz::kGrownHistoryTextUnits / text.size()) + 1);
    Detail(QStringLiteral("<rows><row userkey=\"a\" name=\"%1\">%2</row></rows>").arg(field, XmlText(grown)));
    return 0;
}
