/*
 * Answers history queries from the rooms' rows and makes the material for a link preview. Search
 * walks the rooms of one user and filters by day, keyword and members; Detail goes to one room and
 * reads on from a message number. Both turn each hit into text through Row and wrap the result
 * with Answer, so a query that finds nothing still yields a complete, empty list. Nothing is kept
 * between calls.
 */
#include "peer/PeerHistory.h"

#include "peer/PeerDirectory.h"
#include "peer/PeerRooms.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QStringList>

namespace PeerHistory {

namespace {

constexpr int kDetailRows = 20;       // rows a detail answer holds at most
constexpr int kPreviewImageSize = 48; // pixels a side
constexpr QRgb kPreviewImageColour = 0xFF2F7CC0;

// The apostrophe comes second, since toHtmlEscaped leaves it alone; replaced first, the ampersand
// of its entity would be escaped again.
QString Attr(const QString &text)
{
    QString out = text.toHtmlEscaped();
    return out.replace(u'\'', QStringLiteral("&apos;"));
}

// A search row's text as the real page sends it: escaped once for HTML and
// once more as XML (a detail row's only as XML).
QString RowText(const QString &text, bool search)
{
    // The text a<b leaves as a&amp;lt;b in a search row and as a&lt;b in a detail row.
    return search ? Attr(Attr(text)) : Attr(text);
}

QString NameOf(const CPeerDirectory &directory, const QString &key)
{
    // A sender the directory does not know keeps the row, with an empty name.
    const CPeerUser *user = directory.FindUser(key);
    return user ? user->name : QString();
}

QString Row(const CPeerDirectory &directory, const CPeerRoom &room, const CPeerRow &row, bool search)
{
    QString attributes = QStringLiteral(" timestamp=\"%1\" userkey=\"%2\" name=\"%3\"")
                             .arg(row.time / 1000)
                             .arg(Attr(row.user), Attr(NameOf(directory, row.user)));
    // The uuid joins room key and row number with a colon, the form that Detail takes apart again.
    if (search)
        attributes += QStringLiteral(" roomkey=\"%1\" uuid=\"%2:%3\" roomone=\"%4\"")
                          .arg(Attr(room.key), Attr(room.key))
                          .arg(row.number)
                          .arg(Attr(room.members.join(u'|')));
    return QStringLiteral("<row") + attributes + u'>' + RowText(row.text, search) + QStringLiteral("</row>\n");
}

QString Answer(const QString &rows)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rows>\n") + rows + QStringLiteral("</rows>\n");
}

// Milliseconds of local midnight on the date moved by addDays, or -1 when the date is missing or
// malformed.
qint64 DayStartMs(const QString &date, int addDays)
{
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.addDays(addDays).startOfDay().toMSecsSinceEpoch() : -1;
}

} // namespace

QString Search(CPeerRoomStore &rooms, const CPeerDirectory &directory, const QString &userKey,
               const QHash<QString, QString> &params)
{
    const qint64 from = DayStartMs(params.value(QStringLiteral("start_date")), 0);
    // The end is exclusive: an end_date of 2024-03-01 gives midnight of 2024-03-02, so the whole
    // last day counts. A bad date gives -1, which no row with a time of zero or later is below.
    const qint64 to = DayStartMs(params.value(QStringLiteral("end_date")), 1);
    const QString keyword = params.value(QStringLiteral("keyword"));
    const QStringList others = params.value(QStringLiteral("roomone")).split(u',', Qt::SkipEmptyParts);
    QString rows;
    for (const CPeerRoom *room : rooms.RoomsOf(userKey)) {
        // With no roomone the list is empty and all_of holds, so no room is left out.
        if (!std::all_of(others.begin(), others.end(), [room](const QString &k) { return room->members.contains(k); }))
            continue;
        for (const CPeerRow &row : room->rows) {
            if (row.kind == CPeerRow::Talk && row.time >= from && row.time < to && row.text.contains(keyword))
                rows += Row(directory, *room, row, true);
        }
    }
    return Answer(rows);
}

QString Detail(CPeerRoomStore &rooms, const CPeerDirectory &directory, const QString &userKey,
               const QHash<QString, QString> &params)
{
    const QString uuid = params.value(QStringLiteral("uuid"));
    const CPeerRoom *room = rooms.Find(uuid.section(u':', 0, 0));
    const int number = uuid.section(u':', 1).toInt();
    QString rows;
    int taken = 0;
    if (room && room->members.contains(userKey)) {
        for (const CPeerRow &row : room->rows) {
            // The counter stands last in the condition, so rows of another kind or before the
            // number do not use up the limit.
            if (row.kind == CPeerRow::Talk && row.number >= number && taken++ < kDetailRows)
                rows += Row(directory, *room, row, false);
        }
    }
    return Answer(rows);
}

QString PreviewPage(const QString &host, const QString &image)
{
    // The og:title sits inside a script string and is no meta element of the page, and the image
    // address has a space on each side; a reader of the page has to cope with both.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head>\n<meta charset=\"utf-8\">\n<title>Kestrun &#44592;&#49324; news</title>\n"
               "<meta property=\"og:description\" content=\"Launch notes of the peer\">\n"
               "<meta property=\"og:image\" content=\" http://%1/preview/%2 \">\n"
               "<script>var x = '<meta property=\"og:title\" content=\"not this\">';</script>\n"
               "</head><body><p>Preview page</p></body></html>\n")
        .arg(host, image);
}

QByteArray PreviewImage()
{
    QImage image(kPreviewImageSize, kPreviewImageSize, QImage::Format_ARGB32);
    image.fill(kPreviewImageColour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name to take it from.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace PeerHistory
