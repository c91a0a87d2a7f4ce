/*
 * Moves the personal options between g_MainData.m_Setting and the page's controls, and runs a
 * small pop-up editor for the quick texts. The page's constructor lays out the controls,
 * OnInitDialog fits them to g_ServerInfo and creates the editor, and LoadSettings and SaveSettings
 * copy values in and out. ApplySettings reads the stored record, so it belongs after SaveSettings.
 * The editor bypasses that path: while it is open, a timer writes its texts directly into the
 * shared settings. The tab order lives in the list widget's rows until SaveSettings rebuilds the
 * array from them.
 */
#include "shell/DlgConfigPerson.h"

#include "contacts/ListTalkBox.h"
#include "controls/CheckBoxEx.h"
#include "controls/ScreenFit.h"
#include "controls/StaticEx.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "shell/IdleSource.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>

namespace DLG_UI {

namespace {

enum : int {
    IDC_STATUS_HEAD = 33124,
    IDC_FULLSCREEN = 33170,
    IDC_SEAT = 33169,
    IDC_SEATMIN = 33226,
    IDC_SEATMIN_LABEL = 33126,
    IDC_LOCK = 33229,
    IDC_LOCKMIN = 33228,
    IDC_LOCKMIN_LABEL = 33125,
    IDC_LOGOFF = 33233,
    IDC_IDLE_NOTE = 33295, // shown where the desktop cannot tell the idle time
    IDC_TALK_HEAD = 33196,
    IDC_TALKPOPUP = 33171,
    IDC_TALKUSERCOPY = 33172,
    IDC_LIVEPOPUP = 33174,
    IDC_AUTOTEXT = 1073,
    IDC_LIST_HEAD = 33197,
    IDC_LISTSORT = 33173,
    IDC_TABORDER_HEAD = 33198,
    IDC_TABLIST = 1092,
    IDC_TABUP = 1093,
    IDC_TABDOWN = 1094,
    IDC_NAME_LABEL1 = 33122,
    IDC_NAME_LABEL2 = 33123,
};

constexpr UINT kTemplatePerson = 142;
// Each list entry carries its tab name under this role, and SaveSettings reads it back from there
// instead of from the visible text.
constexpr int kTabNameRole = Qt::UserRole;

// The tab names of TABMENU and the language keys of their list texts; the
// groupware tab only while the groupware view is on.
struct CTabName
{
    const char *name;
    const char *langKey;
};
// The order here only serves the lookup; the order shown comes from m_arrTabMenu. A name missing
// from this table does not get into the list.
constexpr CTabName kTabNames[] = {
    {"ORG", "MAIN_TAB_ORI"}, {"FAV", "FAVORITES"}, {"TLIST", "MAIN_TAB_TALKLIST"}, {"GROUPWARE", "CONFIG_GROUPWARE"}};
constexpr char kGroupwareTab[] = "GROUPWARE";

// The quick-text editor's look.
constexpr QRgb kBandColour = qRgb(214, 234, 245);
constexpr int kTitleBand = 30;
constexpr int kSideBand = 9;
constexpr int kTitlePoints = 8;
constexpr int kEditorOffset = 10; // the editor opens this far up and left of the click

constexpr int kLeft = 15;
constexpr int kIndent = 22;
constexpr int kRowHeight = 22;
constexpr int kNoteHeight = 28; // two lines of the small font

// Holds back only the groupware tab, so any other name passes, even one that kTabNames lacks.
// LoadSettings and SaveSettings both ask it.
bool IsTabOffered(const QString &name)
{
    return name != QLatin1String(kGroupwareTab) || g_ServerInfo.m_bGroupwareView == 1;
}

} // namespace

// ------------------------------------------------------------------ quick texts

CDlgAutoText::CDlgAutoText(QWidget *pParent) : QWidget(pParent, Qt::Tool | Qt::FramelessWindowHint)
{
    // Showing the editor must not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    constexpr int kTop = kTitleBand + 8;
    constexpr int kStep = 45;
    constexpr int kLabelWidth = 70;
    for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i) {
        // Slots follow the keyboard's digit row: with ten texts, i = 0 gives Ctrl + 1 and i = 9
        // gives (9 + 1) % 10 = 0, so Ctrl + 0 comes last.
        const int digit = (i + 1) % CMainSetting::AUTOTEXT_COUNT;
        auto *label = new QLabel(QStringLiteral("Ctrl + %1 :").arg(digit), this);
        label->setGeometry(kSideBand + 8, kTop + i * kStep + 10, kLabelWidth, 18);
        m_pEdits[i] = new QPlainTextEdit(this);
        // The tenth box starts at 38 + 9 * 45 = 443 and is 39 high, so it ends at 482, above the
        // bottom band that begins at 500 - 9 = 491. A change to the step or to kHeight has to keep
        // that room.
        m_pEdits[i]->setGeometry(kSideBand + 8 + kLabelWidth, kTop + i * kStep,
                                 kWidth - 2 * kSideBand - kLabelWidth - 16, kStep - 6);
    }
    resize(kWidth, kHeight);
}

BOOL CDlgAutoText::OnInitDialog()
{
    for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i)
        m_pEdits[i]->setPlainText(g_MainData.m_Setting.m_strAutoText[i]);
    return TRUE;
}

// Turns a digit into its slot, the reverse of the constructor's numbering: n = 1 gives (1 + 9) %
// 10 = 0, n = 0 gives 9. Any n outside the range gives null.
QPlainTextEdit *CDlgAutoText::TextEdit(int n) const
{
    return n >= 0 && n < CMainSetting::AUTOTEXT_COUNT
               ? m_pEdits[(n + CMainSetting::AUTOTEXT_COUNT - 1) % CMainSetting::AUTOTEXT_COUNT]
               : nullptr;
}

bool CDlgAutoText::IsUnderCursor() const
{
    // Gives the topmost widget of this application at the cursor, or null. The text boxes cover
    // much of the editor, so its descendants must count as the editor too.
    const QWidget *under = QApplication::widgetAt(QCursor::pos());
    return under && (under == this || isAncestorOf(under));
}

void CDlgAutoText::OnTimer(UINT_PTR id)
{
    if (id == kTimerShow) {
        // The timer would repeat; one shot is wanted, and the watch timer takes over from here.
        KillTimer(kTimerShow);
        // Under the pointer that opened it, whole on the pointer's screen.
        PlaceByAnchor(*this, m_ptClick - QPoint(kEditorOffset, kEditorOffset), QRect(m_ptClick, QSize(1, 1)));
        show();
        update();
        m_nTimer = SetTimer(kTimerWatch, kWatchMs);
    } else if (id == kTimerWatch) {
        // The texts are copied before the test for hiding, so the tick that closes the editor
        // still stores what was typed last.
        for (int i = 0; i < CMainSetting::AUTOTEXT_COUNT; ++i)
            g_MainData.m_Setting.m_strAutoText[i] = m_pEdits[i]->toPlainText();
        // A pointer that has not moved since the click keeps the editor open, even if fitting it
        // to the screen put it elsewhere.
        if (!IsUnderCursor() && QCursor::pos() != m_ptClick) {
            KillTimer(kTimerWatch);
            m_nTimer = 0;
            hide();
        }
    }
}

void CDlgAutoText::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const QRect client = rect();
    dc.setPen(Qt::black);
    dc.setBrush(Qt::white);
    // The pen draws on the rectangle's right and bottom edge, so one pixel less keeps the frame
    // inside the widget.
    dc.drawRect(client.adjusted(0, 0, -1, -1));
    const int right = client.width();
    const int bottom = client.height();
    // A QRect made from two points includes both corners: the title band fills rows 1 to 29, and
    // all four bands leave the one-pixel frame uncovered.
    dc.fillRect(QRect(QPoint(1, 1), QPoint(right - 2, kTitleBand - 1)), QColor(kBandColour));
    dc.fillRect(QRect(QPoint(1, bottom - kSideBand), QPoint(right - 2, bottom - 2)), QColor(kBandColour));
    dc.fillRect(QRect(QPoint(1, 1), QPoint(kSideBand - 2, bottom - 2)), QColor(kBandColour));
    dc.fillRect(QRect(QPoint(right - kSideBand, 1), QPoint(right - 2, bottom - 2)), QColor(kBandColour));
    QFont font(g_MainData.m_strFontFace);
    font.setPointSize(kTitlePoints);
    dc.setFont(font);
    dc.drawText(QRect(QPoint(5, 1), QPoint(right - 2, kTitleBand - 1)), Qt::AlignLeft | Qt::AlignVCenter,
                ConfigText("AUTOTEXTSET"));
}

// ------------------------------------------------------------------ personal page

CDlgConfig_Person::CDlgConfig_Person(QWidget *pParent) : CDlgConfigPage(kTemplatePerson, pParent)
{
    constexpr int kBoxWidth = 250;
    constexpr int kMinX = kIndent + kBoxWidth + 4;
    constexpr int kMinWidth = 40;
    // y is the running row position, advanced inside the calls that start a new row. Controls that
    // only read y share the row of the one before: the seat box moves y from 32 to 56, and its
    // minute field sits at 55. Reordering these calls shifts everything below.
    int y = 10;
    AddLabel(IDC_STATUS_HEAD, ConfigText("CONFIG_STATUS"), QRect(kLeft, y, 380, 18))->m_nFontSize = 9;
    AddCheck(IDC_FULLSCREEN, "CONFIG_PREJEN", QRect(kIndent, y += kRowHeight, 370, 20));
    AddCheck(IDC_SEAT, "CONFIG_EMPTY_AWAY", QRect(kIndent, y += kRowHeight + 2, kBoxWidth, 20));
    AddEdit(IDC_SEATMIN, QRect(kMinX, y - 1, kMinWidth, kRowHeight));
    AddLabel(IDC_SEATMIN_LABEL, ConfigText("CONFIG_MIN"), QRect(kMinX + kMinWidth + 4, y + 2, 60, 18));
    AddCheck(IDC_LOCK, "CONFIG_PER_LOCK", QRect(kIndent, y += kRowHeight + 2, kBoxWidth, 20));
    AddEdit(IDC_LOCKMIN, QRect(kMinX, y - 1, kMinWidth, kRowHeight));
    AddLabel(IDC_LOCKMIN_LABEL, ConfigText("CONFIG_MIN"), QRect(kMinX + kMinWidth + 4, y + 2, 60, 18));
    // Hidden and placed on the lock row without advancing y, so it takes no space.
    AddCheck(IDC_LOGOFF, "CONFIG_LOGOFFTIME", QRect(kIndent, y, kBoxWidth, 20))->hide();
    AddLabel(IDC_IDLE_NOTE, ConfigText("CONFIG_IDLE_UNAVAILABLE"), QRect(kIndent, y += kRowHeight, 370, kNoteHeight))
        ->hide();
    y += kNoteHeight + 8;
    AddLabel(IDC_TALK_HEAD, ConfigText("CONFIG_TALKWINDOW"), QRect(kLeft, y, 200, 18))->m_nFontSize = 9;
    AddCheck(IDC_TALKPOPUP, "CONFIG_POPUP", QRect(kIndent, y += kRowHeight, 370, 20));
    AddCheck(IDC_TALKUSERCOPY, "TALKUSERCOPY", QRect(kIndent, y += kRowHeight, 370, 20));
    AddCheck(IDC_LIVEPOPUP, "LIVECHAT_POPUP", QRect(kIndent, y += kRowHeight, 250, 20));
    AddButton(IDC_AUTOTEXT, ConfigText("AUTOTEXTSET"), QRect(280, y - 2, 110, kRowHeight + 2));
    y += kRowHeight + 8;
    AddLabel(IDC_LIST_HEAD, ConfigText("MAIN_TAB_TALKLIST"), QRect(kLeft, y, 200, 18))->m_nFontSize = 9;
    AddCheck(IDC_LISTSORT, "LASTTALKROOMORDER", QRect(kIndent, y += kRowHeight, 370, 20));
    y += kRowHeight + 8;
    AddLabel(IDC_TABORDER_HEAD, QStringLiteral("탭메뉴 순서"), QRect(kLeft, y, 200, 18))->m_nFontSize = 9;
    // Not registered under an id, so GetDlgItem and HideItems cannot reach it; the page handles it
    // through this pointer.
    m_pTabList = new QListWidget(this);
    m_pTabList->setGeometry(kIndent, y += kRowHeight, 200, 74);
    AddButton(IDC_TABUP, QStringLiteral("∧"), QRect(kIndent + 206, y, 30, kRowHeight + 2));
    AddButton(IDC_TABDOWN, QStringLiteral("∨"), QRect(kIndent + 206, y + kRowHeight + 6, 30, kRowHeight + 2));
    AddLabel(IDC_NAME_LABEL1, QString(), QRect(0, 0, 1, 1))->hide();
    AddLabel(IDC_NAME_LABEL2, QString(), QRect(0, 0, 1, 1))->hide();
}

BOOL CDlgConfig_Person::OnInitDialog()
{
    const bool nickname = g_ServerInfo.m_bNickname == 1;
    // The cast is unchecked and relies on the constructor having registered a label under this id.
    static_cast<QLabel *>(GetDlgItem(IDC_NAME_LABEL1))
        ->setText(ConfigText(nickname ? "CONFIG_TALKNAMESETTING" : "CONFING_MYTALKNAME"));
    static_cast<QLabel *>(GetDlgItem(IDC_NAME_LABEL2))
        ->setText(ConfigText(nickname ? "CONFIG_TALKNAMEGROUPSHOW" : "CONFIG_TALKLOCALPHONENUMBER"));
    const bool hide = g_ServerInfo.m_bTabChat == 1;
    // A value other than -1 takes the choice away from the user: the controls vanish when
    // m_bTabChat is 1 and are greyed otherwise. The lock and logoff times below follow the same
    // pattern.
    if (g_ServerInfo.m_nIdleTime != -1) {
        if (hide)
            HideItems({IDC_SEAT, IDC_SEATMIN, IDC_SEATMIN_LABEL});
        else
            DisableItems({IDC_SEAT, IDC_SEATMIN});
    }
    if (g_ServerInfo.m_nLockTime != -1) {
        if (hide)
            HideItems({IDC_LOCK, IDC_LOCKMIN, IDC_LOCKMIN_LABEL});
        else
            DisableItems({IDC_LOCK, IDC_LOCKMIN});
    }
    if (g_ServerInfo.m_nLogoffTime != -1) {
        if (hide)
            HideItems({IDC_LOGOFF});
        else
            DisableItems({IDC_LOGOFF});
    }
    // The switches stay: the settings travel with the user to other desktops.
    GetDlgItem(IDC_IDLE_NOTE)->setVisible(GetIdleSource().GetAvailability() == CIdleSource::kIdleUnavailable);
    // Only the display goes: the list is still filled and read back, so the stored order survives
    // a save.
    if (g_ServerInfo.m_bFavTab == 0) {
        HideItems({IDC_TABORDER_HEAD, IDC_TABUP, IDC_TABDOWN});
        m_pTabList->hide();
    }
    // Created here and not in the constructor, so this must have run before the quick-text button
    // is used.
    m_pAutoText = new CDlgAutoText(this);
    m_pAutoText->m_ptClick = QPoint(0, 0);
    m_pAutoText->OnInitDialog();
    m_pAutoText->setGeometry(0, 0, CDlgAutoText::kWidth, CDlgAutoText::kHeight);
    m_pAutoText->hide();
    return TRUE;
}

void CDlgConfig_Person::LoadSettings()
{
    const CMainSetting &s = g_MainData.m_Setting;
    SetCheck(IDC_TALKPOPUP, s.m_bTalkPopup);
    SetCheck(IDC_TALKUSERCOPY, s.m_bTalkUserCopy);
    SetCheck(IDC_LISTSORT, s.m_bFirstTalkListSort);
    SetCheck(IDC_LIVEPOPUP, s.m_bTalkLivePopup);
    SetCheck(IDC_SEAT, s.m_bSeatCheck);
    Edit(IDC_SEATMIN)->setText(QString::number(s.m_nSeatCheckMin));
    SetCheck(IDC_FULLSCREEN, s.m_bFullScreenCheck);
    SetCheck(IDC_LOCK, s.m_bMessengerLockCheck);
    SetCheck(IDC_LOGOFF, s.m_bMessengerLogoff);
    Edit(IDC_LOCKMIN)->setText(QString::number(s.m_nMessengerLockMin));
    // Emptied first, so that loading again does not double the entries.
    m_pTabList->clear();
    for (const QString &name : s.m_arrTabMenu) {
        for (const CTabName &tab : kTabNames) {
            // Unknown names and a groupware tab that is not offered are skipped. As SaveSettings
            // works from the list, a stored order ORG, GROUPWARE, FAV is passed on as ORG, FAV
            // while the groupware view is off.
            if (name != QLatin1String(tab.name) || !IsTabOffered(name))
                continue;
            // The name rides with the entry: texts may repeat (missing keys).
            auto *item = new QListWidgetItem(ConfigText(tab.langKey), m_pTabList);
            item->setData(kTabNameRole, name);
            break;
        }
    }
}

void CDlgConfig_Person::SaveSettings()
{
    CMainSetting &s = g_MainData.m_Setting;
    // Only a state of exactly 1 counts as ticked; anything else is stored as 0.
    s.m_bTalkPopup = BYTE(GetCheck(IDC_TALKPOPUP) == 1);
    s.m_bTalkUserCopy = BYTE(GetCheck(IDC_TALKUSERCOPY) == 1);
    s.m_bFirstTalkListSort = BYTE(GetCheck(IDC_LISTSORT) == 1);
    s.m_bSeatCheck = BYTE(GetCheck(IDC_SEAT) == 1);
    s.m_nSeatCheckMin = StrToInt(Edit(IDC_SEATMIN)->text());
    s.m_bFullScreenCheck = BYTE(GetCheck(IDC_FULLSCREEN) == 1);
    s.m_bMessengerLockCheck = BYTE(GetCheck(IDC_LOCK) == 1);
    s.m_bMessengerLogoff = BYTE(GetCheck(IDC_LOGOFF) == 1);
    s.m_bTalkLivePopup = BYTE(GetCheck(IDC_LIVEPOPUP) == 1);
    s.m_nMessengerLockMin = StrToInt(Edit(IDC_LOCKMIN)->text());
    s.m_arrTabMenu.clear();
    for (int row = 0; row < m_pTabList->count(); ++row) {
        const QString name = m_pTabList->item(row)->data(kTabNameRole).toString();
        // Asked again on saving, as the groupware view may have changed since the list was filled.
        if (IsTabOffered(name))
            s.AddTabMenu(name);
    }
}

void CDlgConfig_Person::ApplySettings(const CMainSetting &onOpen)
{
    const BYTE sort = g_MainData.m_Setting.m_bFirstTalkListSort;
    // The list is rebuilt only if the sort option differs from its value when the window opened.
    if (sort == onOpen.m_bFirstTalkListSort)
        return;
    // The cast gives null when there is no talk list or it is of another type, and nothing is
    // rebuilt.
    if (auto *talkList = dynamic_cast<COM_CONTROL::CListTalkBox *>(g_MainData.m_pTalkList))
        talkList->Rebuild(sort);
}

void CDlgConfig_Person::OnTabUp()
{
    const int row = m_pTabList->currentRow();
    // Without a current item the row is -1, which stops here before currentItem is used. An item
    // can also be current without being selected, and that does not move.
    if (row <= 0 || !m_pTabList->currentItem()->isSelected())
        return;
    // takeItem hands the entry over undeleted with its stored name, and insertItem gives it back
    // to the list. With A, B, C and row 2, taking C leaves A, B, and inserting at 1 gives A, C, B.
    m_pTabList->insertItem(row - 1, m_pTabList->takeItem(row));
    // Clears the current row, so each further move needs a new pick.
    m_pTabList->setCurrentRow(-1);
}

void CDlgConfig_Person::OnTabDown()
{
    const int row = m_pTabList->currentRow();
    if (row < 0 || row + 1 >= m_pTabList->count() || !m_pTabList->currentItem()->isSelected())
        return;
    // The target index counts in the list already shortened by takeItem: with A, B, C and row 0,
    // B, C remain and inserting at 1 gives B, A, C.
    m_pTabList->insertItem(row + 1, m_pTabList->takeItem(row));
    m_pTabList->setCurrentRow(-1);
}

void CDlgConfig_Person::OnQuickTextButton()
{
    // Taken at the click, since the editor opens 250 ms later and the pointer may have moved by
    // then; OnTimer both places the editor by this point and compares the cursor with it.
    m_pAutoText->m_ptClick = QCursor::pos();
    m_pAutoText->m_nTimer = m_pAutoText->SetTimer(CDlgAutoText::kTimerShow, CDlgAutoText::kShowDelayMs);
}

void CDlgConfig_Person::OnCommand(int nID)
{
    switch (nID) {
    case IDC_AUTOTEXT:
        OnQuickTextButton();
        break;
    case IDC_TABUP:
        OnTabUp();
        break;
    case IDC_TABDOWN:
        OnTabDown();
        break;
    // Check boxes need no reaction here; SaveSettings reads their state when it runs.
    default:
        break;
    }
}

} // namespace DLG_UI
