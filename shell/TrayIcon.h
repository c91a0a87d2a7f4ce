// The program's icon in the notification area: the way back to the hidden
// owner window and the place of the short tray menu. Where no tray host runs
// the icon is not created and the owner stays on the taskbar.
#pragma once

#include "platform/WinTypes.h"

#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace platform {
class MessageTarget;
}

namespace COM_CONTROL {

// Mouse messages the icon reports to its owner, as the system numbers them.
inline constexpr LPARAM WM_LBUTTONDOWN = 0x0201;
inline constexpr LPARAM WM_RBUTTONUP = 0x0205;
inline constexpr LPARAM WM_LBUTTONDBLCLK = 0x0203;

class CTrayIcon : public QObject
{
    Q_OBJECT
public:
    static constexpr UINT kIconId = 139;
    static constexpr char kTip[] = "Messenger";
    // Where a menu over a window opens: below its caption, this far left of
    // the right edge, where the owner's caption has its own menu button.
    static constexpr int kMenuAnchorFromRight = 75;
    static constexpr int kMenuAnchorTop = 25;

    explicit CTrayIcon(QObject *parent = nullptr);
    ~CTrayIcon() override;

    // Puts the icon in the notification area; its mouse messages go to the
    // target as UWM_TRAY_NOTIFY (icon id, mouse message). FALSE (and not
    // created) without a tray host or without a target.
    BOOL AddToTray(QWidget *owner, platform::MessageTarget *target);
    BOOL IsCreated() const { return m_bCreated; }
    QSystemTrayIcon *GetTrayIcon() const { return m_pTray; }
    // The tooltip says whether the messenger connection is up.
    void SetOffline(BOOL offline);
    QString GetTip() const;

    // A mouse message of the icon: the right button's release opens the tray
    // menu, or closes the one open (1); other messages 1; another icon id 0.
    // On X11 the menu opens at the pointer; on a Wayland desktop at the
    // caption of the window the user works in, or of the owner, which the
    // caller has in sight by then where a menu needs a window under it (see
    // MenuNeedsParent). There the menu stays at that caption while it is
    // open, as the desktop lays the window out again.
    LRESULT OnIconMessage(WPARAM id, LPARAM mouseMessage);
    // Whether the window is the one the icon itself is drawn in: on X11 the
    // tray host embeds a top-level window of the program's, which must stay
    // on screen whatever other windows go.
    static bool IsIconWindow(const QWidget *window);
    // A menu is a popup of one of the program's windows on screen, or a window
    // of its own, which a Wayland desktop lays out as any other window.
    static bool MenuNeedsParent();
    // The tray menu as it would open now; the caller owns it.
    QMenu *CreateTrayMenu();
    // The last tray menu opened, while it is open; tests read its entries.
    QMenu *GetOpenMenu() const { return m_pOpenMenu; }
    // The menu the tray host shows by itself (a StatusNotifierItem host that
    // reads the program's menu); its entries are made anew as it opens. Null
    // where the program opens the menu itself.
    QMenu *GetHostMenu() const { return m_pHostMenu; }

private:
    // Puts the entries of the menu as it would open now into the menu.
    void FillMenu(QMenu *menu);
    // The window a menu opens over on a Wayland desktop: the program's window
    // in focus, else the owner.
    QWidget *MenuWindow() const;
    // Whether a popup over the window may take the pointer and the keyboard:
    // natively on Wayland only over the window in focus, once the user has
    // given the program input.
    bool MenuTakesInput(const QWidget *under) const;

    QWidget *m_pOwner = nullptr;
    platform::MessageTarget *m_pTarget = nullptr;
    QSystemTrayIcon *m_pTray = nullptr; // a child object
    QMenu *m_pOpenMenu = nullptr;
    QMenu *m_pHostMenu = nullptr;     // a child object
    QObject *m_pInputWatch = nullptr; // a child object, natively on Wayland
    BOOL m_bCreated = FALSE;
    BOOL m_bOffline = FALSE;
};

} // namespace COM_CONTROL
