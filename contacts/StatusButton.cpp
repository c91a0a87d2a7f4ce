/*
 * Shows the own presence status as a button and turns menu choices into status changes. A left
 * press builds and runs the menu; the chosen entry's command goes through OnCommand, which finds
 * its status in kEntries and hands it to SetStatus, where the online and idle calls arrive
 * directly. SetStatus updates the button, then the shared own-user record, and sends the request
 * last. Setters store a value and call update(), and paintEvent picks its pictures from the stored
 * status, hover and offline values.
 */
#include "contacts/StatusButton.h"

#include "controls/SkinImage.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ResourcePath.h"
#include "protocol/XmlWork.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace COM_CONTROL {

namespace {

// COLORREF keeps red in the low byte and QRgb keeps blue there, so the two trade places: 0x64FF00
// is red 0x00, green 0xFF, blue 0x64.
constexpr QRgb kButtonFill = 0xFF00FF64; // COLORREF 0x64FF00
constexpr QRect kBackgroundRect(0, 0, 54, 52);
constexpr QRect kIconRect(7, 6, 45, 39);
constexpr QPoint kMenuOffset(20, 1); // from the bottom-left corner
constexpr QSize kMenuItemSize(100, 25);
constexpr QRgb kItemSelected = 0xFFA5A5A5;
constexpr QRgb kItemNormal = 0xFFF1F8FD;
constexpr QRgb kItemText = 0xFF414141;
constexpr QRect kItemIcon(0, 2, 22, 20); // from the item's top-left
constexpr QPoint kItemTextAt(20, 6);
constexpr int kItemTextPoints = 8;
constexpr int kIdleStatus = 2;
constexpr int kOnlineStatus = 1;
constexpr int kOfflineStatus = 8; // its icon is the offline picture

// Statuses 2 and 8 have no entry: idle is set through OnIdle, and 8 supplies the offline icon.
// StatusOfCommand returns 0 for an unknown command, so no entry may carry status 0.
constexpr CBmpMenuButton::CStatusEntry kEntries[CBmpMenuButton::kMenuEntries] = {
    {CBmpMenuButton::ID_STATUS_ONLINE, 1, "STATUS_ONLINE"},   {CBmpMenuButton::ID_STATUS_BUSY, 3, "STATUS_BUSY"},
    {CBmpMenuButton::ID_STATUS_MEETING, 4, "STATUS_MEETING"}, {CBmpMenuButton::ID_STATUS_LUNCH, 5, "STATUS_LUNCH"},
    {CBmpMenuButton::ID_STATUS_PHONE, 6, "STATUS_PHONE"},     {CBmpMenuButton::ID_STATUS_OUT, 7, "STATUS_OUT"},
};

// Icons of the statuses 0..8; 0 draws none.
constexpr const char *kStatusIcons[] = {
    "",           "ONLINE_L.png", "IDLE_L.png", "BUSY_L.png",  "MEETING_L.png",
    "MEAL_L.png", "PHONE_L.png",  "OUT_L.png",  "PCOFF_L.png",
};

// An empty name gives an empty path, which DrawSkinPicture skips; that is how status 0 or one out
// of range draws no icon.
QString StatusImagePath(const QString &name)
{
    return name.isEmpty() ? QString() : CGetResourcePath().GetImagePath(kStatusCategory, name);
}

void DrawSkinPicture(QPainter &dc, const QRect &rect, const QString &path)
{
    if (path.isEmpty())
        return;
    // The painting device's ratio goes into the load, while the target rectangle fixes the drawn
    // size. A picture that fails to load leaves what is already painted.
    const QPixmap picture = LoadSkinPixmap(path, dc.device() ? dc.device()->devicePixelRatioF() : 1.0);
    if (!picture.isNull())
        dc.drawPixmap(rect, picture);
}

const CBmpMenuButton::CStatusEntry *EntryOf(UINT command)
{
    for (const auto &entry : kEntries) {
        if (entry.command == command)
            return &entry;
    }
    return nullptr;
}

// One owner-drawn entry of the status menu.
class CStatusMenuItem : public QWidget
{
public:
    CStatusMenuItem(UINT command, QWidgetAction *action) : m_nCommand(command), m_pAction(action)
    {
        setFixedSize(kMenuItemSize);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter dc(this);
        const auto *menu = qobject_cast<const QMenu *>(parentWidget());
        // The menu's active action counts as well as the pointer, so an entry reached by keyboard
        // is highlighted too.
        const bool selected = underMouse() || (menu && menu->activeAction() == m_pAction);
        CBmpMenuButton::PaintMenuItem(dc, rect(), m_nCommand, selected);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_pAction->trigger();
    }

private:
    UINT m_nCommand;
    QWidgetAction *m_pAction;
};

} // namespace

const CBmpMenuButton::CStatusEntry *CBmpMenuButton::MenuEntries()
{
    return kEntries;
}

CBmpMenuButton::CBmpMenuButton(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

CBmpMenuButton *CBmpMenuButton::CreateForPanel(QWidget *panel)
{
    auto *button = new CBmpMenuButton(panel);
    button->setObjectName(QStringLiteral("statusButton"));
    button->SetImages(StatusImagePath(QStringLiteral("BACKGROUND_OFF.png")),
                      StatusImagePath(QStringLiteral("BACKGROUND_ON.png")));
    return button;
}

void CBmpMenuButton::SetImages(const QString &normal, const QString &hover)
{
    m_strNormalImage = normal;
    m_strHoverImage = hover;
    m_dLoadedRatio = 0; // the new pictures load at the next paint
    update();
}

void CBmpMenuButton::OnStatusOnline()
{
    SetStatus(kOnlineStatus);
}

void CBmpMenuButton::OnIdle()
{
    // An exception ends here with a trace line and does not reach the caller. The status may have
    // changed by then, since sending comes last in SetStatus.
    try {
        SetStatus(kIdleStatus);
    } catch (...) {
        DebugTrace(QStringLiteral("[TRY]CBmpMenuButton::OnIdle()"));
    }
}

BOOL CBmpMenuButton::OnCommand(UINT id)
{
    const int status = StatusOfCommand(id);
    if (status == 0)
        return FALSE;
    SetStatus(status);
    return TRUE;
}

void CBmpMenuButton::SetStatus(int status)
{
    ShowStatus(status);
    g_MainData.m_MyInfo.m_nStatus = status;
    // Nothing goes out without a connection; the status stays changed here,
    // and the next choice or sign-in tells the server again.
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildUserStatus(QString::number(status), g_MainData.m_MyInfo.m_strKey));
}

void CBmpMenuButton::ShowStatus(int status)
{
    m_nStatus = status;
    update();
}

QString CBmpMenuButton::StatusIconName(int status)
{
    // The table is indexed by status, so its order must follow the status numbers: 8 gives
    // PCOFF_L.png, while -1 or 9 gives an empty name.
    if (status < 0 || status >= int(std::size(kStatusIcons)))
        return QString();
    return QLatin1String(kStatusIcons[status]);
}

int CBmpMenuButton::StatusOfCommand(UINT id)
{
    const CStatusEntry *entry = EntryOf(id);
    return entry ? entry->status : 0;
}

QString CBmpMenuButton::CurrentBackground() const
{
    return m_nHover == 1 ? m_strHoverImage : m_strNormalImage;
}

void CBmpMenuButton::paintEvent(QPaintEvent *)
{
    LoadPictures(devicePixelRatioF());
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(kButtonFill));
    DrawSkinPicture(dc, kBackgroundRect, CurrentBackground());
    DrawSkinPicture(dc, kIconRect, StatusImagePath(CurrentIconName()));
}

void CBmpMenuButton::LoadPictures(qreal ratio)
{
    // A stored 0, at the start or after SetImages, matches no real ratio, so the next paint loads
    // everything; a change from 1.0 to 1.5 does so again.
    if (ratio == m_dLoadedRatio)
        return;
    m_dLoadedRatio = ratio;
    for (const QString &path : {m_strNormalImage, m_strHoverImage})
        LoadSkinPixmap(path, ratio);
    for (const char *name : kStatusIcons)
        LoadSkinPixmap(StatusImagePath(QLatin1String(name)), ratio);
}

void CBmpMenuButton::SetOffline(BOOL offline)
{
    if (m_bOffline == offline)
        return;
    m_bOffline = offline;
    update();
}

QString CBmpMenuButton::CurrentIconName() const
{
    // Offline overrides only the icon: with status 3 the button shows PCOFF_L.png, and BUSY_L.png
    // returns once m_bOffline is cleared.
    return StatusIconName(m_bOffline ? kOfflineStatus : m_nStatus);
}

void CBmpMenuButton::SetHover(int hover)
{
    if (m_nHover == hover)
        return;
    m_nHover = hover;
    update();
}

void CBmpMenuButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    SetHover(1);
}

void CBmpMenuButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    SetHover(0);
}

// Handling the event, even by doing nothing, leaves it accepted, so Qt does not pass it on to the
// parent widget.
void CBmpMenuButton::contextMenuEvent(QContextMenuEvent *)
{
    // The right button opens nothing here.
}

void CBmpMenuButton::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        ShowStatusMenu();
}

// With a height of 52 the menu opens at (20, 53) in the button's coordinates, before mapping to
// the screen.
QPoint CBmpMenuButton::MenuPosition() const
{
    // The system's rectangles end past their last pixel: the bottom edge is the height.
    return mapToGlobal(QPoint(kMenuOffset.x(), height() + kMenuOffset.y()));
}

QMenu *CBmpMenuButton::BuildStatusMenu()
{
    auto *menu = new QMenu(this);
    menu->setContentsMargins(0, 0, 0, 0);
    menu->setStyleSheet(QStringLiteral("QMenu { margin: 0px; padding: 0px; border: 0px; }"));
    for (const CStatusEntry &entry : kEntries) {
        auto *action = new QWidgetAction(menu);
        action->setText(g_MainData.GetLangText(QLatin1String(entry.langKey)));
        action->setData(entry.command);
        // The action takes ownership of this widget and the menu owns the action, so deleting the
        // menu frees both.
        action->setDefaultWidget(new CStatusMenuItem(entry.command, action));
        const UINT command = entry.command;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        menu->addAction(action);
    }
    return menu;
}

void CBmpMenuButton::ShowStatusMenu()
{
    QMenu *menu = BuildStatusMenu();
    // exec() runs its own event loop until the menu closes, so a choice has been through OnCommand
    // before the menu is deleted.
    menu->exec(MenuPosition());
    update();
    delete menu;
}

void CBmpMenuButton::PaintMenuItem(QPainter &dc, const QRect &rect, UINT command, bool selected)
{
    const CStatusEntry *entry = EntryOf(command);
    if (!entry)
        return;
    dc.fillRect(rect, QColor::fromRgba(selected ? kItemSelected : kItemNormal));
    DrawSkinPicture(dc, kItemIcon.translated(rect.topLeft()), StatusImagePath(StatusIconName(entry->status)));
    QFont font(g_MainData.m_strFontFace);
    font.setPointSize(kItemTextPoints);
    dc.setFont(font);
    dc.setPen(QColor::fromRgba(kItemText));
    const QPoint at = rect.topLeft() + kItemTextAt;
    // Qt's bottomRight() is the last pixel inside, so a 100 by 25 entry at the origin gets a text
    // box from (20, 6) to (99, 24).
    dc.drawText(QRect(at, rect.bottomRight()), Qt::AlignLeft | Qt::AlignTop,
                g_MainData.GetLangText(QLatin1String(entry->langKey)));
}

} // namespace COM_CONTROL
