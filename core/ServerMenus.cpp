// The menu lists of the server description: defaults, the filtered main menu
// sections and the lists taken as the page gives them.
#include "core/ServerInfo.h"

#include "core/StringUtil.h"

#include <initializer_list>

using COM_TXT::CMarkup;

namespace {

// Separator line, accepted in every section.
constexpr char kSeparator[] = "sp";

using KeyList = std::initializer_list<const char *>;

// Defaults go into the lists unfiltered through Fill, so a key added here should also be in the
// section's accepted keys, or a page could not name it.
constexpr KeyList kDefaultFileMenu = {"login",    "logoff",      "punchout", kSeparator, "chatlog",
                                      "alramlog", "receivefile", kSeparator, "lock",     "messengerend"};
constexpr KeyList kDefaultActionsMenu = {"groupware", "clouddisk", "postit",    "fileencryption",
                                         kSeparator,  "skype",     "usersearch"};
constexpr KeyList kDefaultToolMenu = {"groupwareviewer", "groupwareproxy", kSeparator, "videowizard", "option"};

// Keys each section of "mainmenu" accepts; any other child is dropped.
constexpr KeyList kFileKeys = {"login",      "logoff",   "chatlog",      "alramlog", "receivefile",
                               "lock",       "punchout", "messengerend", "todolist", "memolist",
                               "statusmode", kSeparator, "memohistory"};
constexpr KeyList kActionsKeys = {"groupware", "clouddisk",  "postit",  "fileencryption",
                                  "skype",     "usersearch", kSeparator};
constexpr KeyList kToolKeys = {"groupwareviewer", "groupwareproxy", "videowizard", "option", kSeparator, "guest"};
// Fields "popuserinfo" accepts.
constexpr KeyList kPopUserInfoKeys = {"name", "nickname", "email", "phone", "localphone", "handphone"};

// The child of "mainpopupmenu" that also carries the name-sort switch.
constexpr char kSortFormItem[] = "changesortform";

// Compares exactly, case included, so "Login" from a page is not "login" and is dropped.
bool IsListed(const QString &key, KeyList keys)
{
    for (const char *listed : keys) {
        if (key == QLatin1String(listed))
            return true;
    }
    return false;
}

// Keeps order and repeats, which the two separators of the file menu rely on.
void Fill(QStringList &list, KeyList keys)
{
    list.clear();
    for (const char *key : keys)
        list << QLatin1String(key);
}

// The tag names of the element's children in document order; an empty filter takes all.
QStringList ChildNames(CMarkup xml, KeyList filter)
{
    QStringList names;
    // The markup is a copy, so stepping inside leaves the caller's position alone and its own loop
    // can go on. An element without children gives an empty list.
    if (!xml.IntoElement())
        return names;
    while (xml.FindElement()) {
        const QString name = xml.GetTagName();
        if (filter.size() == 0 || IsListed(name, filter))
            names << name;
    }
    return names;
}

} // namespace

void ServerInfo::SetDefaultMenus()
{
    Fill(m_arrFileMenu, kDefaultFileMenu);
    Fill(m_arrActionsMenu, kDefaultActionsMenu);
    Fill(m_arrToolMenu, kDefaultToolMenu);
}

void ServerInfo::ParseMenu(CMarkup xml)
{
    // Clearing comes first, so a "mainmenu" element replaces the defaults as a whole: if it holds
    // only "file", the actions and tool lists end up empty.
    m_arrFileMenu.clear();
    m_arrActionsMenu.clear();
    m_arrToolMenu.clear();
    struct Section
    {
        const char *name;
        QStringList &list;
        KeyList keys;
    };
    // Each entry refers to the member list itself, so assigning to section.list below fills the
    // field.
    const Section sections[] = {
        {"file", m_arrFileMenu, kFileKeys},
        {"actions", m_arrActionsMenu, kActionsKeys},
        {"tool", m_arrToolMenu, kToolKeys},
    };
    if (!xml.IntoElement())
        return;
    while (xml.FindElement()) {
        const QString tag = xml.GetTagName();
        for (const Section &section : sections) {
            if (tag == QLatin1String(section.name))
                section.list = ChildNames(xml, section.keys); // a repeated section: the last one wins
        }
    }
}

void ServerInfo::ReadMainMenu(const CMarkup &xml)
{
    ParseMenu(xml);
}

void ServerInfo::ReadMainLeftMenu(const CMarkup &xml)
{
    // The empty filter accepts every name, so whoever uses the list must cope with unknown ones.
    // The same goes for the tray and popup lists.
    m_arrMainLeftMenu = ChildNames(xml, {});
}

void ServerInfo::ReadTrayMenu(const CMarkup &xml)
{
    m_arrTrayMenu = ChildNames(xml, {});
}

void ServerInfo::ReadMainPopupMenuGroup(const CMarkup &xml)
{
    m_arrMainPopupMenuGroup = ChildNames(xml, {});
}

void ServerInfo::ReadMainPopupMenu(const CMarkup &xml)
{
    m_arrMainPopupMenu = ChildNames(xml, {});
    // A second pass over the same children, on a copy because xml is const and must stay on its
    // element.
    CMarkup items(xml);
    if (!items.IntoElement())
        return;
    while (items.FindElement()) {
        // The item is also in the list from the first pass. If it occurs twice the last one
        // counts; without it the 0 from Reset stays.
        if (items.GetTagName() == QLatin1String(kSortFormItem))
            m_bKanaName = StrToInt(items.GetAttribute("kananame"));
    }
}

void ServerInfo::ReadPopUserInfo(const CMarkup &xml)
{
    // Only known fields get in, in the page's order. A page without this element leaves the
    // earlier list, as Reset does not clear it.
    m_arrPopUserInfo = ChildNames(xml, kPopUserInfoKeys);
}
