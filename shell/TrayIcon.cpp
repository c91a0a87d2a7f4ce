#include "shell/TrayIcon.h"

#include "controls/ControlNotify.h"
#include "core/MainData.h"
#include "platform/SessionKind.h"
#include "shell/OwnerMenus.h"
#include "shell/QuillonDlg.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>

namespace COM_CONTROL {

namespace {

constexpr int kIconSize = 32;
// Where a menu over a window opens: below its caption, this far left of the
// right edge, where the owner's caption has its own menu button.
constexpr int kMenuAnchorFromRight = 75;
constexpr int kMenuAnchorTop = 25;
constexpr QRgb kIconFill = 0xFF2F7CC0;
// The class of the window Qt draws an X11 tray icon in.
constexpr char kIconWindowClass[] = "QSystemTrayIconSys";

// The tray picture (the system's icon 128): drawn here, so the icon never
// depends on a file.
QIcon TrayPicture()
{
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter dc(&picture);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setBrush(QColor::fromRgba(kIconFill));
    dc.setPen(Qt::NoPen);
    dc.drawRoundedRect(QRectF(2, 4, 28, 20), 6, 6);
    dc.drawPolygon(QPolygonF({QPointF(8, 23), QPointF(8, 30), QPointF(15, 23)}));
    dc.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        dc.drawEllipse(QPointF(10 + 6 * i, 14), 2, 2);
    return QIcon(picture);
}

LPARAM MouseMessageOf(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONUP;
    default:
        return 0;
    }
}

// Closes the menu when the window under it goes: on Wayland the popup's
// surface goes with the window's, and the menu's own loop would wait on.
class CCloseWithParent : public QObject
{
public:
    CCloseWithParent(QMenu *menu, QWidget *parent) : QObject(menu), m_pMenu(menu) { parent->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            QMetaObject::invokeMethod(m_pMenu, &QMenu::close, Qt::QueuedConnection);
        return false;
    }

private:
    QMenu *m_pMenu;
};

// Notes the first press of a key, a mouse button or a touch the program gets:
// until then a Wayland desktop has given it nothing a menu that takes the
// pointer and the keyboard can name, and Qt would make such a menu a window
// of its own.
class CInputWatch : public QObject
{
public:
    explicit CInputWatch(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }
    bool Seen() const { return m_bSeen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            if (event->spontaneous() && watched->isWindowType()) {
                m_bSeen = true;
                qApp->removeEventFilter(this);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool m_bSeen = false;
};

// A menu that does not take the pointer and the keyboard closes as a taking
// one would: at a press anywhere else in the program, a key, or the program
// losing the focus.
class CCloseOnInputElsewhere : public QObject
{
public:
    explicit CCloseOnInputElsewhere(QMenu *menu) : QObject(menu), m_pMenu(menu)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                Close();
        });
    }
    ~CCloseOnInputElsewhere() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType() || watched == m_pMenu->windowHandle())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            Close();
            return true; // the key was meant for the menu: Escape must not close the window under it
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            Close();
            return false;
        default:
            return false;
        }
    }

private:
    void Close() { QMetaObject::invokeMethod(m_pMenu, &QMenu::close, Qt::QueuedConnection); }

    QMenu *m_pMenu;
};

// Asks for the menu again once one of the program's windows has the focus:
// a window just brought back is not yet on the desktop (a popup of it would
// break the connection to the desktop), and some desktops (sway) show popups
// only over the window in focus, which they give to the last window shown.
class CMenuWhenFocused : public QObject
{
public:
    static constexpr char kName[] = "kcMenuWhenFocused";

    CMenuWhenFocused(QObject *parent, platform::MessageTarget *target) : QObject(parent), m_pTarget(target)
    {
        setObjectName(QLatin1String(kName));
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &CMenuWhenFocused::Check);
    }

protected:
    // The desktop may give a window the focus before it shows it: its
    // exposure, once handled, brings the menu then.
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        if (event->type() == QEvent::Expose)
            QMetaObject::invokeMethod(this, &CMenuWhenFocused::Check, Qt::QueuedConnection);
        return false;
    }

private:
    void Check()
    {
        QWindow *focus = QGuiApplication::focusWindow();
        if (!focus || m_bPosted)
            return;
        if (!focus->isExposed()) {
            if (m_pWatched != focus) {
                if (m_pWatched)
                    m_pWatched->removeEventFilter(this);
                m_pWatched = focus;
                focus->installEventFilter(this);
            }
            return;
        }
        m_bPosted = true;
        platform::PostMessage(m_pTarget, UWM_TRAY_NOTIFY, CTrayIcon::kIconId, WM_RBUTTONUP);
        deleteLater();
    }

    platform::MessageTarget *m_pTarget;
    QPointer<QWindow> m_pWatched;
    bool m_bPosted = false;
};

} // namespace

CTrayIcon::CTrayIcon(QObject *parent) : QObject(parent)
{}

CTrayIcon::~CTrayIcon()
{
    if (m_bCreated && m_pTray)
        m_pTray->hide();
    m_bCreated = FALSE;
}

BOOL CTrayIcon::AddToTray(QWidget *owner, platform::MessageTarget *target)
{
    m_pOwner = owner;
    m_pTarget = target;
    if (!owner || !target || !QSystemTrayIcon::isSystemTrayAvailable())
        return m_bCreated = FALSE;
    if (!m_pTray) {
        m_pTray = new QSystemTrayIcon(this);
        connect(m_pTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (const LPARAM message = MouseMessageOf(reason))
                platform::PostMessage(m_pTarget, UWM_TRAY_NOTIFY, kIconId, message);
        });
    }
    if (MenuNeedsParent() && !m_pInputWatch)
        m_pInputWatch = new CInputWatch(this);
    if (MenuNeedsParent() && !m_pHostMenu) {
        // There the tray is a StatusNotifierItem: a host that shows the
        // program's menu itself reads this one, filled as it opens. A host
        // that asks the program to show it comes to OnIconMessage.
        m_pHostMenu = new QMenu(owner);
        connect(m_pHostMenu, &QMenu::aboutToShow, this, [this] { FillMenu(m_pHostMenu); });
        FillMenu(m_pHostMenu);
        m_pTray->setContextMenu(m_pHostMenu);
    }
    m_pTray->setToolTip(GetTip());
    m_pTray->setIcon(TrayPicture());
    m_pTray->show();
    m_bCreated = TRUE;
    return m_bCreated;
}

void CTrayIcon::SetOffline(BOOL offline)
{
    m_bOffline = offline;
    if (m_pTray)
        m_pTray->setToolTip(GetTip());
}

QString CTrayIcon::GetTip() const
{
    if (!m_bOffline)
        return QLatin1String(kTip);
    return QLatin1String(kTip) + QLatin1String(" - ") + g_MainData.GetLangText(QStringLiteral("TRAY_OFFLINE"));
}

QMenu *CTrayIcon::CreateTrayMenu()
{
    auto *menu = new QMenu;
    FillMenu(menu);
    return menu;
}

void CTrayIcon::FillMenu(QMenu *menu)
{
    menu->clear();
    platform::MessageTarget *target = m_pTarget;
    AddMenuItems(menu, BuildTrayMenu(g_MainData.m_bLocked, CQuillonDlg::GetStatus()), [target](UINT command) {
        if (target)
            platform::PostMessage(target, WM_COMMAND, command, 0);
    });
}

bool CTrayIcon::IsIconWindow(const QWidget *window)
{
    // Qt makes that window itself, of a class of its own that nothing else
    // derives from.
    return window && window->inherits(kIconWindowClass);
}

bool CTrayIcon::MenuNeedsParent()
{
    return platform::GetSessionKind() == platform::SessionKind::kNativeWayland;
}

QWidget *CTrayIcon::MenuWindow() const
{
    // A window just shown again has no place on the desktop yet: a popup of
    // it would break the connection to the desktop.
    QWidget *active = QApplication::activeWindow();
    if (active && active->isVisible() && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip
        && active->windowHandle() && active->windowHandle()->isExposed())
        return active;
    return m_pOwner;
}

bool CTrayIcon::MenuTakesInput(const QWidget *under) const
{
    const bool inputSeen = !m_pInputWatch || static_cast<const CInputWatch *>(m_pInputWatch)->Seen();
    return inputSeen && under == QApplication::activeWindow();
}

LRESULT CTrayIcon::OnIconMessage(WPARAM id, LPARAM mouseMessage)
{
    if (id != kIconId)
        return 0;
    if (mouseMessage != WM_RBUTTONUP)
        return 1;
    if (m_pOpenMenu) {
        // Asked again while open: the second click closes it.
        m_pOpenMenu->close();
        return 1;
    }
    QMenu *menu = CreateTrayMenu();
    QPoint at = QCursor::pos();
    const platform::SessionKind session = platform::GetSessionKind();
    if (session == platform::SessionKind::kNativeWayland || session == platform::SessionKind::kXWayland) {
        // The click was on the desktop's own bar, whose place the program
        // does not learn (nor, from XWayland, the pointer's): the menu opens
        // over the window the user works in, at its caption, or the owner's.
        QWidget *under = MenuWindow();
        if (under && MenuNeedsParent() && !(under->windowHandle() && under->windowHandle()->isExposed())) {
            // Just brought back: the menu comes once the desktop shows it.
            delete menu;
            if (m_pTarget && !findChild<QObject *>(QLatin1String(CMenuWhenFocused::kName), Qt::FindDirectChildrenOnly))
                new CMenuWhenFocused(this, m_pTarget);
            return 1;
        }
        if (under) {
            at = under->mapToGlobal(QPoint(std::max(under->width() - kMenuAnchorFromRight, 0), kMenuAnchorTop));
            if (MenuNeedsParent()) {
                // A popup of that window: without a window under it the
                // desktop would lay the menu out as a window of its own. A
                // popup that takes the pointer and the keyboard is shown only
                // over the window in focus, after the user's input in the
                // program; else the menu is one that does not take them, and
                // closes by itself.
                Qt::WindowFlags flags = menu->windowFlags();
                if (!MenuTakesInput(under)) {
                    flags = (flags & ~Qt::WindowType_Mask) | Qt::ToolTip;
                    new CCloseOnInputElsewhere(menu);
                }
                menu->setParent(under, flags);
                new CCloseWithParent(menu, under);
            }
        }
    } else if (m_pOwner) {
        // On X11 the owner comes to the front under the menu. A Wayland
        // desktop would only mark it as asking for attention.
        m_pOwner->activateWindow();
    }
    m_pOpenMenu = menu;
    menu->exec(at);
    m_pOpenMenu = nullptr;
    delete menu;
    return 1;
}

} // namespace COM_CONTROL
