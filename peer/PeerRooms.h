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
    // History rows after a time (ascending) or before it (descending; 0 = now),
    // oldest first either way. A message number other than 0 pages by number:
    // an ascending page also leaves out the messages numbered fromNumber or
    // lower, a descending one holds the messages stored before the first
    // message numbered fromNumber or higher, whatever their times, and the
    // members' lines among them older than lastTime. Many rows of one
    // millisecond are read page after page by their numbers, which the time
    // alone cannot tell apart.
    QList<const CPeerRow *> Page(qint64 lastTime, int fromNumber, int count, bool ascending) const;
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
