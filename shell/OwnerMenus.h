// The tray menu and the caption menu of the owner window, built as data at the
// moment they open from language texts and the server description's lists and
// switches, then turned into a popup menu.
#pragma once

#include "platform/WinTypes.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

// Owner commands, as the system numbers them.
enum : UINT {
    ID_MENU_LOGIN = 32839,
    ID_MENU_LOGOUT = 32840,
    ID_MENU_PUNCHOUT = 32841,
    ID_MENU_CHATLOG = 32842,
    ID_MENU_RECEIVEFILE = 32844,
    ID_MENU_LOCK = 32845,
    ID_MENU_CLOSE = 32846,
    ID_MENU_EMPTY_32847 = 32847,
    ID_MENU_DOCWORK = 32848,
    ID_MENU_WEBDISK = 32849,
    ID_MENU_POSTIT = 32850,
    ID_MENU_FILEVAULT = 32851,
    ID_MENU_USERSEARCH = 32852,
    ID_MENU_GROUPWAREDOCVIEW = 32853,
    ID_MENU_OFFICEPROXY = 32854,
    ID_MENU_CONFIG = 32856,
    ID_MENU_GUEST = 32857,
    ID_MENU_LOCKFREE = 32879,
    ID_MENU_STATUS_ONLINE = 32880, // .. 32885, in the status menu's order
    ID_MENU_STATUS_OUT = 32885,
    ID_MENU_TODOLIST = 32890,
    ID_MENU_MEMOLIST = 32891,
    ID_MENU_HELP = 32893,
    ID_MENU_INFO = 32894,
    ID_MENU_USERINFO = 32896,
    ID_MENU_HISTORY_CHATLOG = 41147,
    ID_MENU_MEMOHISTORY = 41148,
    ID_MENU_TODOSHOW = 41149,
};

struct COwnerMenuItem
{
    enum Kind { Command, Separator, Submenu };
    Kind kind = Command;
    UINT command = 0;
    QString text;
    bool enabled = true;
    bool statusIcon = false; // entries of the caption menu's status submenu
    QList<COwnerMenuItem> children;
};
using COwnerMenu = QList<COwnerMenuItem>;

// The tray menu for the lock flag and the own presence status (0 logged out).
COwnerMenu BuildTrayMenu(int locked, int status);
// The caption menu for the own presence status.
COwnerMenu BuildCaptionMenu(int status);

// The first entry with the command, searched through the submenus; null if none.
const COwnerMenuItem *FindMenuItem(const COwnerMenu &menu, UINT command);
// The first submenu captioned with the text; null if none.
const COwnerMenuItem *FindSubmenu(const COwnerMenu &menu, const QString &text);

// Whether a sibling program behind a command can be started (the post-it,
// the web drive, the file vault, the groupware viewer and proxy); true for
// every other command.
bool IsSiblingInstalled(UINT command);
// The program a sibling command starts; empty for another command or when its
// folder is not known.
QString SiblingProgram(UINT command);

// Appends the data's entries to the menu; a chosen entry calls onCommand with its id.
void AddMenuItems(QMenu *target, const COwnerMenu &menu, const std::function<void(UINT)> &onCommand);
// The popup menu for the data; a chosen entry calls onCommand with its id.
// The caller owns the menu.
QMenu *CreatePopupMenu(const COwnerMenu &menu, QWidget *parent, const std::function<void(UINT)> &onCommand);
