/*
 * Shows the waiting visitors in a small frameless window and sends the user's choice to the server
 * over the messenger connection. The constructor builds the title and the list; OnInitDialog adds
 * the buttons, the texts and the place beside the owner. SetGuestList fills the list widget and
 * m_arrGuests together, so the row noted on a press also finds the key that a double click sends.
 * Refreshing and taking a visitor only send requests: the rows change when SetGuestList is next
 * called.
 */
#include "shell/DlgGusetList.h"

#include "controls/BmpButton.h"
#include "controls/DialogGeometry.h"
#include "controls/GuestUserList.h"
#include "controls/StaticEx.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ResourcePath.h"
#include "protocol/XmlWork.h"
#include "shell/QuillonDlg.h"

#include <QPainter>

namespace DLG_UI {

namespace {

constexpr QRgb kBackground = 0xFFDAEBF8;
constexpr QRgb kBorder = 0xFF828282;
constexpr char kButtonNormal[] = "whisper-big.bmp";
constexpr char kButtonHover[] = "whisper-big-cursor.bmp";
constexpr char kButtonPressed[] = "whisper-big-in.bmp";
// Template 154's layout, in pixels.
constexpr QSize kSize(180, 320);
// The margins and gaps are 8 pixels: the buttons span 8 to 86 and 94 to 172 of the 180 pixel
// width, and the list ends at 276, above the buttons at 284.
constexpr QRect kTitleRect(8, 6, 164, 22);
constexpr QRect kListRect(8, 32, 164, 244);
constexpr QRect kRefreshRect(8, 284, 78, 26);
constexpr QRect kCloseRect(94, 284, 78, 26);
constexpr int kTitlePoints = 9;

} // namespace

CDlgGusetList::CDlgGusetList(CQuillonDlg *pOwner)
    : QWidget(pOwner, Qt::Tool | Qt::FramelessWindowHint), m_pOwner(pOwner)
{
    setObjectName(QStringLiteral("KestrunGuestList"));
    setFixedSize(kSize);
    m_pTitle = new COM_CONTROL::CStaticEx(this);
    m_pTitle->setObjectName(QString::number(kTitleId));
    m_pTitle->setGeometry(kTitleRect);
    m_pList = new COM_CONTROL::CGuestUserList(this);
    m_pList->setObjectName(QString::number(kListId));
    m_pList->setGeometry(kListRect);
    // The entry last clicked is the current one; none is drawn as selected.
    m_pList->setSelectionMode(QAbstractItemView::NoSelection);
    // The entry last pressed is the current one: the view's own current row
    // also moves with the focus, which is no choice of the user.
    connect(m_pList, &QListWidget::itemPressed, this,
            [this](QListWidgetItem *item) { m_nCurrent = m_pList->row(item); });
    // The first press of a double click has already set m_nCurrent when this runs, so OnTakeGuest
    // needs no item handed to it.
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnTakeGuest(); });
}

BOOL CDlgGusetList::OnInitDialog()
{
    // The refresh button doubles as the set-up mark: a second call would otherwise stack new
    // buttons over the old ones.
    if (m_pRefresh)
        return TRUE; // set up already
    m_pRefresh = MakeButton(kRefreshId, kRefreshRect, g_MainData.GetLangText(QStringLiteral("GUEST_REFRESH")));
    m_pClose = MakeButton(kCloseId, kCloseRect, g_MainData.GetLangText(QStringLiteral("GUEST_CLOSE")));
    connect(m_pRefresh, &QAbstractButton::clicked, this, &CDlgGusetList::OnRefresh);
    connect(m_pClose, &QAbstractButton::clicked, this, &CDlgGusetList::OnCloseButton);
    m_pTitle->m_clrBackground = kBackground;
    m_pTitle->m_nFontSize = kTitlePoints;
    m_pTitle->setText(g_MainData.GetLangText(QStringLiteral("GUEST_TITLE")));
    FollowOwner();
    return TRUE;
}

COM_CONTROL::CBmpButton *CDlgGusetList::MakeButton(int id, const QRect &place, const QString &caption)
{
    auto *button = new COM_CONTROL::CBmpButton(this, id);
    button->setObjectName(QString::number(id));
    button->setGeometry(place);
    const COM_CONTROL::CGetResourcePath paths;
    button->SetImages(paths.GetImagePath(kMemoCategory, QLatin1String(kButtonNormal)),
                      paths.GetImagePath(kMemoCategory, QLatin1String(kButtonHover)),
                      paths.GetImagePath(kMemoCategory, QLatin1String(kButtonPressed)), caption);
    button->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    // A child made after its parent is on screen stays hidden until it is shown itself.
    button->show();
    return button;
}

void CDlgGusetList::SetGuestList(const QStringList &guests)
{
    m_pList->clear();
    m_arrGuests.clear();
    for (const QString &text : guests) {
        // Only the first bar splits, so a key may hold bars but a name cannot: "Kim|a|b" gives the
        // name "Kim" and the key "a|b".
        const qsizetype bar = text.indexOf(u'|');
        GUESTLISTITEM item;
        item.strName = bar < 0 ? QString() : text.left(bar);
        item.strKey = bar < 0 ? text : text.mid(bar + 1);
        m_pList->AddGuest(item.strName);
        m_arrGuests.push_back(item);
    }
    // A new list has no entry clicked yet.
    m_nCurrent = -1;
}

void CDlgGusetList::FollowOwner(const QRect *ownerRect)
{
    // A rectangle passed in wins over the owner's current frame; with neither, the window stays
    // where it is.
    if (!ownerRect && !m_pOwner)
        return;
    const QRect owner = ownerRect ? *ownerRect : m_pOwner->frameGeometry();
    move(BesideOwner(frameGeometry().size(), owner, kOwnerDrop, ScreenAreas()).topLeft());
}

void CDlgGusetList::OnRefresh()
{
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildGuestGuestList());
}

void CDlgGusetList::OnCloseButton()
{
    hide();
}

void CDlgGusetList::OnTakeGuest()
{
    // Holds -1 until an entry is pressed after a refill, which the range check below turns away
    // along with a row past the end.
    const int row = m_nCurrent;
    if (row < 0 || row >= int(m_arrGuests.size()))
        return;
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildGuestGuestRoom(m_arrGuests[size_t(row)].strKey));
    // Asked for after the room request has been handed to the same connection; the old rows stay
    // up until a new list is set.
    OnRefresh();
}

void CDlgGusetList::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgba(kBackground));
    // Qt's one pixel pen reaches one pixel beyond the rectangle's size: in 180 by 320 the outline
    // ends at column 179 and row 318, and row 319 keeps the background.
    dc.setPen(QColor::fromRgba(kBorder));
    dc.setBrush(Qt::NoBrush);
    // One pixel shorter than the client height, as the frame has always been drawn.
    dc.drawRect(QRect(0, 0, width() - 1, height() - 2));
}

} // namespace DLG_UI
