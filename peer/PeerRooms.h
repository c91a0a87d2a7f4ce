// The chat rooms the peer keeps: members, message numbers, read marks and the
// history rows, each room logged line by line in DIR/talk/<room>.log so that
// a restarted peer serves the same history. The first start seeds the logs
// from DIR/rooms.xml.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct CPeerRow
{
    enum Kind { Talk, RoomIn, RoomOut };
    Kind kind = Talk;
    int number = 0;  // talk rows only
    qint64 time = 0; // milliseconds since 1970
    QString user;
    QString font;
    QString format;
    QString formatSize;
    QString text;
};

// How a history page (CHAT GETTALK) reads its request.
enum class CPeerHistoryReading {
    Number, // FROM_MESSAGE_NUMBER is the lowest message number the page may hold
    Time,   // LASTTIME alone; FROM_MESSAGE_NUMBER is not read
};

struct CPeerRoom
{
    QString key;
    QString type; // "G" for a group room, empty for two people
    QString alias;
    QStringList members;
    QList<CPeerRow> rows;
    int lastNumber = 0;
    qint64 statusTime = 0;         // last change of the room, ms
    QHash<QString, int> readMarks; // highest number each member has read
    QHash<QString, qint64> leftAt; // members who left, and when

    const CPeerRow *LastTalk() const;
    int UnreadFor(const QString &user) const;
    // A history page, oldest first. A descending page takes rows older than
    // lastTime (0: any), the newest count of them; an ascending one rows newer
    // than lastTime, the oldest count of them. By number, those rows are the
    // messages numbered fromNumber and up (0: any), and the members' lines
    // come along when their times lie within the span of the page's messages;
    // a page of no message holds none, unless fromNumber is 0: then the
    // members' lines are taken as by time. By time, fromNumber is not read and
    // every row counts alike.
    QList<const CPeerRow *> Page(qint64 lastTime, int fromNumber, int count, bool ascending,
                                 CPeerHistoryReading reading) const;
    // The rows newer than time, members' lines included: an ascending page
    // after that time asked with this count holds every message newer than
    // it, whichever its reading.
    int CountAfter(qint64 time) const;
};

class CPeerRoomStore
{
public:
    bool Open(const QString &dir, QString &error);

    CPeerRoom *Find(const QString &key);
    QList<CPeerRoom *> RoomsOf(const QString &user);
    QList<CPeerRoom *> RoomsLeftBy(const QString &user);
    // A room of exactly these two people, when one exists.
    CPeerRoom *FindPair(const QString &a, const QString &b);

    CPeerRoom *Create(const QStringList &members, const QString &type, qint64 time);
    // Numbers the message, records it and marks it read by its sender.
    const CPeerRow &AppendTalk(CPeerRoom &room, const CPeerRow &talk);
    void AddMember(CPeerRoom &room, const QString &user, qint64 time);
    void RemoveMember(CPeerRoom &room, const QString &user, qint64 time);
    void MarkRead(CPeerRoom &room, const QString &user, int number, qint64 time);
    // The room's name as its members see it.
    void Rename(CPeerRoom &room, const QString &alias, qint64 time);
    // The room as an older copy of its log had it: the rows stored after the
    // message of that number are gone, and the next message takes the
    // number after it again.
    void Restore(CPeerRoom &room, int number, qint64 time);

private:
    bool Seed(const QString &seedFile, QString &error);
    bool LoadLog(const QString &path);
    bool ApplyLine(CPeerRoom &room, const QStringList &fields);
    void Append(const CPeerRoom &room, const QStringList &fields);
    QString LogPath(const QString &key) const;

    QString m_strLogDir;
    QHash<QString, CPeerRoom> m_rooms;
    QStringList m_order;
    int m_nNextRoom = 1;
};
