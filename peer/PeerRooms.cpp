/*
 * Turns changes of a room into tab-separated records, appends them to the room's log and applies
 * them to the room in memory. ApplyLine is shared by live changes and by the replay of a log at
 * start, so both reach the same state. Open has to run first: it sets the folder that log paths
 * are built from, seeds it if it is new and replays the logs in it. m_rooms holds the rooms by
 * key, while m_order holds the same keys in a fixed order for the methods that list or search
 * rooms.
 */
#include "peer/PeerRooms.h"

#include "core/Markup.h"
#include "peer/PeerLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr char kLogFolder[] = "talk";
constexpr char kLogSuffix[] = ".log";
constexpr char kSeedFile[] = "rooms.xml";
constexpr char kGeneratedRoomPrefix[] = "r";

// Base64 holds no tab or line end, so a text with a line break still fits into one field of one
// log line.
QString Encode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString Decode(const QString &field)
{
    return QString::fromUtf8(QByteArray::fromBase64(field.toLatin1()));
}

// Room keys name log files: only these characters may make one.
bool IsSafeKey(const QString &key)
{
    // Neither a dot nor a slash passes, so a key cannot lead LogPath out of the log folder. An
    // empty key fails too, which is how LoadLog drops a log without a ROOM record.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return safe.match(key).hasMatch();
}

} // namespace

// The pointer leads into rows and holds until rows change. nullptr means that the room has no
// message, though it may have members' lines.
const CPeerRow *CPeerRoom::LastTalk() const
{
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (it->kind == CPeerRow::Talk)
            return &*it;
    }
    return nullptr;
}

// A user without a mark counts as having read up to 0: with lastNumber 7 that gives 7 unread, with
// a mark of 4 it gives 3. MarkRead does not cap a mark at lastNumber, so the difference can be
// negative and is raised to 0.
int CPeerRoom::UnreadFor(const QString &user) const
{
    return std::max(0, lastNumber - readMarks.value(user));
}

QList<const CPeerRow *> CPeerRoom::Page(qint64 lastTime, int fromNumber, int count, bool ascending,
                                        CPeerHistoryReading reading) const
{
    // Both comparisons are strict, so a caller that passes the time of the last row it holds does
    // not get that row again. A lastTime of 0 lifts the limit for descending pages.
    const auto inTime = [lastTime, ascending](const CPeerRow &row) {
        return ascending ? row.time > lastTime : lastTime == 0 || row.time < lastTime;
    };
    // The first count rows that pass, walked from the oldest (ascending) or
    // from the newest; oldest first either way.
    const auto take = [this, count, ascending](const auto &pass) {
        QList<const CPeerRow *> page;
        if (ascending) {
            for (auto it = rows.cbegin(); it != rows.cend() && page.size() < count; ++it) {
                if (pass(*it))
                    page.append(&*it);
            }
        } else {
            for (auto it = rows.crbegin(); it != rows.crend() && page.size() < count; ++it) {
                if (pass(*it))
                    page.prepend(&*it);
            }
        }
        return page;
    };
    if (count <= 0)
        return {};
    if (reading == CPeerHistoryReading::Time)
        return take(inTime);
    // Messages are stored in the order of their numbers.
    const QList<const CPeerRow *> talk = take([&inTime, fromNumber](const CPeerRow &row) {
        return row.kind == CPeerRow::Talk && row.number >= fromNumber && inTime(row);
    });
    if (talk.isEmpty()) {
        if (fromNumber > 0)
            return {};
        return take([&inTime](const CPeerRow &row) { return row.kind != CPeerRow::Talk && inTime(row); });
    }
    // Rows follow the message numbers, and nothing here makes their times rise with them, so the
    // span is searched for instead of being read off the two ends.
    qint64 first = talk.first()->time;
    qint64 last = first;
    for (const CPeerRow *row : talk) {
        first = std::min(first, row->time);
        last = std::max(last, row->time);
    }
    // Members' lines between the page's messages, and on the side it reads
    // towards: up to LASTTIME before a descending page's newer neighbour,
    // from LASTTIME on after an ascending one; past the newest message when
    // the page holds it. So every line comes with one page or another.
    const bool newestHeld = talk.last() == LastTalk();
    // Take messages at 100, 200 and 300, a member's line at 250 and a count of 1. A descending
    // page from lastTime 0 holds the message at 300 alone. The next one, from 300, holds the
    // message at 200 and the line, since 250 is not below first (200) and is older than 300.
    const auto lineIn = [&](const CPeerRow &row) {
        if (!inTime(row))
            return false;
        if (ascending)
            return newestHeld || row.time <= last;
        return row.time >= first;
    };
    QList<const CPeerRow *> page;
    auto next = talk.cbegin();
    // The second walk merges messages and members' lines in stored order. The pointers in talk
    // lead into this same list, so comparing addresses finds the next message. Lines are not
    // counted, so the page can be longer than count.
    for (const CPeerRow &row : rows) {
        if (next != talk.cend() && &row == *next) {
            page.append(&row);
            ++next;
        } else if (row.kind != CPeerRow::Talk && lineIn(row)) {
            page.append(&row);
        }
    }
    return page;
}

int CPeerRoom::CountAfter(qint64 time) const
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [time](const CPeerRow &row) { return row.time > time; }));
}

bool CPeerRoomStore::Open(const QString &dir, QString &error)
{
    m_strLogDir = QDir(dir).filePath(QLatin1String(kLogFolder));
    // Asked before mkpath, which creates the folder and would make the answer true on a first
    // start as well.
    const bool seeded = QDir(m_strLogDir).exists();
    if (!QDir().mkpath(m_strLogDir)) {
        error = QStringLiteral("cannot create %1").arg(m_strLogDir);
        return false;
    }
    if (!seeded) {
        const QString seedFile = QDir(dir).filePath(QLatin1String(kSeedFile));
        if (QFile::exists(seedFile) && !Seed(seedFile, error))
            return false;
    }
    // Logs that Seed has just written are read back too, which also moves m_nNextRoom past seeded
    // keys such as r5. The order is that of the file names, so after a start r10 stands before r2
    // in m_order.
    const QStringList logs =
        QDir(m_strLogDir).entryList({QStringLiteral("*") + QLatin1String(kLogSuffix)}, QDir::Files, QDir::Name);
    for (const QString &name : logs)
        LoadLog(QDir(m_strLogDir).filePath(name));
    return true;
}

// Walks the document with the cursor of CMarkup and passes the children to the methods used for
// live changes, so seeding writes the logs as it goes. AppendTalk numbers the TALK elements from 1
// in file order, and the NUMBER of a READ refers to that count.
bool CPeerRoomStore::Seed(const QString &seedFile, QString &error)
{
    QFile file(seedFile);
    COM_TXT::CMarkup doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.SetDocument(QString::fromUtf8(file.readAll()))
        || !doc.FindElement(u"ROOMS")) {
        error = QStringLiteral("%1 has no ROOMS element").arg(seedFile);
        return false;
    }
    doc.IntoElement();
    while (doc.FindElement(u"ROOM")) {
        const QString key = doc.GetAttribute(u"KEY");
        // A key given twice is refused, because both rooms would write to the same log.
        if (!IsSafeKey(key) || m_rooms.contains(key)) {
            error = QStringLiteral("%1: room key \"%2\" is not usable").arg(seedFile, key);
            return false;
        }
        CPeerRoom &room = m_rooms[key];
        room.key = key;
        room.type = doc.GetAttribute(u"TYPE");
        room.alias = doc.GetAttribute(u"ALIAS");
        m_order.append(key);
        Append(room, {QStringLiteral("ROOM"), key, room.type, Encode(room.alias), QStringLiteral("0")});
        doc.IntoElement();
        while (doc.FindElement()) {
            const QString tag = doc.GetTagName();
            const qint64 time = doc.GetAttribute(u"TIME").toLongLong();
            const QString user = doc.GetAttribute(u"USER");
            if (tag == u"IN") {
                AddMember(room, user, time);
            } else if (tag == u"OUT") {
                RemoveMember(room, user, time);
            } else if (tag == u"READ") {
                MarkRead(room, user, doc.GetAttribute(u"NUMBER").toInt(), time);
            } else if (tag == u"TALK") {
                CPeerRow talk;
                talk.time = time;
                talk.user = user;
                talk.font = doc.GetAttribute(u"FONT");
                talk.text = doc.GetElementData();
                AppendTalk(room, talk);
            }
        }
        // Puts the cursor back on the ROOM element, so that the next search goes on among its
        // siblings and not among its children.
        doc.OutOfElement();
    }
    return true;
}

// Builds the room in a local object and stores it once its key has been checked; when it returns
// false, m_rooms and m_order are unchanged.
bool CPeerRoomStore::LoadLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CPeerRoom room;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1); // only the line end: empty fields at the end are fields
        if (line.isEmpty())
            continue;
        // split keeps empty fields, and the field counts in ApplyLine rely on that: a TALK without
        // text still has 8. A line that does not fit is logged and left out, and reading goes on.
        if (!ApplyLine(room, line.split(u'\t'))) {
            PeerLog::Reject(QStringLiteral("room log"),
                            QStringLiteral("%1 line %2 is not a room record").arg(path).arg(lineNumber));
            continue;
        }
    }
    // New records go to the file named after the key, so a log with another name would have its
    // history split over two files.
    if (!IsSafeKey(room.key) || QFileInfo(path).completeBaseName() != room.key)
        return false;
    // Seed may have listed this key already; a second entry would make RoomsOf return the room
    // twice.
    m_order.removeAll(room.key);
    m_order.append(room.key);
    static const QRegularExpression generated(QStringLiteral("^r(\\d+)$"));
    const auto match = generated.match(room.key);
    // A log of room r12 moves the counter to at least 13.
    if (match.hasMatch())
        m_nNextRoom = std::max(m_nNextRoom, match.captured(1).toInt() + 1);
    m_rooms.insert(room.key, room);
    return true;
}

// Changes the room when the kind and the number of fields fit, and otherwise leaves it as it was
// and returns false. It writes nothing to the log, so a replay does not add to the file being
// read.
bool CPeerRoomStore::ApplyLine(CPeerRoom &room, const QStringList &fields)
{
    const QString &kind = fields.value(0);
    // The same record creates and renames a room, so the last one in a log decides the alias. It
    // sets statusTime outright, while IN, OUT, TALK and RESTORE can only raise it.
    if (kind == u"ROOM" && fields.size() == 5) {
        room.key = fields[1];
        room.type = fields[2];
        room.alias = Decode(fields[3]);
        room.statusTime = fields[4].toLongLong();
    } else if ((kind == u"IN" || kind == u"OUT") && fields.size() == 3) {
        const qint64 time = fields[1].toLongLong();
        room.rows.append({kind == u"IN" ? CPeerRow::RoomIn : CPeerRow::RoomOut, 0, time, fields[2], {}, {}, {}, {}});
        // Removing first keeps a second IN from listing the user twice. After either record the
        // user stands in members or in leftAt, not in both.
        room.members.removeAll(fields[2]);
        if (kind == u"IN") {
            room.members.append(fields[2]);
            room.leftAt.remove(fields[2]);
        } else {
            room.leftAt.insert(fields[2], time);
        }
        room.statusTime = std::max(room.statusTime, time);
    } else if (kind == u"TALK" && fields.size() == 8) {
        CPeerRow talk{CPeerRow::Talk,    fields[1].toInt(), fields[2].toLongLong(), fields[3],
                      Decode(fields[4]), Decode(fields[5]), Decode(fields[6]),      Decode(fields[7])};
        room.rows.append(talk);
        room.lastNumber = std::max(room.lastNumber, talk.number);
        room.readMarks[talk.user] = std::max(room.readMarks.value(talk.user), talk.number);
        room.statusTime = std::max(room.statusTime, talk.time);
    } else if (kind == u"RESTORE" && fields.size() == 3) {
        const int number = fields[2].toInt();
        // With messages 1 to 5 and number 3, everything from message 4 to the end goes, members'
        // lines included, and lastNumber becomes 3. The members and leftAt stay as they are.
        const auto kept = std::find_if(room.rows.cbegin(), room.rows.cend(), [number](const CPeerRow &row) {
            return row.kind == CPeerRow::Talk && row.number > number;
        });
        room.rows.erase(kept, room.rows.cend());
        room.lastNumber = std::min(room.lastNumber, number);
        // A mark left at 5 would make UnreadFor count the new messages 4 and 5 as read.
        for (int &mark : room.readMarks)
            mark = std::min(mark, number);
        room.statusTime = std::max(room.statusTime, fields[1].toLongLong());
    } else if (kind == u"READ" && fields.size() == 4) {
        room.readMarks[fields[2]] = std::max(room.readMarks.value(fields[2]), fields[3].toInt());
    } else {
        return false;
    }
    return true;
}

// Opens the file for this one write and closes it on return. A failure is logged but not reported
// to the caller, so the change still takes effect in memory.
void CPeerRoomStore::Append(const CPeerRoom &room, const QStringList &fields)
{
    QFile file(LogPath(room.key));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        PeerLog::Info(QStringLiteral("cannot write %1").arg(file.fileName()));
        return;
    }
    file.write((fields.join(u'\t') + u'\n').toUtf8());
}

QString CPeerRoomStore::LogPath(const QString &key) const
{
    return QDir(m_strLogDir).filePath(key + QLatin1String(kLogSuffix));
}

// The pointer leads into m_rooms; do not keep it across Create, since an insertion into a QHash
// may move its entries.
CPeerRoom *CPeerRoomStore::Find(const QString &key)
{
    const auto it = m_rooms.find(key);
    return it == m_rooms.end() ? nullptr : &*it;
}

QList<CPeerRoom *> CPeerRoomStore::RoomsOf(const QString &user)
{
    QList<CPeerRoom *> rooms;
    for (const QString &key : m_order) {
        // The index operator would insert an empty room for an unknown key, so m_order must not
        // hold a key that m_rooms lacks.
        CPeerRoom &room = m_rooms[key];
        if (room.members.contains(user))
            rooms.append(&room);
    }
    return rooms;
}

// ApplyLine clears the leftAt entry when a user comes back, so a rejoined room is found by RoomsOf
// and not here.
QList<CPeerRoom *> CPeerRoomStore::RoomsLeftBy(const QString &user)
{
    QList<CPeerRoom *> rooms;
    for (const QString &key : m_order) {
        CPeerRoom &room = m_rooms[key];
        if (room.leftAt.contains(user))
            rooms.append(&room);
    }
    return rooms;
}

// Once one of the two has left, the room has a single member and no longer matches. A group room
// of two is passed over because its type is not empty.
CPeerRoom *CPeerRoomStore::FindPair(const QString &a, const QString &b)
{
    for (const QString &key : m_order) {
        CPeerRoom &room = m_rooms[key];
        if (room.type.isEmpty() && room.members.size() == 2 && room.members.contains(a) && room.members.contains(b))
            return &room;
    }
    return nullptr;
}

CPeerRoom *CPeerRoomStore::Create(const QStringList &members, const QString &type, qint64 time)
{
    QString key;
    do {
        // The counter moves on even when the key is taken: at 3 with r3 in use, the new room is r4
        // and the counter ends at 5.
        key = QLatin1String(kGeneratedRoomPrefix) + QString::number(m_nNextRoom++);
    } while (m_rooms.contains(key));
    CPeerRoom &room = m_rooms[key];
    room.key = key;
    room.type = type;
    room.statusTime = time;
    m_order.append(key);
    Append(room, {QStringLiteral("ROOM"), key, type, Encode(QString()), QString::number(time)});
    for (const QString &member : members)
        AddMember(room, member, time);
    return &room;
}

// The kind and number in talk are ignored. The stored row is decoded from the logged fields, so it
// equals what a restart reads. The returned reference holds until the room's rows change.
const CPeerRow &CPeerRoomStore::AppendTalk(CPeerRoom &room, const CPeerRow &talk)
{
    CPeerRow row = talk;
    row.kind = CPeerRow::Talk;
    row.number = room.lastNumber + 1;
    const QStringList fields = {
        QStringLiteral("TALK"), QString::number(row.number), QString::number(row.time), row.user,
        Encode(row.font),       Encode(row.format),          Encode(row.formatSize),    Encode(row.text)};
    Append(room, fields);
    ApplyLine(room, fields);
    return room.rows.last();
}

void CPeerRoomStore::AddMember(CPeerRoom &room, const QString &user, qint64 time)
{
    const QStringList fields = {QStringLiteral("IN"), QString::number(time), user};
    Append(room, fields);
    ApplyLine(room, fields);
}

void CPeerRoomStore::RemoveMember(CPeerRoom &room, const QString &user, qint64 time)
{
    const QStringList fields = {QStringLiteral("OUT"), QString::number(time), user};
    Append(room, fields);
    ApplyLine(room, fields);
}

void CPeerRoomStore::MarkRead(CPeerRoom &room, const QString &user, int number, qint64 time)
{
    // Stops repeated read reports from adding lines to the log that would change nothing.
    if (number <= room.readMarks.value(user))
        return;
    const QStringList fields = {QStringLiteral("READ"), QString::number(time), user, QString::number(number)};
    Append(room, fields);
    ApplyLine(room, fields);
}

void CPeerRoomStore::Rename(CPeerRoom &room, const QString &alias, qint64 time)
{
    const QStringList fields = {QStringLiteral("ROOM"), room.key, room.type, Encode(alias), QString::number(time)};
    Append(room, fields);
    ApplyLine(room, fields);
}

// The log is not shortened. The dropped messages stay in it, and a replay drops them again at this
// record, before it reaches the ones that reuse their numbers.
void CPeerRoomStore::Restore(CPeerRoom &room, int number, qint64 time)
{
    const QStringList fields = {QStringLiteral("RESTORE"), QString::number(time), QString::number(number)};
    Append(room, fields);
    ApplyLine(room, fields);
}
