/*
 * Draws the chat bar and runs its buttons. AddButton takes over an item and, for a known id, makes
 * a child button; a click comes back to OnMessage as WM_COMMAND, and OnCommand posts the id on to
 * the owner. The two right-hand buttons are placed when made and again at each resize. Their
 * positions also limit how much of the status text is drawn, so the painting depends on the
 * layout.
 */
#include "chat/ChatBuMenu.h"

#include "controls/ControlNotify.h"
#include "controls/OutsideText.h"
#include "controls/OwnerMessage.h"
#include "core/MainData.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace COM_CONTROL {

namespace {

// Skin picture category of the bar ("chatmenubutton").
constexpr int kImageCategory = 4;
// Buttons sit one pixel below the top and end one above the bottom.
constexpr int kButtonTop = 1;
// In a bar 30 high the buttons cover rows 1 to 28, which leaves rows 0 and 29 free for the border
// lines of paintEvent.
constexpr int kButtonHeight = 28;
// Right-hand buttons at creation: leave at w - 60, alert at w - 90; after any
// resize: leave at w - 28, alert at w - 56.
constexpr int kOutCreateRight = 60;
constexpr int kAlarmCreateRight = 90;
// With buttons 28 wide, a bar of 300 puts the alert button at 244 and the leave button at 272,
// side by side and flush with the right edge.
constexpr int kOutRight = 28;
constexpr int kAlarmRight = 56;
// Painting.
constexpr QRgb kBarFill = 0xFFDBEDFB;
constexpr QRgb kBarLine = 0xFFB4CEE2;
constexpr qreal kBarLineWidth = 0.5;
constexpr QRgb kStatusColour = 0xFFA5A5A5;
constexpr int kStatusPointSize = 8;
constexpr QPoint kStatusOrigin(112, 12);
constexpr int kStatusGap = 4; // between the status line's end and the first right-hand button
// The system's caption of the image buttons (never drawn).
constexpr char kButtonCaption[] = "rk";

constexpr CBarImages kFileImages = {"file-basic.png", "file-basic.png", "File-cursor.png", "file-basic4.png"};
constexpr CBarImages kFontImages = {"TEXT-basic.png", "TEXT-basic.png", "TEXT-cursor.png", "TEXT-choice.png"};
constexpr CBarImages kCaptureImages = {"capture-basic.png", "capture-basic.png", "capture-cursor.png",
                                       "capture-choice.png"};
constexpr CBarImages kRemoteImages = {"remote-basic.png", "remote-basic.png", "remote-cursor.png", "remote-choice.png"};
constexpr CBarImages kOutImages = {"out-off.png", "out-off.png", "out-cutsor.png", "out-on.png"};
// Unlike the sets above, the alert sets have the choice picture in the focus place and repeat the
// basic one as the disabled picture.
constexpr CBarImages kAlarmOnImages = {"alarm-on-basic.png", "alarm-on-choice.png", "alarm-on-cursor.png",
                                       "alarm-on-basic.png"};
constexpr CBarImages kAlarmOffImages = {"alarm-off-basic.png", "alarm-off-choice.png", "alarm-off-cursor.png",
                                        "alarm-off-basic.png"};

// Relies on the four left-hand ids being consecutive, 1125 to 1128; an id added within that range
// would become a slot button too.
bool IsSlotButton(int id)
{
    return id >= ID_CHATMENU_FILE && id <= ID_CHATMENU_REMOTE;
}

} // namespace

CChatBuMenu::CChatBuMenu(QWidget *parent) : QWidget(parent), platform::MessageTarget(this)
{
    setObjectName(QStringLiteral("KestrunTabmenu"));
    setMouseTracking(true);
}

CChatBuMenu::~CChatBuMenu() = default;

const CBarImages *CChatBuMenu::ImagesFor(int id)
{
    switch (id) {
    case ID_CHATMENU_FILE:
        return &kFileImages;
    case ID_CHATMENU_FONT:
        return &kFontImages;
    case ID_CHATMENU_CAPTURE:
        return &kCaptureImages;
    case ID_CHATMENU_REMOTE:
        return &kRemoteImages;
    case ID_CHATMENU_ROOMOUT:
        return &kOutImages;
    case ID_CHATMENU_ALARM:
        return &kAlarmOnImages;
    default:
        return nullptr;
    }
}

const CBarImages &CChatBuMenu::AlarmOffImages()
{
    return kAlarmOffImages;
}

void CChatBuMenu::AddButton(BUITEM *raw)
{
    if (!raw)
        return;
    // The slot is the number of items already held, of whatever kind, so the order of the calls
    // sets the places: the first two items get x = 0 and x = 28. A right-hand or unknown item
    // added between slot buttons leaves a gap of one slot.
    const int slot = int(mButtons.size());
    // From here the vector owns the item; raw stays usable because the item itself does not move
    // when the vector grows.
    mButtons.emplace_back(raw);
    const int w = width();
    if (IsSlotButton(raw->id)) {
        raw->button =
            MakeButton(raw->id, QRect(kSlotWidth * slot, kButtonTop, kSlotWidth, kButtonHeight), raw->tooltip);
    } else if (raw->id == ID_CHATMENU_ROOMOUT && !mOutButton) {
        // Kept in mOutButton, while the item's own button pointer is left alone. A second item
        // with this id is stored but makes no button.
        mOutButton =
            MakeButton(raw->id, QRect(w - kOutCreateRight, kButtonTop, kSlotWidth, kButtonHeight), raw->tooltip);
    } else if (raw->id == ID_CHATMENU_ALARM && !mAlarmButton) {
        mAlarmButton =
            MakeButton(raw->id, QRect(w - kAlarmCreateRight, kButtonTop, kSlotWidth, kButtonHeight), raw->tooltip);
        // The new button has just been given the alarm-on pictures, so the state is set to match.
        // A state set before the button was made is lost, so SetAlarmState belongs after
        // AddButton.
        m_bAlarmOn = TRUE;
    }
}

// The id must be one that ImagesFor knows, as its result is dereferenced without a test; AddButton
// calls this for such ids only.
CCustomBitmapButton *CChatBuMenu::MakeButton(int id, const QRect &rect, const QString &tooltip)
{
    auto *button = new CCustomBitmapButton(this, id);
    button->setText(QLatin1String(kButtonCaption));
    button->setGeometry(rect);
    button->setToolTip(tooltip);
    // The Tab key can reach the button, but a click does not take the keyboard focus from where
    // the user is typing.
    button->setFocusPolicy(Qt::TabFocus);
    LoadImages(button, *ImagesFor(id));
    button->show();
    return button;
}

void CChatBuMenu::LoadImages(CCustomBitmapButton *button, const CBarImages &images)
{
    const auto path = [this](const char *name) {
        return mResourcePath.GetImagePath(kImageCategory, QLatin1String(name));
    };
    button->LoadImages(path(images.normal), path(images.focus), path(images.selected), path(images.disabled));
}

void CChatBuMenu::SetAlarmState(BOOL on)
{
    // Any non-zero value is stored as TRUE. The state is kept even while there is no alert button
    // to show it.
    m_bAlarmOn = on ? TRUE : FALSE;
    if (mAlarmButton)
        LoadImages(mAlarmButton, on ? kAlarmOnImages : kAlarmOffImages);
}

void CChatBuMenu::SetStatusText(const QString &text)
{
    mStatusText = text;
    update();
}

// Ids that belong to no button of the bar are dropped here, so the owner sees only the six it can
// act on.
void CChatBuMenu::OnCommand(int id)
{
    if (id == ID_CHATMENU_IGNORED)
        return;
    if (IsSlotButton(id) || id == ID_CHATMENU_ROOMOUT || id == ID_CHATMENU_ALARM)
        PostOwnerMessage(this, UWM_CHATMENU_CLICK, WPARAM(id), 0);
}

LRESULT CChatBuMenu::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    Q_UNUSED(lParam);
    // The high word of wParam holds the notification and the low word the button's id, so ids must
    // fit in 16 bits.
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        OnCommand(LOWORD(wParam));
    return 0;
}

void CChatBuMenu::PlaceRightButtons()
{
    // Only the position changes; the size given by MakeButton stays.
    if (mOutButton)
        mOutButton->move(width() - kOutRight, kButtonTop);
    if (mAlarmButton)
        mAlarmButton->move(width() - kAlarmRight, kButtonTop);
}

void CChatBuMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceRightButtons();
}

void CChatBuMenu::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    update();
}

void CChatBuMenu::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const QRect rc = rect();
    dc.fillRect(rc, QColor::fromRgba(kBarFill));
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setPen(QPen(QColor::fromRgba(kBarLine), kBarLineWidth));
    // QRect::right() is the last pixel inside, 299 for a width of 300, so one is added to draw the
    // line over the full width.
    dc.drawLine(QPointF(rc.left(), rc.top()), QPointF(rc.right() + 1, rc.top()));
    dc.drawLine(QPointF(rc.left(), rc.bottom()), QPointF(rc.right() + 1, rc.bottom()));
    if (mStatusText.isEmpty())
        return;
    dc.setFont(StatusFont());
    dc.setPen(QColor::fromRgba(kStatusColour));
    // The system draws from the point as the text box's top-left corner.
    dc.drawText(QRect(kStatusOrigin, QSize(rc.width(), rc.height())), Qt::AlignLeft | Qt::AlignTop, ShownStatusText());
}

// Used both for drawing and for measuring the shortened text; two different fonts would make the
// text overrun its room. Without application data the family name is empty and Qt picks the font.
QFont CChatBuMenu::StatusFont() const
{
    QFont font(CMainData::Exists() ? g_MainData.m_strFontFace : QString());
    font.setPointSize(kStatusPointSize);
    return font;
}

int CChatBuMenu::StatusTextRoom() const
{
    // Starts from the bar's full width and takes the leftmost button that exists. With the alert
    // button at 244 the room is 244 - 4 - 112 = 128; without buttons a bar of 300 gives 184. A bar
    // too narrow gives 0, not a negative width.
    int end = width();
    for (const QWidget *button : {static_cast<const QWidget *>(mAlarmButton), static_cast<const QWidget *>(mOutButton)})
        if (button)
            end = std::min(end, button->x());
    return std::max(0, end - kStatusGap - kStatusOrigin.x());
}

QString CChatBuMenu::ShownStatusText() const
{
    // The line ends before the bell and the leave button, shortened with "…" when it must.
    return ElideOutside(mStatusText, QFontMetrics(StatusFont()), StatusTextRoom());
}

} // namespace COM_CONTROL
