// The organisation the peer serves: departments and users read from
// DIR/org.xml, optionally grown by a generator for large organisations, with
// password checks against salted hashes and the paged user list.
#pragma once

#include "peer/PeerXml.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct CPeerDepartment
{
    QString key;
    QString pkey;
    QString name;
    QString header;
};

struct CPeerUser
{
    QString key;
    QString pkey;
    QString id;
    QString passHash; // "sha256:" salt ":" hex of SHA-256(salt + password)
    QString name;
    int rank = 0;           // job-title order: lower ranks first
    int restingStatus = 0;  // presence while no session of the user is signed in
    QString restingDevices; // devices text of that presence
    bool askUsb = false;    // the login challenge asks for USB disks,
    bool askMac = false;    // adapter addresses
    bool askCard = false;   // and the security card
    QStringList card;       // 25 codes of four digits, position 1 first
    QString sipPass;
    QHash<QString, QString> fields; // the user-list and login attributes by name
};

class CPeerDirectory
{
public:
    bool Load(const QString &dir, QString &error);
    // Adds generated departments under the root and users spread over them.
    void Generate(int users, int departments);

    QString Domain() const { return m_strDomain; }
    QString Version() const { return m_strVersion; }
    const CPeerUser *FindUser(const QString &key) const;
    const CPeerUser *FindUserById(const QString &id) const;
    // The presence of a user while none of its sessions is signed in; false for an unknown user.
    bool SetResting(const QString &key, int status, const QString &devices);
    const QList<CPeerUser> &Users() const { return m_users; }
    const QList<CPeerDepartment> &Departments() const { return m_departments; }

    static bool CheckPassword(const CPeerUser &user, const QString &password);
    static QString HashPassword(const QString &password, const QString &salt);
    // The card answer "pp:dd,qq:ee": the front two digits of position pp and
    // the back two digits of position qq.
    static bool CheckCardAnswer(const CPeerUser &user, const QString &cardKey, const QString &answer);

    // USERLIST replies (or PUREUSERLIST), each within the byte budget;
    // presence gives a user's status and devices text.
    using PresenceLookup = std::function<QPair<int, QString>(const QString &key)>;
    // A user's favourites as the list brings them: folder elements, then the
    // users with the key of the group they stand under.
    struct CFavouriteEntries
    {
        QList<CPeerElement> groups;
        QList<QPair<QString, QString>> users;
    };
    QList<CPeerElement> BuildUserListPages(const QString &listName, const QString &sort, const PresenceLookup &presence,
                                           int pageBytes, const CFavouriteEntries &favourites = {}) const;

private:
    void Index();

    QString m_strDomain;
    QString m_strVersion;
    QList<CPeerDepartment> m_departments;
    QList<CPeerUser> m_users;
    QHash<QString, int> m_byKey;
    QHash<QString, int> m_byId;
};
