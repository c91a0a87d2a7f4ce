/*
 * Holds the organisation in memory, answers lookups and credential checks, and turns the whole of
 * it into the paged user list. Load and Generate both append to the same department and user lists
 * and finish with Index, which maps keys and IDs to positions in the user list. Lookups,
 * SetResting and the favourites in the list go through those positions, so code that adds users
 * must index again. Generate builds e-mail addresses from the domain that Load reads, so Load
 * comes first.
 */
#include "peer/PeerDirectory.h"

#include "core/Markup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr char kOrgFile[] = "org.xml";
constexpr char kRootKey[] = "0"; // parent key of the top departments
// A user whose card holds any other number of codes fails every card check.
constexpr int kCardPositions = 25;
constexpr int kCardCodeDigits = 4;
constexpr int kGeneratedBranching = 8; // departments under one generated department
constexpr quint32 kGeneratorSeed = 20150915;
constexpr char kGeneratedPassword[] = "demo";
constexpr char kGeneratedSalt[] = "generated";

// The attributes of a user-list ITEM, in the order the server writes them.
const char *const kItemAttributes[] = {"KEY",        "PKEY",      "NAME",        "LONGNAME",     "GANANAME",
                                       "NICKNAME",   "DUTY_NAME", "BASEGROUP",   "LONGPOSITION", "POSITION",
                                       "LOCALPHONE", "PHONE",     "MOBILEPHONE", "EMAIL",        "SEX",
                                       "STATUS",     "PHOTOTIME", "SIP",         "LOGINTYPE"};

// Item fields that come from org.xml as they stand.
const char *const kStoredFields[] = {"NAME",        "LONGNAME",     "GANANAME", "NICKNAME",   "DUTY_NAME",
                                     "BASEGROUP",   "LONGPOSITION", "POSITION", "LOCALPHONE", "PHONE",
                                     "MOBILEPHONE", "EMAIL",        "SEX",      "PHOTOTIME",  "SIP"};

// Reads the element the document currently stands on and leaves the position alone, so Load's loop
// can go on from there. Numbers that do not parse become 0.
CPeerUser ReadUser(const COM_TXT::CMarkup &doc)
{
    CPeerUser user;
    user.key = doc.GetAttribute(u"KEY");
    user.pkey = doc.GetAttribute(u"PKEY");
    user.id = doc.GetAttribute(u"ID");
    user.passHash = doc.GetAttribute(u"PASSHASH");
    user.name = doc.GetAttribute(u"NAME");
    user.rank = doc.GetAttribute(u"RANK").toInt();
    user.restingStatus = doc.GetAttribute(u"STATUS").toInt();
    user.restingDevices = doc.GetAttribute(u"LOGINTYPE");
    // A comma list matched by whole, case-sensitive words: "USB,CARD" sets askUsb and askCard and
    // leaves askMac false. Parts are not trimmed, so a space after a comma would hide the word
    // behind it.
    const QStringList ask = doc.GetAttribute(u"ASK").split(u',', Qt::SkipEmptyParts);
    user.askUsb = ask.contains(u"USB");
    user.askMac = ask.contains(u"MAC");
    user.askCard = ask.contains(u"CARD");
    // Skipping empty parts keeps doubled spaces from shifting the codes, whose place in the list
    // is their card position.
    user.card = doc.GetAttribute(u"CARD").split(u' ', Qt::SkipEmptyParts);
    user.sipPass = doc.GetAttribute(u"MYSIPPASS");
    // NAME ends up twice: in user.name, which sorting uses, and in fields, from which the list
    // item is written.
    for (const char *field : kStoredFields)
        user.fields.insert(QLatin1String(field), doc.GetAttribute(QLatin1String(field)));
    return user;
}

// A small deterministic generator, so a generated organisation is the same every run.
class CNameMaker
{
public:
    quint32 Next()
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every platform.
        m_state = m_state * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after very few steps, and Pick's remainder by
        // a small list size would expose them; dropping eight bits avoids that.
        return m_state >> 8;
    }
    // The list must not be empty, as its size is the divisor.
    QString Pick(const QStringList &list) { return list[int(Next() % quint32(list.size()))]; }

private:
    quint32 m_state = kGeneratorSeed;
};

} // namespace

// Both failures return before anything is stored, so the directory then stays as it was. Child
// elements other than DEPT and USER are skipped.
bool CPeerDirectory::Load(const QString &dir, QString &error)
{
    QFile file(QDir(dir).filePath(QLatin1String(kOrgFile)));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(file.fileName());
        return false;
    }
    COM_TXT::CMarkup doc;
    if (!doc.SetDocument(QString::fromUtf8(file.readAll())) || !doc.FindElement(u"ORG")) {
        error = QStringLiteral("%1 has no ORG element").arg(file.fileName());
        return false;
    }
    m_strDomain = doc.GetAttribute(u"DOMAIN");
    m_strVersion = doc.GetAttribute(u"VERSION");
    // ORG's own attributes are read before this step, while ORG is still the current element; from
    // here on FindElement walks its children.
    doc.IntoElement();
    while (doc.FindElement()) {
        if (doc.GetTagName() == u"DEPT")
            m_departments.append({doc.GetAttribute(u"KEY"), doc.GetAttribute(u"PKEY"), doc.GetAttribute(u"NAME"),
                                  doc.GetAttribute(u"HEADER")});
        else if (doc.GetTagName() == u"USER")
            m_users.append(ReadUser(doc));
    }
    Index();
    return true;
}

// Stores positions rather than pointers, because a growing list may move its users in memory. When
// two users share a key or an ID, the later one wins.
void CPeerDirectory::Index()
{
    m_byKey.clear();
    m_byId.clear();
    for (int i = 0; i < m_users.size(); ++i) {
        m_byKey.insert(m_users[i].key, i);
        // Users without an ID stay out of the map, so a lookup with an empty ID finds nobody.
        if (!m_users[i].id.isEmpty())
            m_byId.insert(m_users[i].id, i);
    }
}

// Keys are numbered from zero on each call, so they stay unique only with one call per directory.
void CPeerDirectory::Generate(int users, int departments)
{
    static const QStringList kFamily = {QStringLiteral("김"), QStringLiteral("이"), QStringLiteral("박"),
                                        QStringLiteral("최"), QStringLiteral("정"), QStringLiteral("강"),
                                        QStringLiteral("조"), QStringLiteral("윤")};
    static const QStringList kGiven = {QStringLiteral("민준"), QStringLiteral("서연"), QStringLiteral("도윤"),
                                       QStringLiteral("지우"), QStringLiteral("하은"), QStringLiteral("시우"),
                                       QStringLiteral("예준"), QStringLiteral("수아")};
    static const QStringList kFirst = {QStringLiteral("Alex"),   QStringLiteral("Jamie"), QStringLiteral("Morgan"),
                                       QStringLiteral("Taylor"), QStringLiteral("Robin"), QStringLiteral("Casey")};
    static const QStringList kLast = {QStringLiteral("Lee"),   QStringLiteral("Smith"), QStringLiteral("Park"),
                                      QStringLiteral("Brown"), QStringLiteral("Kim"),   QStringLiteral("Young")};
    CNameMaker maker;
    // At least one department must exist: the user loop divides by this count.
    departments = std::max(departments, 1);
    // Parents come before their children: a department's parent has a lower index.
    for (int i = 0; i < departments; ++i) {
        // Department 0 hangs under the root. With eight children each, departments 1 to 8 get
        // gd00000 as parent, 9 to 16 get gd00001, and so on.
        const QString parent = i == 0
                                   ? QString::fromLatin1(kRootKey)
                                   : QStringLiteral("gd%1").arg((i - 1) / kGeneratedBranching, 5, 10, QLatin1Char('0'));
        m_departments.append({QStringLiteral("gd%1").arg(i, 5, 10, QLatin1Char('0')), parent,
                              QStringLiteral("Division %1 부서").arg(i), QString()});
    }
    // Worked out once, since all generated users share one password and salt.
    const QString hash = HashPassword(QLatin1String(kGeneratedPassword), QLatin1String(kGeneratedSalt));
    for (int i = 0; i < users; ++i) {
        CPeerUser user;
        user.key = QStringLiteral("gu%1").arg(i, 6, 10, QLatin1Char('0'));
        // Deals users out in turn: with 3 departments, users 0, 3 and 6 land in gd00000.
        user.pkey = QStringLiteral("gd%1").arg(i % departments, 5, 10, QLatin1Char('0'));
        user.id = QStringLiteral("user%1").arg(i, 6, 10, QLatin1Char('0'));
        user.passHash = hash;
        // Either branch draws two numbers and the rank a third. An extra draw anywhere in the loop
        // would change the names and ranks of all users after it.
        user.name = i % 2 ? maker.Pick(kFamily) + maker.Pick(kGiven) : maker.Pick(kFirst) + u' ' + maker.Pick(kLast);
        user.rank = int(maker.Next() % 6);
        // Gives every stored field an entry, as ReadUser does; the assignments below then
        // overwrite those with a generated value, so they must follow.
        for (const char *field : kStoredFields)
            user.fields.insert(QLatin1String(field), QString());
        user.fields[QStringLiteral("NAME")] = user.name;
        user.fields[QStringLiteral("BASEGROUP")] = user.pkey;
        user.fields[QStringLiteral("SEX")] = QString::number(i % 2);
        user.fields[QStringLiteral("PHOTOTIME")] = QStringLiteral("0");
        user.fields[QStringLiteral("EMAIL")] = user.id + u'@' + m_strDomain;
        m_users.append(user);
    }
    Index();
}

// The pointer leads into m_users and must not be kept across a Load or Generate, which may move
// the list. Unknown keys give null.
const CPeerUser *CPeerDirectory::FindUser(const QString &key) const
{
    const auto it = m_byKey.constFind(key);
    return it == m_byKey.constEnd() ? nullptr : &m_users[*it];
}

// Changes the user in place; neither key, ID nor position changes, so no new index is needed.
bool CPeerDirectory::SetResting(const QString &key, int status, const QString &devices)
{
    const auto it = m_byKey.constFind(key);
    if (it == m_byKey.constEnd())
        return false;
    m_users[*it].restingStatus = status;
    m_users[*it].restingDevices = devices;
    return true;
}

const CPeerUser *CPeerDirectory::FindUserById(const QString &id) const
{
    const auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? nullptr : &m_users[*it];
}

// The salt must not contain a colon, or CheckPassword would split the result into more than three
// parts and refuse it.
QString CPeerDirectory::HashPassword(const QString &password, const QString &salt)
{
    const QByteArray digest = QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256:") + salt + u':' + QString::fromLatin1(digest.toHex());
}

// Hashes the given password with the stored salt and compares the whole text. The hex digits must
// therefore be stored in lower case, as toHex writes them. An empty or otherwise formed hash
// refuses every password.
bool CPeerDirectory::CheckPassword(const CPeerUser &user, const QString &password)
{
    const QStringList parts = user.passHash.split(u':');
    if (parts.size() != 3 || parts[0] != u"sha256")
        return false;
    return HashPassword(password, parts[1]) == user.passHash;
}

// With cardKey "3:17", code 1234 at position 3 and 5678 at position 17, the only accepted answer
// is "3:12,17:78".
bool CPeerDirectory::CheckCardAnswer(const CPeerUser &user, const QString &cardKey, const QString &answer)
{
    const QStringList positions = cardKey.split(u':');
    if (positions.size() != 2 || user.card.size() != kCardPositions)
        return false;
    const int first = positions[0].toInt();
    const int second = positions[1].toInt();
    // toInt gives 0 for text that is no number, so this range check refuses that too and keeps the
    // indexes below within the card.
    if (first < 1 || first > kCardPositions || second < 1 || second > kCardPositions)
        return false;
    const QString firstCode = user.card[first - 1];
    const QString secondCode = user.card[second - 1];
    if (firstCode.size() != kCardCodeDigits || secondCode.size() != kCardCodeDigits)
        return false;
    // The positions are repeated as the key spells them: key "03:17" wants an answer starting
    // "03:", not "3:".
    const QString expected = positions[0] + u':' + firstCode.left(2) + u',' + positions[1] + u':' + secondCode.right(2);
    return answer == expected;
}

// Entries go out as departments, favourite folders, sorted users, then favourite users, so a
// folder comes before the users under it. There is at least one page, even for an empty
// organisation.
QList<CPeerElement> CPeerDirectory::BuildUserListPages(const QString &listName, const QString &sort,
                                                       const PresenceLookup &presence, int pageBytes,
                                                       const CFavouriteEntries &favourites) const
{
    QList<CPeerElement> entries;
    for (const auto &department : m_departments) {
        entries.append(CPeerElement(QStringLiteral("DIR"))
                           .Set(QStringLiteral("KEY"), department.key)
                           .Set(QStringLiteral("PKEY"), department.pkey)
                           .Set(QStringLiteral("NAME"), department.name)
                           .Set(QStringLiteral("HEADER"), department.header));
    }
    QList<const CPeerUser *> users;
    for (const auto &user : m_users)
        users.append(&user);
    // Any sort text other than NAME and KANA means rank. The stable sort keeps users that compare
    // equal in their stored order, so pages do not vary between calls. Only pointers move, as
    // m_byKey relies on the order of m_users.
    std::stable_sort(users.begin(), users.end(), [&sort](const CPeerUser *a, const CPeerUser *b) {
        if (sort == u"NAME")
            return a->name < b->name;
        if (sort == u"KANA")
            return a->fields.value(QStringLiteral("GANANAME")) < b->fields.value(QStringLiteral("GANANAME"));
        return a->rank < b->rank;
    });
    entries.append(favourites.groups);
    // The parent is a parameter because one user can appear under its department and again under
    // favourites. KEY, PKEY, STATUS and LOGINTYPE are filled in here; the other attributes come
    // from the stored fields.
    const auto item = [&presence](const CPeerUser &user, const QString &tag, const QString &parent) {
        const auto [status, devices] = presence(user.key);
        CPeerElement made(tag);
        for (const char *name : kItemAttributes) {
            const QString attribute = QLatin1String(name);
            QString value = user.fields.value(attribute);
            if (attribute == u"KEY")
                value = user.key;
            else if (attribute == u"PKEY")
                value = parent;
            else if (attribute == u"STATUS")
                value = QString::number(status);
            else if (attribute == u"LOGINTYPE")
                value = devices.isEmpty() ? QStringLiteral("0") : devices;
            made.Set(attribute, value);
        }
        return made;
    };
    for (const CPeerUser *user : users)
        entries.append(item(*user, QStringLiteral("ITEM"), user->pkey));
    // These keep the order in which they were passed, whatever the sort; keys without a user are
    // dropped.
    for (const auto &[key, parent] : favourites.users) {
        if (const CPeerUser *user = FindUser(key))
            entries.append(item(*user, QStringLiteral("ITEMFAV"), parent));
    }
    // Cut into pages by the UTF-8 size of their entries.
    const int envelope = int(
        WriteReplyForm(MakeEnvelope(QStringLiteral("USER"), CPeerElement(listName)
                                                                .Set(QStringLiteral("CUR"), QStringLiteral("00000"))
                                                                .Set(QStringLiteral("TOTAL"), QStringLiteral("00000"))))
            .toUtf8()
            .size());
    // Each page starts with the envelope's size already used. That was measured with five-digit
    // CUR and TOTAL, so the real numbers fit up to 99999.
    QList<QList<CPeerElement>> pages(1);
    int used = envelope;
    for (const auto &entry : entries) {
        const int size = int(WriteReplyForm(entry).toUtf8().size());
        // With an envelope of 200 bytes, a budget of 1000 and entries of 300, a page takes two
        // entries (800), as a third would make 1100. An entry too big for any page still goes out,
        // alone and over budget; the check for an empty page prevents a blank one before it.
        if (used + size > pageBytes && !pages.last().isEmpty()) {
            pages.append(QList<CPeerElement>());
            used = envelope;
        }
        pages.last().append(entry);
        used += size;
    }
    QList<CPeerElement> replies;
    // TOTAL is the number of the last page, not the count: three pages carry CUR 0, 1 and 2 with
    // TOTAL 2.
    const QString total = QString::number(pages.size() - 1);
    for (int i = 0; i < pages.size(); ++i) {
        CPeerElement list(listName);
        list.Set(QStringLiteral("CUR"), QString::number(i)).Set(QStringLiteral("TOTAL"), total);
        list.children = pages[i];
        replies.append(list);
    }
    return replies;
}
