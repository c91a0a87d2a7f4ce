/*
 * Turns the server description's keyword lists and switches into menu trees, and a tree into a Qt
 * popup. A builder first collects the entries and then walks the finished tree to set what the
 * login state allows, so the functions that make entries need not know that state. Nothing is
 * cached: g_ServerInfo and g_MainData are read on each build, so a later change shows only in a
 * menu built after it. The command id ties the steps together: it selects the sibling program, is
 * matched when greying and is handed to the callback.
 */
#include "shell/OwnerMenus.h"

#include "contacts/StatusButton.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "core/SiblingPrograms.h"

#include <QAction>
#include <QMenu>

namespace {

struct CKeywordEntry
{
    const char *keyword;
    const char *langKey; // null: the entry is made by code
    // 0 for the entries made by code, which get their ids from the functions that build them.
    UINT command;
};

// The server's tray list.
constexpr CKeywordEntry kTrayKeywords[] = {
    {"postit", "MAINMENU_POSTIT", ID_MENU_POSTIT},
    {"history", nullptr, 0},
    {"lock", "MAINMENU_LOCK", ID_MENU_LOCK},
    {"option", "MAINMENU_CONFIG", ID_MENU_CONFIG},
    {"statusmode", nullptr, 0},
    {"logoff", "MAINMENU_LOGOUT", ID_MENU_LOGOUT},
    {"messengerend", "MAINMENU_CLOSE", ID_MENU_CLOSE},
    {"sp", nullptr, 0},
};

// The caption menu's file list.
constexpr CKeywordEntry kFileKeywords[] = {
    {"login", "MAINMENU_LOGIN", ID_MENU_LOGIN},
    {"logoff", "MAINMENU_LOGOUT", ID_MENU_LOGOUT},
    {"punchout", "MAINMENU_PUNCHOUT", ID_MENU_PUNCHOUT},
    {"chatlog", "MAINEMNU_CHATLOG", ID_MENU_CHATLOG},
    {"receivefile", "MAINMENU_RECEIVEFILE", ID_MENU_RECEIVEFILE},
    {"lock", "MAINMENU_LOCK", ID_MENU_LOCK},
    {"messengerend", "MAINMENU_CLOSE", ID_MENU_CLOSE},
    {"todolist", "MAINMENU_TODOLIST", ID_MENU_TODOLIST},
    {"memolist", "MAINMENU_MEMOLIST", ID_MENU_MEMOLIST},
    {"memohistory", "MAINMENU_MEMOHISTORY", ID_MENU_MEMOHISTORY},
    {"statusmode", nullptr, 0},
    {"sp", nullptr, 0},
};

// Entries of the presence submenus, in order from ID_MENU_STATUS_ONLINE.
constexpr const char *kStatusKeys[] = {"STATUS_ONLINE", "STATUS_BUSY",  "STATUS_MEETING",
                                       "STATUS_LUNCH",  "STATUS_PHONE", "STATUS_OUT"};

// Tray entries the login state enables or greys.
constexpr UINT kTrayLoginCommands[] = {ID_MENU_WEBDISK, ID_MENU_FILEVAULT, ID_MENU_LOCK, ID_MENU_LOGOUT};
// Caption entries enabled while logged in and greyed while logged out.
constexpr UINT kCaptionLoginCommands[] = {ID_MENU_LOGOUT,    ID_MENU_PUNCHOUT,    ID_MENU_RECEIVEFILE,
                                          ID_MENU_LOCK,      ID_MENU_EMPTY_32847, ID_MENU_WEBDISK,
                                          ID_MENU_FILEVAULT, ID_MENU_DOCWORK,     ID_MENU_POSTIT};
// Caption entries that are always grey.
constexpr UINT kCaptionAlwaysGrey[] = {ID_MENU_GUEST, ID_MENU_MEMOLIST, ID_MENU_TODOSHOW, ID_MENU_MEMOHISTORY};

// The sibling program a command starts; false for any other command.
bool SiblingOf(UINT command, ESiblingProgram &program)
{
    // program is written only on the branches that return true; callers must not read it after
    // false.
    switch (command) {
    case ID_MENU_POSTIT:
        program = ESiblingProgram::Postit;
        return true;
    case ID_MENU_GROUPWAREDOCVIEW:
        program = ESiblingProgram::OfficeViewer;
        return true;
    case ID_MENU_OFFICEPROXY:
        program = ESiblingProgram::OfficeProxy;
        return true;
    case ID_MENU_WEBDISK:
        program = ESiblingProgram::WebDrive;
        return true;
    case ID_MENU_FILEVAULT:
        program = ESiblingProgram::FileVault;
        return true;
    default:
        return false;
    }
}

QString Text(const char *langKey)
{
    return g_MainData.GetLangText(QLatin1String(langKey));
}

COwnerMenuItem Entry(const QString &text, UINT command)
{
    COwnerMenuItem item;
    item.text = text;
    item.command = command;
    // A missing sibling program only changes the caption; the entry stays enabled unless a later
    // SetEnabled greys it. Commands without a sibling program count as installed and get no
    // suffix.
    if (!IsSiblingInstalled(command))
        item.text += g_MainData.GetLangText(QStringLiteral("MENU_NOTINSTALLED"));
    return item;
}

COwnerMenuItem Separator()
{
    COwnerMenuItem item;
    item.kind = COwnerMenuItem::Separator;
    return item;
}

COwnerMenuItem Submenu(const QString &text, COwnerMenu children)
{
    COwnerMenuItem item;
    item.kind = COwnerMenuItem::Submenu;
    item.text = text;
    item.children = std::move(children);
    return item;
}

COwnerMenuItem StatusSubmenu(bool icons)
{
    COwnerMenu children;
    // The ids are counted up alongside kStatusKeys, from 32880 for STATUS_ONLINE to 32885 for
    // STATUS_OUT, so the order of the keys must match the order of the ids.
    UINT command = ID_MENU_STATUS_ONLINE;
    for (const char *key : kStatusKeys) {
        COwnerMenuItem item = Entry(Text(key), command++);
        item.statusIcon = icons;
        children.append(item);
    }
    return Submenu(Text("MAINMENU_MODE"), children);
}

COwnerMenuItem HistorySubmenu()
{
    // The chat log has an id of its own here, so greying ID_MENU_CHATLOG does not touch this
    // entry.
    return Submenu(Text("MAINMENU_TODOLOG"), {Entry(Text("MAINEMNU_CHATLOG"), ID_MENU_HISTORY_CHATLOG),
                                              Entry(Text("MAINMENU_MEMOHISTORY"), ID_MENU_MEMOHISTORY),
                                              Entry(Text("TRYMENU_TODOSHOW"), ID_MENU_TODOSHOW)});
}

COwnerMenuItem WebDiskEntry()
{
    // Only the caption depends on the switch; both variants send the same command.
    return Entry(Text(g_ServerInfo.m_bVelmora != 0 ? "MAINMENU_WEBHARD" : "MAINMENU_WEBDISK"), ID_MENU_WEBDISK);
}

const CKeywordEntry *FindKeyword(const CKeywordEntry *table, size_t count, const QString &keyword)
{
    for (size_t i = 0; i < count; ++i) {
        // The comparison is exact and case-sensitive, so "Lock" does not match "lock".
        if (keyword == QLatin1String(table[i].keyword))
            return &table[i];
    }
    return nullptr;
}

// Appends the entry of a keyword from a table; the keywords made by code
// (history, statusmode, sp) are handled here too.
void AppendKeyword(COwnerMenu &menu, const CKeywordEntry *table, size_t count, const QString &keyword, bool statusIcons)
{
    // Keywords made by code must be in the table as well: "history" adds nothing to the file list
    // because kFileKeywords has no such row.
    const CKeywordEntry *entry = FindKeyword(table, count, keyword);
    if (!entry)
        return; // unknown keywords add nothing
    // A row without a language key that is neither history nor statusmode ends up as a separator,
    // so a new keyword made by code needs its own branch here.
    if (entry->langKey)
        menu.append(Entry(Text(entry->langKey), entry->command));
    else if (keyword == u"history")
        menu.append(HistorySubmenu());
    else if (keyword == u"statusmode")
        menu.append(StatusSubmenu(statusIcons));
    else
        menu.append(Separator());
}

// Changes every entry with the command, at any depth, so repeated keywords are greyed together. A
// command that is not in the menu is simply passed over.
void SetEnabled(COwnerMenu &menu, UINT command, bool enabled)
{
    for (COwnerMenuItem &item : menu) {
        // The kind is tested too, because separators and submenus carry the default command 0.
        if (item.kind == COwnerMenuItem::Command && item.command == command)
            item.enabled = enabled;
        SetEnabled(item.children, command, enabled);
    }
}

COwnerMenu DefaultTrayMenu()
{
    COwnerMenu menu;
    if (g_ServerInfo.m_bWebDisk == 1)
        menu.append(WebDiskEntry());
    if (g_ServerInfo.m_bPostit == 1)
        menu.append(Entry(Text("MAINMENU_POSTIT"), ID_MENU_POSTIT));
    // These entries need no server switch, unlike the two above.
    menu << Separator() << Entry(Text("MAINMENU_LOCK"), ID_MENU_LOCK) << Entry(Text("MAINMENU_CONFIG"), ID_MENU_CONFIG)
         << Separator() << Entry(Text("MAINMENU_LOGOUT"), ID_MENU_LOGOUT)
         << Entry(Text("MAINMENU_CLOSE"), ID_MENU_CLOSE);
    return menu;
}

COwnerMenu ActionsMenu()
{
    COwnerMenu menu;
    // The entries keep the server's order, and a repeated keyword gives a repeated entry.
    // std::as_const keeps the loop from detaching the shared list.
    for (const QString &keyword : std::as_const(g_ServerInfo.m_arrActionsMenu)) {
        // A known keyword whose switch is not 1 fails every condition in the chain and adds
        // nothing.
        if (keyword == u"groupware" && g_ServerInfo.m_bGroupware == 1)
            menu.append(Entry(Text("MAINMENU_DOCWORK"), ID_MENU_DOCWORK));
        else if (keyword == u"clouddisk" && g_ServerInfo.m_bWebDisk == 1)
            menu.append(WebDiskEntry());
        else if (keyword == u"postit" && g_ServerInfo.m_bPostit == 1)
            menu.append(Entry(Text("MAINMENU_POSTIT"), ID_MENU_POSTIT));
        else if (keyword == u"sp")
            menu.append(Separator());
        else if (keyword == u"usersearch" && g_ServerInfo.m_bUserSearch == 1 && g_ServerInfo.m_nUserSearchMenu == 1)
            menu.append(Entry(Text("MAINMENU_USERSEARCH"), ID_MENU_USERSEARCH));
    }
    return menu;
}

COwnerMenu ToolsMenu()
{
    COwnerMenu menu;
    for (const QString &keyword : std::as_const(g_ServerInfo.m_arrToolMenu)) {
        // One groupware switch governs both the viewer and the proxy entry.
        if (keyword == u"groupwareviewer" && g_ServerInfo.m_bGroupware == 1)
            menu.append(Entry(Text("MAINMENU_GROUPWAREDOCVIEW"), ID_MENU_GROUPWAREDOCVIEW));
        else if (keyword == u"groupwareproxy" && g_ServerInfo.m_bGroupware == 1)
            menu.append(Entry(QStringLiteral("Office Proxy(&P)"), ID_MENU_OFFICEPROXY));
        else if (keyword == u"option")
            menu.append(Entry(Text("MAINMENU_CONFIG"), ID_MENU_CONFIG));
        else if (keyword == u"guest")
            menu.append(Entry(Text("MAINNEU_GUEST") + QStringLiteral("(&S)"), ID_MENU_GUEST));
        else if (keyword == u"sp")
            menu.append(Separator());
    }
    return menu;
}

} // namespace

COwnerMenu BuildTrayMenu(int locked, int status)
{
    // Returns before the server's list and the login state are looked at, so a locked messenger
    // offers just unlocking and closing.
    if (locked)
        return {Entry(Text("TRYMENU_LOCKFREE"), ID_MENU_LOCKFREE), Entry(Text("MAINMENU_CLOSE"), ID_MENU_CLOSE)};
    COwnerMenu menu;
    // A server list replaces the default menu completely; the two are not merged.
    if (g_ServerInfo.m_arrTrayMenu.isEmpty()) {
        menu = DefaultTrayMenu();
    } else {
        for (const QString &keyword : std::as_const(g_ServerInfo.m_arrTrayMenu))
            AppendKeyword(menu, kTrayKeywords, std::size(kTrayKeywords), keyword, false);
    }
    // Runs after either way of building the menu, so the default and the server's list follow the
    // same login rule.
    for (UINT command : kTrayLoginCommands)
        SetEnabled(menu, command, status != 0);
    return menu;
}

COwnerMenu BuildCaptionMenu(int status)
{
    COwnerMenu file;
    for (const QString &keyword : std::as_const(g_ServerInfo.m_arrFileMenu))
        AppendKeyword(file, kFileKeywords, std::size(kFileKeywords), keyword, true);
    COwnerMenu menu{Submenu(Text("MAINMENU_FILE"), file)};
    // The list alone decides whether the submenu appears. If its switches are off, the submenu is
    // shown without entries.
    if (!g_ServerInfo.m_arrActionsMenu.isEmpty())
        menu.append(Submenu(Text("MAINMENU_MOVE"), ActionsMenu()));
    menu.append(Submenu(Text("MAINMENU_TOOL"), ToolsMenu()));
    COwnerMenu help;
    if (!g_ServerInfo.m_strManualUrl.isEmpty())
        help.append(Entry(Text("MAINMENU_HELP"), ID_MENU_HELP));
    help.append(Entry(Text("MAINMENU_INFO"), ID_MENU_INFO));
    // This submenu and the help entry within it use the same language text; FindSubmenu tells them
    // apart by kind.
    menu.append(Submenu(Text("MAINMENU_HELP"), help));

    const bool loggedIn = status != 0;
    // Login works the opposite way to the commands below: it is enabled only while logged out.
    SetEnabled(menu, ID_MENU_LOGIN, !loggedIn);
    for (UINT command : kCaptionLoginCommands)
        SetEnabled(menu, command, loggedIn);
    if (g_ServerInfo.m_bChatLog == 1)
        SetEnabled(menu, ID_MENU_CHATLOG, loggedIn);
    // Greyed whatever the status is. No command here is also in kCaptionLoginCommands, so the two
    // passes cannot undo each other.
    for (UINT command : kCaptionAlwaysGrey)
        SetEnabled(menu, command, false);
    return menu;
}

const COwnerMenuItem *FindMenuItem(const COwnerMenu &menu, UINT command)
{
    // Iterates by reference because the address of the element is returned. The result points into
    // the caller's menu and is valid only while that menu exists and is not changed.
    for (const COwnerMenuItem &item : menu) {
        if (item.kind == COwnerMenuItem::Command && item.command == command)
            return &item;
        // An entry's children are searched before its next sibling, so "first" means first in
        // reading order from top to bottom.
        if (const COwnerMenuItem *found = FindMenuItem(item.children, command))
            return found;
    }
    return nullptr;
}

const COwnerMenuItem *FindSubmenu(const COwnerMenu &menu, const QString &text)
{
    for (const COwnerMenuItem &item : menu) {
        // The whole caption has to match, including any "&" that marks a shortcut letter.
        if (item.kind == COwnerMenuItem::Submenu && item.text == text)
            return &item;
        if (const COwnerMenuItem *found = FindSubmenu(item.children, text))
            return found;
    }
    return nullptr;
}

QString SiblingProgram(UINT command)
{
    ESiblingProgram program;
    // SiblingOf runs first, so the uninitialised program is read only once it has been set.
    return SiblingOf(command, program) ? SiblingProgramPath(program) : QString();
}

bool IsSiblingInstalled(UINT command)
{
    ESiblingProgram program;
    // The short circuit keeps program from being read when the command has no sibling.
    return !SiblingOf(command, program) || IsSiblingProgramInstalled(program);
}

void AddMenuItems(QMenu *target, const COwnerMenu &menu, const std::function<void(UINT)> &onCommand)
{
    for (const COwnerMenuItem &item : menu) {
        if (item.kind == COwnerMenuItem::Separator) {
            target->addSeparator();
        } else if (item.kind == COwnerMenuItem::Submenu) {
            // addMenu makes the submenu a child of target, so deleting the top popup deletes the
            // whole tree.
            AddMenuItems(target->addMenu(item.text), item.children, onCommand);
        } else {
            QAction *action = target->addAction(item.text);
            action->setEnabled(item.enabled);
            action->setData(item.command);
            if (item.statusIcon) {
                // Moves the command into the button's own id range by its offset: 32882 - 32880 =
                // 2 gives ID_STATUS_ONLINE + 2. This holds only while both ranges list the
                // statuses in the same order.
                const int status = COM_CONTROL::CBmpMenuButton::StatusOfCommand(
                    COM_CONTROL::CBmpMenuButton::ID_STATUS_ONLINE + (item.command - ID_MENU_STATUS_ONLINE));
                action->setIcon(QIcon(COM_CONTROL::CGetResourcePath().GetImagePath(
                    kStatusCategory, COM_CONTROL::CBmpMenuButton::StatusIconName(status))));
            }
            // Copied because item refers into the menu data, which may be gone by the time the
            // user chooses the entry.
            const UINT command = item.command;
            // Each connection holds its own copy of onCommand, so the caller's function object may
            // go away, but whatever it captured by reference must outlive the menu. With target as
            // the context, the connection ends when that menu is destroyed.
            QObject::connect(action, &QAction::triggered, target, [onCommand, command] { onCommand(command); });
        }
    }
}

QMenu *CreatePopupMenu(const COwnerMenu &menu, QWidget *parent, const std::function<void(UINT)> &onCommand)
{
    // A parent deletes the popup with itself at the latest; with a null parent only the caller can
    // free it. Callers that open menus repeatedly should delete each one, or they pile up under
    // the parent.
    auto *popup = new QMenu(parent);
    AddMenuItems(popup, menu, onCommand);
    return popup;
}
