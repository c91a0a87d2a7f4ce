/*
 * Turns the text of one request into a CPeerRequest, or refuses it with a reason in the error
 * string. ParsePeerRequest parses the text, demands that writing the tree again gives the same
 * text, checks the envelope, and then picks a row of a constant table by section and element name.
 * That row drives the remaining checks: attributes with their order and values, text, children and
 * neighbours in the section. The checks stop at the first failure, and the result is filled only
 * after the last one has passed.
 */
#include "peer/PeerRequests.h"

#include <QStringList>

namespace {

// Children of a request element, or what stands beside it in the section.
enum class Layout {
    Plain,          // one request element, nothing else in the section
    RoomChildren,   // ROOM children with WHO and an optional NAME
    RoomWho,        // ROOM children with WHO only
    LoginAuth,      // one LOGINAUTH child with USB, MAC, CARD
    // The siblings are optional: a section with the request alone passes too. Their text is not
    // checked.
    FileSiblings,   // FILE siblings after the element, each with FILEKEY, SIZE and text
    ThumbnailFrame, // THUMBNAIL before and after the element, section text = thumbnail
};

// One row of the grammar. The section and element names together are the lookup key, and the other
// fields say what CheckAttributes, CheckElementLayout and FindRequestElement accept.
struct Shape
{
    const char *section;
    const char *element;
    // Blank-separated attribute names in order; "?" marks an optional one and
    // "=A|B" lists the values it may take.
    const char *attributes;
    // True permits text in the request element but does not demand it; false refuses any.
    bool text;
    Layout layout;
};

// The "?" must stand before the "=", since CheckAttributes looks for it at the end of the part in
// front: "ZIP?=1" may be missing or be 1, while "ZIP=1?" would be required with the value "1?".
// Blanks and "|" separate entries and values, so neither can be part of a value. Attributes of
// child and sibling elements are not listed here but in the check functions.
constexpr Shape kShapes[] = {
    {"ALARM", "MEMOREVDATARESULT", "INDEX", false, Layout::Plain},
    {"USER", "WEBAUTOLOGIN", "KIND PARAMETER PARAMETER2", false, Layout::Plain},
    {"USER", "PUSHALWAYS", "ENABLE", false, Layout::Plain},
    {"USER", "LOGIN", "ID PASS DOMAIN AUTOLOGINKEY MODE PUNCH DEVICE=WINDOWS ZIP?=1", false, Layout::Plain},
    {"USER", "LOGINRES", "", false, Layout::LoginAuth},
    {"USER", "RELOGIN", "USERKEY SENTTIME ZIP?=1", false, Layout::Plain},
    {"USER", "USERLIST", "USERKEY SORT=JOBTITLE|NAME|KANA DOMAIN? LANGUAGE?", false, Layout::Plain},
    {"USER", "PUREUSERLIST", "USERKEY SORT=JOBTITLE|NAME|KANA DOMAIN? LANGUAGE?", false, Layout::Plain},
    {"CHAT", "ROOMCREATE", "TAG", false, Layout::RoomChildren},
    {"CHAT", "ROOMINVITE", "ROOMKEY USERKEY", false, Layout::RoomWho},
    {"CHAT", "MSG", "ROOMKEY USERKEY FONT FORMAT FORMATSIZE CLIENTKEY SENTTIME TIMEOUT=30", true, Layout::Plain},
    {"CHAT", "MSGRESULT", "ROOMKEY NUMBER", false, Layout::Plain},
    {"CHAT", "ROOMNAME", "NAME ROOMKEY", false, Layout::Plain},
    {"CHAT", "ACTIVEDROOM", "ACTIVE ROOMKEY", false, Layout::Plain},
    {"CHAT", "ROOMONE", "ROOMKEY", false, Layout::Plain},
    {"CHAT", "TYPING", "ROOMKEY USERKEY STATUS USERNAME", false, Layout::Plain},
    {"CHAT", "ROOMOUT", "ROOMKEY USERKEY", false, Layout::Plain},
    {"ALARM", "TIMECARD", "", false, Layout::Plain},
    {"CHAT", "ALLREAD", "ROOMKEY USERKEY", false, Layout::Plain},
    {"CHAT", "ROOMLIST", "ROOMKEY? STATUSTIME? MODE?", false, Layout::Plain},
    {"USER", "ALERTROOM", "ROOMKEY ENABLE", false, Layout::Plain},
    {"ALARM", "LIVE", "SENTTIME", false, Layout::Plain},
    {"ALARM", "NEWMEMOREQ", "OLDDAY", false, Layout::Plain},
    {"USER", "STATUS", "STATE USERKEY", false, Layout::Plain},
    {"USER", "NICKNAME", "NAME USERKEY", false, Layout::Plain},
    {"USER", "LOGOUT", "PUNCH", false, Layout::Plain},
    {"ALARM", "MEMOSENDDATA", "USERKEY SENDUSERKEY CLIENTKEY CHECKMEMO?=1 TODO?=1", true, Layout::FileSiblings},
    {"FILE", "MFILEREQ", "SIZE ROOMKEY PATH NAME RECVER FILETYPE=IMAGE|VIDEO|ETC", false, Layout::ThumbnailFrame},
    {"FILE", "MFILEFINISH", "FILEKEY", false, Layout::Plain},
    {"FILE", "MFILEWANT", "ROOMKEY NUMBER TIMESTAMP", false, Layout::Plain},
    {"FILE", "MFILESAVE", "ROOMKEY NUMBER TIMESTAMP", false, Layout::Plain},
    {"GUEST", "GUESTLIST", "", false, Layout::Plain},
    {"USERFOLDER", "USERDEL", "FOLDERKEY USERKEY GROUPKEY", false, Layout::Plain},
    {"USERFOLDER", "USERADD", "FOLDERKEY USERKEY GROUPKEY", false, Layout::Plain},
    {"USERFOLDER", "FOLDERCREATE", "NAME PFOLDERKEY FOLDERKEY", false, Layout::Plain},
    {"USERFOLDER", "FOLDERDEL", "FOLDERKEY", false, Layout::Plain},
    {"ALARM", "FAVORITE", "TARGET=U|G KEY MODE=ADD|DEL", false, Layout::Plain},
    {"CHAT", "GETTALK", "ROOMKEY FROM_MESSAGE_NUMBER LASTTIME COUNT SORT=ASC|DESC", false, Layout::Plain},
    {"USER", "PASSWORD", "ID VALUE", false, Layout::Plain},
    {"CHAT", "REMOTE", "MYKEY OTHERKEY", false, Layout::Plain},
    {"CHAT", "REMOTERESULT", "ROOMKEY IP PORT MYKEY OTHERKEY RESULT", false, Layout::Plain},
    {"CHAT", "REMOTESTART", "ROOMKEY MYKEY OTHERKEY", false, Layout::Plain},
    {"GUEST", "GUESTADD", "NAME", false, Layout::Plain},
    {"GUEST", "GUESTROOM", "GUESTKEY", false, Layout::Plain},
    {"ALARM", "SIP", "FROM_USERKEY TO_USERKEY VIDEO", false, Layout::Plain},
    {"ALARM", "SIPRESULT", "SIPKEY RESULT FROM_USERKEY TO_USERKEY", false, Layout::Plain},
    {"ALARM", "SIPCLOSE", "SIPKEY FROM_USERKEY TO_USERKEY", false, Layout::Plain},
    {"ALARM", "SIPHANGUP", "SIPKEY FROM_USERKEY TO_USERKEY", false, Layout::Plain},
    {"ALARM", "SIPANSWER", "SIPKEY FROM_USERKEY TO_USERKEY", false, Layout::Plain},
};

// Returns false so that a check can set its reason and leave in one statement.
bool Fail(QString &error, const QString &why)
{
    error = why;
    return false;
}

// Attributes in the listed order; optional ones may be missing, no others may stand.
bool CheckAttributes(const CPeerElement &element, const char *wanted, QString &error)
{
    // Skipping empty parts makes "" a list of no names, so such an element may carry no attribute.
    // Otherwise "" would give one nameless required entry and the check would fail.
    const QStringList names = QString::fromLatin1(wanted).split(u' ', Qt::SkipEmptyParts);
    // Index of the first attribute not yet matched. With "USERKEY SORT DOMAIN? LANGUAGE?" and the
    // attributes USERKEY, SORT, LANGUAGE, it goes to 2, stays there while DOMAIN is passed over,
    // and ends at 3.
    int next = 0;
    for (const QString &entry : names) {
        const QString nameAndFlag = entry.section(u'=', 0, 0);
        const bool optional = nameAndFlag.endsWith(u'?');
        const QString name = optional ? nameAndFlag.chopped(1) : nameAndFlag;
        if (next < element.attributes.size() && element.attributes[next].first == name) {
            if (entry.contains(u'=')) {
                const QStringList values = entry.section(u'=', 1).split(u'|');
                if (!values.contains(element.attributes[next].second))
                    return Fail(error,
                                QStringLiteral("%1 %2=\"%3\" is not one of %4")
                                    .arg(element.name, name, element.attributes[next].second, values.join(u',')));
            }
            // Moves only on a match, so an attribute that is not the optional one just tried is
            // still there for the next entry.
            ++next;
        } else if (!optional) {
            return Fail(error, QStringLiteral("%1 lacks %2 at attribute %3").arg(element.name, name).arg(next + 1));
        }
    }
    // Whatever is left is unknown, repeated or out of order: LANGUAGE before DOMAIN ends here,
    // because DOMAIN was already passed over when LANGUAGE matched.
    if (next < element.attributes.size())
        return Fail(
            error,
            QStringLiteral("%1 has an unexpected attribute %2").arg(element.name, element.attributes[next].first));
    return true;
}

// Holds every child to one name and one attribute list, with no text and no children of its own.
// An element without children passes, so a caller that needs a certain number must count them
// itself.
bool CheckChildren(const CPeerElement &element, const char *childName, const char *wanted, QString &error)
{
    for (const auto &child : element.children) {
        if (child.name != QLatin1String(childName) || !child.text.isEmpty() || !child.children.isEmpty())
            return Fail(error, QStringLiteral("%1 holds an unexpected child %2").arg(element.name, child.name));
        if (!CheckAttributes(child, wanted, error))
            return false;
    }
    return true;
}

// Checks what is inside the request element; what stands beside it is left to FindRequestElement.
bool CheckElementLayout(const Shape &shape, const CPeerElement &element, QString &error)
{
    if (!shape.text && !element.text.isEmpty())
        return Fail(error, QStringLiteral("%1 carries text").arg(element.name));
    switch (shape.layout) {
    case Layout::RoomChildren:
        return CheckChildren(element, "ROOM", "WHO NAME?", error);
    case Layout::RoomWho:
        return CheckChildren(element, "ROOM", "WHO", error);
    case Layout::LoginAuth:
        // The count comes first because CheckChildren would accept none, or several.
        if (element.children.size() != 1)
            return Fail(error, QStringLiteral("LOGINRES needs exactly one LOGINAUTH"));
        return CheckChildren(element, "LOGINAUTH", "USB MAC CARD", error);
    // Plain, FileSiblings and ThumbnailFrame allow nothing inside the element. A new layout that
    // is not given its own case is treated the same way.
    default:
        if (!element.children.isEmpty())
            return Fail(error, QStringLiteral("%1 holds children").arg(element.name));
        return true;
    }
}

// Where the request element stands in its section, and what may stand beside it.
bool FindRequestElement(const Shape &shape, const CPeerElement &section, int &index, QString &error)
{
    const auto &items = section.children;
    // The count is tested first, so the indexes 0 and 2 exist. The first THUMBNAIL must be empty,
    // and only the last repeats the section's text.
    if (shape.layout == Layout::ThumbnailFrame) {
        // THUMBNAIL, the request, THUMBNAIL holding the section's text.
        if (items.size() != 3 || items[0].name != u"THUMBNAIL" || items[2].name != u"THUMBNAIL"
            || !items[0].text.isEmpty() || !items[0].attributes.isEmpty() || !items[2].attributes.isEmpty()
            || items[2].text != section.text)
            return Fail(error, QStringLiteral("MFILEREQ is not framed by its two THUMBNAIL elements"));
        index = 1;
        return true;
    }
    if (!section.text.isEmpty())
        return Fail(error, QStringLiteral("section %1 carries text").arg(section.name));
    // The caller has already found a candidate, so there is a first child. It is also that
    // candidate: had a THUMBNAIL stood before it, the loop below would refuse the candidate as a
    // second element or as something other than FILE.
    index = 0;
    for (int i = 1; i < items.size(); ++i) {
        if (shape.layout != Layout::FileSiblings)
            return Fail(error, QStringLiteral("section %1 holds more than one element").arg(section.name));
        if (items[i].name != u"FILE" || !items[i].children.isEmpty())
            return Fail(error, QStringLiteral("unexpected %1 beside MEMOSENDDATA").arg(items[i].name));
        if (!CheckAttributes(items[i], "FILEKEY SIZE", error))
            return false;
    }
    return true;
}

// Names are compared with their case, and a request is known only under its own section: LOGIN in
// CHAT finds nothing. The row returned lies in the constant table, so the pointer stays valid.
const Shape *FindShape(const QString &section, const QString &element)
{
    for (const Shape &shape : kShapes) {
        if (section == QLatin1String(shape.section) && element == QLatin1String(shape.element))
            return &shape;
    }
    return nullptr;
}

// Serves only to choose the table row; whether the element may stand at that place is settled
// later. Gives null for a section that is empty or holds nothing but THUMBNAIL. The pointer leads
// into the section's own children, so the tree must outlive it unchanged.
const CPeerElement *FindCandidate(const CPeerElement &section)
{
    // The request element is the first child, or the second behind a THUMBNAIL.
    for (const auto &child : section.children) {
        if (child.name != u"THUMBNAIL")
            return &child;
    }
    return nullptr;
}

// Must pass before ParsePeerRequest takes the second child as the section, since the count is
// checked here.
bool CheckEnvelope(const CPeerElement &root, QString &error)
{
    if (root.name != u"XML" || !root.attributes.isEmpty() || !root.text.isEmpty())
        return Fail(error, QStringLiteral("root is not a bare XML element"));
    if (root.children.size() != 2)
        return Fail(error, QStringLiteral("XML holds %1 elements, not VER and one section").arg(root.children.size()));
    const CPeerElement &ver = root.children[0];
    if (ver.name != u"VER" || ver.text != QLatin1String(kMessageVersion) || !ver.attributes.isEmpty())
        return Fail(error,
                    QStringLiteral("first element is not VER with the text %1").arg(QLatin1String(kMessageVersion)));
    if (!root.children[1].attributes.isEmpty())
        return Fail(error, QStringLiteral("section carries attributes"));
    return true;
}

} // namespace

// When this returns false, the request is left as the caller passed it.
bool ParsePeerRequest(const QString &text, CPeerRequest &request, QString &error)
{
    CPeerElement root;
    if (!ParsePeerXml(text, root, error))
        return false;
    // Parsing alone could accept several spellings of the same tree. Comparing the rewritten text
    // with the input leaves one accepted form, and the later checks need to look only at the tree.
    if (WriteRequestForm(root) != text)
        return Fail(error,
                    QStringLiteral("text differs from the document class's form (line breaks, escapes or quotes)"));
    if (!CheckEnvelope(root, error))
        return false;
    const CPeerElement &section = root.children[1];
    const CPeerElement *candidate = FindCandidate(section);
    if (!candidate)
        return Fail(error, QStringLiteral("section %1 holds no request").arg(section.name));
    const Shape *shape = FindShape(section.name, candidate->name);
    if (!shape)
        return Fail(error, QStringLiteral("unknown request %1 %2").arg(section.name, candidate->name));
    // Set by FindRequestElement: 1 for a request framed by thumbnails, 0 for the other layouts.
    int index = 0;
    if (!FindRequestElement(*shape, section, index, error))
        return false;
    const CPeerElement &element = section.children[index];
    if (!CheckAttributes(element, shape->attributes, error) || !CheckElementLayout(*shape, element, error))
        return false;
    request.section = section.name;
    request.element = element;
    // The whole section goes along because the FILE siblings and the thumbnail text stand outside
    // the request element.
    request.sectionElement = section;
    return true;
}
