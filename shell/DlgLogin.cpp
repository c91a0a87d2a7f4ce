#include "shell/DlgLogin.h"

#include "controls/BmpButton.h"
#include "controls/DlgMessageBox.h"
#include "controls/OutsideText.h"
#include "controls/SkinImage.h"
#include "controls/VEdit.h"
#include "core/MainData.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "shell/QuillonDlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace DLG_UI {

using COM_CONTROL::CGetResourcePath;

namespace {

constexpr UINT kFrameIntervalMs = 50;     // animation frame period
constexpr UINT kAnimationLengthMs = 1000; // each start shows the animation this long
constexpr int kEditWidth = 241;
constexpr int kEditHeight = 36;
constexpr int kServerY = 230;
constexpr int kIdY = 265;
constexpr int kPasswordY = 300;
constexpr int kButtonY = 339;
constexpr int kButtonWidth = 241;
constexpr int kButtonHeight = 40;
constexpr int kCheckDx = -10; // check box right of the edits' right edge
constexpr int kCheckY = 385;
constexpr int kLabelDx = -90;
constexpr int kLabelY = 390;
constexpr int kLabelWidth = 78;
constexpr int kLabelHeight = 16;
constexpr int kEditMarginLeft = 10;
constexpr int kEditMarginRight = 2;
// The logo and the animation's frames are drawn from their files one for one
// into the rectangles below, so they are read at their own pixel size.
constexpr qreal kArtPixelRatio = 1.0;
constexpr int kLogoDx = -117;
constexpr int kLogoY = 120;
constexpr int kLogoWidth = 235;
constexpr int kLogoHeight = 82;
constexpr int kFrameDx = 126;
constexpr int kFrameY = 344;
constexpr int kFrameSize = 20;
constexpr int kImageLoginView = 10; // skin folder "login_view"
const QColor kBackground(192, 216, 234);
const QColor kCheckBackground(0x9B, 0x9B, 0x9B);
constexpr int kLoginButtonId = 1016;
constexpr char kButtonNormal[] = "login button.png";
constexpr char kButtonHover[] = "login button(in).png";
constexpr char kButtonPressed[] = "login button(put).png";

} // namespace

CDlgLogin::CDlgLogin(CQuillonDlg *pOwner)
    : QWidget(pOwner ? pOwner->ClientArea() : nullptr), platform::MessageTarget(this), m_pOwner(pOwner)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);

    m_pServer = MakeEdit(1002, "INPUTDOMAIN");
    // The server box takes the focus on a first start, where its cue gives
    // way: the hint says what goes in it and in which form.
    m_pServer->SetFocusHint(g_MainData.GetLangText(QStringLiteral("INPUTDOMAIN_HINT")));
    m_pId = MakeEdit(1000, "INPUTID");
    m_pPassword = MakeEdit(1001, "INPUTPASSWORD");
    m_pPassword->setEchoMode(QLineEdit::Password);
    setTabOrder(m_pServer, m_pId);
    setTabOrder(m_pId, m_pPassword);

    // The pictures carry the caption: the button has none of its own.
    m_pLoginButton = new COM_CONTROL::CBmpButton(this, kLoginButtonId);
    m_pLoginButton->setObjectName(QString::number(kLoginButtonId));
    m_pLoginButton->setFixedSize(kButtonWidth, kButtonHeight);
    const CGetResourcePath paths;
    m_pLoginButton->SetImages(paths.GetImagePath(kImageLoginView, QLatin1String(kButtonNormal)),
                              paths.GetImagePath(kImageLoginView, QLatin1String(kButtonHover)),
                              paths.GetImagePath(kImageLoginView, QLatin1String(kButtonPressed)), QString());
    m_pLoginButton->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    connect(m_pLoginButton, &QAbstractButton::clicked, this, &CDlgLogin::OnLogin);

    const QString checkStyle = QStringLiteral("color: white; background-color: %1;").arg(kCheckBackground.name());
    m_pAutoLogin = new QCheckBox(this);
    m_pAutoLogin->setObjectName(QStringLiteral("1014"));
    m_pAutoLogin->setStyleSheet(checkStyle);
    m_pAutoLoginLabel = new QLabel(this);
    m_pAutoLoginLabel->setObjectName(QStringLiteral("1015"));
    m_pAutoLoginLabel->setStyleSheet(checkStyle);
    m_pAutoLoginLabel->resize(kLabelWidth, kLabelHeight);
    m_pAutoLoginLabel->installEventFilter(this);
}

CVEdit *CDlgLogin::MakeEdit(int id, const char *cueKey)
{
    auto *edit = new CVEdit(this);
    edit->setObjectName(QString::number(id));
    edit->resize(kEditWidth, kEditHeight);
    QFont font; // the system's default face
    font.setPointSize(kEditPoints);
    edit->setFont(font);
    edit->SetMargins(kEditMarginLeft, kEditMarginRight);
    edit->SetCueText(g_MainData.GetLangText(QString::fromLatin1(cueKey)));
    edit->installEventFilter(this);
    return edit;
}

void CDlgLogin::OnInitDialog()
{
    const CMainSetting &setting = g_MainData.m_Setting;
    g_MainData.m_strDomain = setting.m_strDomain;
    m_pId->setText(setting.m_strId);
    m_pPassword->setText(setting.m_bAutoLogin == 1 ? setting.m_strPass : QString());
    m_pServer->setText(setting.m_strDomain);
    m_pAutoLoginLabel->setText(g_MainData.GetLangText(QStringLiteral("AUTOLOGIN")));
    m_pAutoLogin->setChecked(setting.m_bAutoLogin == 1);
    Relayout();
    // No frame is left from before; an automatic login then runs its animation
    // from the start of its fetch, while the window is already up.
    StopLoadingAnimation();
    // The saved password may still be on its way from the keyring.
    g_MainData.m_Setting.WhenSecretsReady(this, [this] { OnSavedPassword(); });
}

void CDlgLogin::OnSavedPassword()
{
    const CMainSetting &setting = g_MainData.m_Setting;
    if (setting.m_bAutoLogin != 1)
        return;
    // What the user typed meanwhile stays.
    if (m_pPassword->text().isEmpty())
        m_pPassword->setText(setting.m_strPass);
    OnLogin();
}

void CDlgLogin::BeginFetch(ServerInfoDone done)
{
    m_bFetching = true;
    StartLoadingAnimation();
    const CMainSetting &setting = g_MainData.m_Setting;
    const bool needsProxyPassword =
        setting.m_bProxy == 1 && !setting.m_strProxyUser.isEmpty() && setting.m_strProxyUserPass.isEmpty();
    auto fetch = [this, done] {
        g_ServerInfo.GetServerInfoAsync(this, [this, done](BOOL fetched) { (this->*done)(fetched); });
    };
    // Through a proxy that wants a password, the fetch waits for the keyring's.
    if (needsProxyPassword)
        g_MainData.m_Setting.WhenSecretsReady(this, fetch);
    else
        fetch();
}

void CDlgLogin::ShowFetchFailure()
{
    // A name that resolved but where nobody answers is not a wrong address.
    const char *key = g_ServerInfo.m_bUnreachable ? "IDS_FAULT_CONNECT" : "IDS_FAULT_DOMAIN";
    CQuillonDlg::MessageBox(g_MainData.GetLangText(QLatin1String(key)), QStringLiteral("Connect"));
}

void CDlgLogin::FetchServerInfo()
{
    if (m_bFetching || g_MainData.m_strDomain.isEmpty())
        return;
    m_bStartUpFetch = true;
    BeginFetch(&CDlgLogin::OnStartUpServerInfo);
}

void CDlgLogin::OnStartUpServerInfo(BOOL fetched)
{
    m_bFetching = false;
    m_bStartUpFetch = false;
    StopLoadingAnimation();
    g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;
    if (m_pOwner) {
        m_pOwner->setWindowTitle(COM_CONTROL::OutsideTitleText(g_ServerInfo.m_strTitle));
        m_pOwner->SetSsl(g_ServerInfo.m_bSsl != 0);
    }
    if (m_bLoginQueued) {
        // The login fetches the description again and reports its own failure.
        m_bLoginQueued = false;
        OnLogin();
        return;
    }
    if (!fetched)
        ShowFetchFailure();
}

void CDlgLogin::OnLogin()
{
    // One login at a time: Enter pressed again while the description is
    // fetched changes nothing. A login asked for during the start-up fetch
    // waits for it, so that an older answer cannot land after the login's.
    if (m_bFetching) {
        if (m_bStartUpFetch)
            m_bLoginQueued = true;
        return;
    }
    CMainSetting &setting = g_MainData.m_Setting;
    g_MainData.m_strUserId = m_pId->text();
    g_MainData.m_strPassword = m_pPassword->text();
    g_MainData.m_strDomain = m_pServer->text().trimmed();
    setting.m_strDomain = g_MainData.m_strDomain;
    setting.m_strId = g_MainData.m_strUserId;

    // The page is fetched on a worker thread; the window stays responsive and
    // the login goes on here when the result is posted back.
    BeginFetch(&CDlgLogin::OnServerInfoReady);
}

void CDlgLogin::OnServerInfoReady(BOOL fetched)
{
    m_bFetching = false;
    CMainSetting &setting = g_MainData.m_Setting;
    g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;
    // The login window's own rule: a description that cannot be had is reported
    // and the login goes on with the description's defaults.
    if (!g_MainData.m_strDomain.isEmpty() && !fetched) {
        StopLoadingAnimation();
        ShowFetchFailure();
    }
    setting.m_strDomain = g_MainData.m_strDomain;
    setting.m_strId = g_MainData.m_strUserId;
    if (setting.m_bAutoLogin == 1)
        setting.m_strPass = g_MainData.m_strPassword;

    StartLoadingAnimation();
    if (m_pOwner) {
        m_pOwner->SetSsl(g_ServerInfo.m_bSsl != 0);
        m_pOwner->LoginProc(0);
    }

    if (m_pAutoLogin->isChecked()) {
        setting.m_bAutoLogin = 1;
        setting.m_strId = g_MainData.m_strUserId;
        setting.m_strPass = g_MainData.m_strPassword;
    } else {
        // A password the user no longer wants kept is not left behind.
        setting.m_bAutoLogin = 0;
        setting.m_strPass.clear();
    }
    setting.Save();
}

void CDlgLogin::StartLoadingAnimation()
{
    m_nFrame = 0;
    SetTimer(kTimerFrame, kFrameIntervalMs);
    SetTimer(kTimerStop, kAnimationLengthMs);
    update();
}

void CDlgLogin::StopLoadingAnimation()
{
    KillTimer(kTimerStop);
    KillTimer(kTimerFrame);
    m_nFrame = kFrameStopped;
    update();
}

void CDlgLogin::ResetForLogin()
{
    m_pAutoLoginLabel->setText(g_MainData.GetLangText(QStringLiteral("AUTOLOGIN")));
    m_pPassword->clear();
    show();
    m_pPassword->setFocus();
}

void CDlgLogin::OnTimer(UINT_PTR id)
{
    if (id == kTimerFrame) {
        KillTimer(kTimerFrame);
        update(width() / 2 + kFrameDx, kFrameY, width(), kFrameSize);
        if (++m_nFrame >= kFrameCount)
            m_nFrame = 0;
        SetTimer(kTimerFrame, kFrameIntervalMs);
    } else if (id == kTimerStop) {
        // A fetch keeps the animation going until its answer is in.
        if (m_bFetching)
            SetTimer(kTimerStop, kAnimationLengthMs);
        else
            StopLoadingAnimation();
    }
}

void CDlgLogin::Relayout()
{
    const int w = width();
    const int e = m_pId->width();
    const int x = w / 2 - e / 2;
    m_pServer->move(x, kServerY);
    m_pId->move(x, kIdY);
    m_pPassword->move(x, kPasswordY);
    m_pLoginButton->move(x, kButtonY);
    m_pAutoLogin->move(x + e + kCheckDx, kCheckY);
    m_pAutoLoginLabel->move(x + e + kLabelDx, kLabelY);
}

void CDlgLogin::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void CDlgLogin::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const CGetResourcePath paths;
    const int w = width();
    const QPixmap logo =
        COM_CONTROL::LoadSkinPixmap(paths.GetImagePath(kImageLoginView, QStringLiteral("rogo.png")), kArtPixelRatio);
    if (!logo.isNull())
        painter.drawPixmap(QRect(w / 2 + kLogoDx, kLogoY, kLogoWidth, kLogoHeight), logo);
    if (m_nFrame >= 0 && m_nFrame < kFrameCount) {
        const QPixmap frame = COM_CONTROL::LoadSkinPixmap(
            paths.GetImagePath(kControlCategory, QStringLiteral("load-%1.png").arg(m_nFrame + 1)), kArtPixelRatio);
        if (!frame.isNull())
            painter.drawPixmap(QRect(w / 2 + kFrameDx, kFrameY, kFrameSize, kFrameSize), frame);
    }
}

void CDlgLogin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A held key logs in once, not at every repeat of it.
        if (!event->isAutoRepeat())
            OnLogin();
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return; // the window never closes by keys
    QWidget::keyPressEvent(event);
}

bool CDlgLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!keyEvent->isAutoRepeat())
                OnLogin();
            return true;
        }
        if (key == Qt::Key_Escape)
            return true;
    }
    if (watched == m_pAutoLoginLabel && event->type() == QEvent::MouseButtonRelease) {
        m_pAutoLogin->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace DLG_UI
