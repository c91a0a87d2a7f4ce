/*
 * Builds a user's card from one table of rows, fills it from a tree node and paints the photo
 * beside the fields. SetUser writes the texts and keeps the user's key with a copy of the photo.
 * Photos that arrive later, through the listener call or the Decoded signal, both end in
 * OnUserPhotoChanged, which compares keys before it repaints. The close button comes back through
 * OnMessage and only hides the card, so the same object can be filled and shown again.
 */
#include "contacts/DlgUserInfo.h"

#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/DialogGeometry.h"
#include "controls/OutsideText.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/TreeCtrlItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace DLG_UI {

namespace {

constexpr int kBorderWidth = 12;
constexpr int kCaptionHeight = 30;
constexpr QRgb kBorderColour = 0xFFDAEBF8;
constexpr QRgb kPhotoFrame = 0xFFB7D2E6;
constexpr QRgb kLabelColour = 0xFF2E83C3; // RGB(46, 131, 195)
// The client area and its rows (the template in pixels).
constexpr QSize kClientSize(389, 315);
constexpr QRect kPhotoRect(20, 30, 80, 110);
constexpr int kLabelLeft = 118;
constexpr int kLabelWidth = 88;
constexpr int kValueLeft = 208;
constexpr int kValueWidth = 170;
// Row n starts at 18 + n * 28. The ninth and last row (n = 8) starts at 242 and ends at 264, which
// leaves 15 pixels above the close button at 279; a tenth row would run into it.
constexpr int kRowTop = 18;
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;
constexpr QRect kCloseRect(308, 279, 70, 26);
constexpr int kBelowOwner = 100; // the card's top under the owner's top

// A row's index in the table is its place on the card, so reordering entries moves them on screen.
// The ids are the keys of the label and value maps and must stay distinct.
struct FIELD
{
    int label;
    const char *key;
    int value;
};
// Rows from the top: label, its text, the value beside it.
constexpr FIELD kFields[] = {
    {CDlgUserInfo::IDC_NAME_LABEL, "USERINFO_NAME", CDlgUserInfo::IDC_NAME},
    {CDlgUserInfo::IDC_FOLDER_LABEL, "USERINFO_FOLDER", CDlgUserInfo::IDC_FOLDER},
    {CDlgUserInfo::IDC_POSITION_LABEL, "USERINFO_POSITION", CDlgUserInfo::IDC_POSITION},
    {CDlgUserInfo::IDC_TALKNAME_LABEL, "USERINFO_TALKNAME", CDlgUserInfo::IDC_TALKNAME},
    {CDlgUserInfo::IDC_EMAIL_LABEL, "USERINFO_EMAIL", CDlgUserInfo::IDC_EMAIL},
    {CDlgUserInfo::IDC_MOBILE_LABEL, "USERINFO_MOBILEPHONE", CDlgUserInfo::IDC_MOBILE},
    {CDlgUserInfo::IDC_PHONE_LABEL, "USERINFO_PHONE", CDlgUserInfo::IDC_PHONE},
    {CDlgUserInfo::IDC_FAX_LABEL, "USERINFO_FAX", CDlgUserInfo::IDC_FAX},
    {CDlgUserInfo::IDC_LOCALPHONE_LABEL, "USERINFO_LOCALPHONE", CDlgUserInfo::IDC_LOCALPHONE},
};

QString Text(const char *key)
{
    return COM_CONTROL::GetControlLangText(QLatin1String(key));
}

} // namespace

// An embedded card keeps no m_pOwner, which turns MoveNear into a no-op, and takes the plain
// widget flag so that it lies inside its parent instead of being a window of its own.
CDlgUserInfo::CDlgUserInfo(QWidget *owner, BOOL embedded)
    : CQevDialog(IDD, owner), m_pOwner(embedded ? nullptr : owner), m_bEmbedded(embedded),
      m_btnClose(ClientArea(), IDC_CLOSE)
{
    if (embedded)
        setWindowFlags(Qt::Widget);
    // WindowSize computes the fixed size from the same border and caption constants; change them
    // together or the frame and the client area no longer agree.
    m_nBorderWidth = kBorderWidth;
    m_nCaptionHeight = kCaptionHeight;
    m_clrBorder = kBorderColour;
    for (int row = 0; row < int(std::size(kFields)); ++row) {
        AddLabel(kFields[row].label, kFields[row].key, row);
        AddValue(kFields[row].value, row);
    }
    m_btnClose.setObjectName(QString::number(IDC_CLOSE));
    m_btnClose.setGeometry(kCloseRect);
    // Stays hidden until OnInitDialog shows it, which happens only on a card that stands alone.
    m_btnClose.hide();
    setFixedSize(WindowSize());
    // The destructor must take this registration back, or the fetcher would be left with a pointer
    // to a destroyed card.
    g_MainData.PhotoFetcher().AddListener(this);
    // The cached photo is decoded off this thread; the card shows it once it is.
    connect(&CPhotoFiles::Instance(), &CPhotoFiles::Decoded, this, [this](const QString &, const QString &userKey) {
        if (!userKey.isEmpty())
            OnUserPhotoChanged(userKey);
    });
}

CDlgUserInfo::~CDlgUserInfo()
{
    g_MainData.PhotoFetcher().RemoveListener(this);
}

QSize CDlgUserInfo::WindowSize()
{
    return kClientSize.grownBy(ClientMarginsFor(kBorderWidth, kCaptionHeight));
}

// The label belongs to the client area as its Qt parent; the map only holds a plain pointer for
// finding it by id.
void CDlgUserInfo::AddLabel(int id, const char *key, int row)
{
    auto *label = new QLabel(Text(key), ClientArea());
    label->setObjectName(QString::number(id));
    label->setGeometry(kLabelLeft, kRowTop + row * kRowStep, kLabelWidth, kRowHeight);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(kLabelColour));
    label->setPalette(palette);
    m_mapLabels.insert(id, label);
}

QLineEdit *CDlgUserInfo::AddValue(int id, int row)
{
    auto *value = new QLineEdit(ClientArea());
    value->setObjectName(QString::number(id));
    value->setGeometry(kValueLeft, kRowTop + row * kRowStep, kValueWidth, kRowHeight);
    value->setReadOnly(true);
    value->setFrame(false);
    // Focus by click lets the read-only text be selected and copied, while the Tab key passes the
    // field by. The transparent base below lets the white painted by OnPaint show through.
    value->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = value->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::transparent);
    value->setPalette(palette);
    m_mapValues.insert(id, value);
    return value;
}

BOOL CDlgUserInfo::OnInitDialog()
{
    InitCaptionButtons();
    RemoveCaptionButton(CAPTION_MAXIMIZE);
    RemoveCaptionButton(CAPTION_MINIMIZE);
    if (m_bEmbedded) {
        RemoveCaptionButton(CAPTION_CLOSE);
        m_btnClose.hide();
    } else {
        m_btnClose.SetBigImages(Text("GUEST_CLOSE"));
        m_btnClose.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
        m_btnClose.show();
    }
    setWindowTitle(Text("MAINMENU_USERINFO"));
    // Uses the owner's frame as it is now; later moves of the owner arrive through MoveNear with a
    // rectangle.
    MoveNear(nullptr);
    return TRUE;
}

// The name comes from the node given, the department from its home group, and the rest from the
// node itself or from the one registered under the same key. A null user leaves the card as it
// was.
void CDlgUserInfo::SetUser(TreeCtrlItem *user)
{
    if (!user)
        return;
    m_pUser = user;
    m_strUserKey = user->m_UserInfo.m_strKey;
    // Every id used with [] needs a row in kFields: for a missing key QHash would insert a null
    // pointer, and the call on it would crash.
    m_mapValues[IDC_NAME]->setText(COM_CONTROL::OutsideFieldText(user->m_UserInfo.m_strName));
    const TreeCtrlItem *group = g_MainData.FindGroupItem(user->m_UserInfo.m_strBaseGroup);
    if (!group) {
        // Another person's phones under this name would mislead.
        ClearDetails();
        update();
        return;
    }
    TreeCtrlItem *source = user;
    // A node without a photo is replaced by the registered one, and then all the details below
    // come from that node, not only the photo. m_pPhoto is read again after the load request, so a
    // photo set during the call shows at once.
    if (!source->m_pPhoto) {
        if (TreeCtrlItem *registered = g_MainData.FindUserItem(m_strUserKey)) {
            source = registered;
            if (!source->m_pPhoto)
                g_MainData.LoadUserPhoto(m_strUserKey, source);
        }
    }
    m_imgPhoto = source->m_pPhoto ? *source->m_pPhoto : QImage();
    const USERINFO &info = source->m_UserInfo;
    m_mapValues[IDC_FOLDER]->setText(COM_CONTROL::OutsideFieldText(group->m_UserInfo.m_strName));
    m_mapValues[IDC_POSITION]->setText(COM_CONTROL::OutsideFieldText(info.m_strPosition));
    m_mapValues[IDC_TALKNAME]->setText(COM_CONTROL::OutsideFieldText(info.m_strNickname));
    m_mapValues[IDC_EMAIL]->setText(COM_CONTROL::OutsideFieldText(info.m_strEmail));
    m_mapValues[IDC_MOBILE]->setText(COM_CONTROL::OutsideFieldText(info.m_strMobilePhone));
    m_mapValues[IDC_PHONE]->setText(COM_CONTROL::OutsideFieldText(info.m_strPhone));
    m_mapValues[IDC_FAX]->clear();
    m_mapValues[IDC_LOCALPHONE]->setText(COM_CONTROL::OutsideFieldText(info.m_strLocalPhone));
    // Comes after the fields are filled: should the answer arrive during this call,
    // OnUserPhotoChanged already finds the new key and the department text it tests for.
    g_MainData.LoadUserPhoto(m_strUserKey, nullptr);
    update();
}

// Leaves the name alone because SetUser has just written the new one before it calls this.
void CDlgUserInfo::ClearDetails()
{
    for (auto it = m_mapValues.cbegin(); it != m_mapValues.cend(); ++it)
        if (it.key() != IDC_NAME)
            it.value()->clear();
    m_imgPhoto = QImage();
}

// The department field doubles as the mark of a card with details, since ClearDetails empties it.
// The notice carries just a key, so the picture is read from the registered node; if that has
// none, the current picture stays.
void CDlgUserInfo::OnUserPhotoChanged(const QString &userKey)
{
    // Only a card that shows the user's details shows a photo.
    if (userKey != m_strUserKey || m_mapValues[IDC_FOLDER]->text().isEmpty())
        return;
    const TreeCtrlItem *registered = g_MainData.FindUserItem(userKey);
    if (registered && registered->m_pPhoto) {
        m_imgPhoto = *registered->m_pPhoto;
        update();
    }
}

// m_pOwner is a QPointer and turns null when the owner is destroyed, so one test covers both that
// case and the embedded card.
void CDlgUserInfo::MoveNear(const QRect *ownerRect)
{
    if (!m_pOwner)
        return;
    const QRect owner = ownerRect ? *ownerRect : m_pOwner->frameGeometry();
    move(BesideOwner(frameGeometry().size(), owner, kBelowOwner, ScreenAreas()).topLeft());
}

// Looks up with value(), which returns null for an unknown id and inserts nothing. Labels and
// values share no id, so the order of the two lookups does not matter.
QString CDlgUserInfo::GetItemText(int id) const
{
    if (const QLineEdit *value = m_mapValues.value(id))
        return value->text();
    if (const QLabel *label = m_mapLabels.value(id))
        return label->text();
    return QString();
}

void CDlgUserInfo::OnPaint(QPainter &dc)
{
    // The white fill comes first and also wipes the previous user's photo when the new one has
    // none.
    dc.fillRect(ClientRect(), Qt::white);
    if (m_imgPhoto.isNull())
        return;
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to 80 by 110 whatever its own proportions. The frame is drawn after
    // it, or the photo would cover the frame's top and left edges.
    dc.drawImage(kPhotoRect, m_imgPhoto);
    dc.setPen(QColor::fromRgb(kPhotoFrame));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(kPhotoRect);
}

void CDlgUserInfo::mousePressEvent(QMouseEvent *event)
{
    // Embedded, the card is all client area: it is neither moved nor sized.
    if (m_bEmbedded) {
        // Accepting the press keeps Qt from passing it on to the parent widget.
        event->accept();
        return;
    }
    CQevDialog::mousePressEvent(event);
}

LRESULT CDlgUserInfo::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The low word of wParam is the id of the control that sent the command. Everything but the
    // close button goes to the base class.
    if (msg == COM_CONTROL::WM_COMMAND && COM_CONTROL::LOWORD(wParam) == IDC_CLOSE) {
        hide();
        return 0;
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

} // namespace DLG_UI
