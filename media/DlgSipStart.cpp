/*
 * Runs the window of one call from the softphone's start to the window's own deletion. Softphone
 * events arrive as posted messages in OnMessage and are sorted into account, call and media
 * handlers; registration sends the first request to the peer, an incoming call makes the callee's
 * window ring, and connected media stops the ringing and starts the clock. Ringing, the no-answer
 * limit, the clock and the delayed release are all timers handled in OnTimer. Ending a call takes
 * two steps: CloseCall hides the window and arms a timer, then Release closes the softphone and
 * schedules the deletion. The creator must fill role, keys and video flag before OnInitDialog,
 * which reads role and video.
 */
#include "media/DlgSipStart.h"

#include "controls/BitmapDC.h"
#include "controls/ControlNotify.h"
#include "controls/DlgMessageBox.h"
#include "controls/OutsideText.h"
#include "controls/TextTrim.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "platform/ChatSound.h"
#include "protocol/XmlWork.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QtEndian>

namespace DLG_UI {

namespace {

constexpr int kVoiceNotiCategory = 17;     // skin folder "voice_noti"
constexpr int kWindowSize = 300;           // the shown window, square
constexpr UINT kRingIntervalMs = 1500;     // from the end of one ring to the next
constexpr UINT kDefaultRingSoundMs = 1000; // a ring file whose length cannot be read
// A data chunk whose header starts beyond these bytes is not found, and the default length is
// used.
constexpr qint64 kWavHeadBytes = 4096;     // where a WAV file's format and data chunks are looked for
constexpr UINT kReleaseDelayMs = 1000;     // hidden to released
constexpr UINT kClockTickMs = 1000;
constexpr UINT kNoAnswerMs = 25000;      // ringing without a connection
// Integer arithmetic: 46 * 3 / 2 gives 69 pixels, and the height below, 20 * 13 / 8, gives 32.
constexpr int kButtonWidth = 46 * 3 / 2; // template's 46 x 20 dialog units
constexpr int kButtonHeight = 20 * 13 / 8;
constexpr int kButtonTop = 230;
// Used when hang-up is the one button shown: for the caller from the start, for the callee after
// answering.
constexpr int kSingleButtonLeft = 100;
constexpr int kAnswerLeft = 40;
constexpr int kHangUpLeft = 170;
const QRect kPhotoRect(90, 50, 106, 168);

// How long a PCM WAV file plays, from its byte rate and data size; the
// default for a file that cannot be read.
UINT RingSoundMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kDefaultRingSoundMs;
    const QByteArray head = file.read(kWavHeadBytes);
    if (!head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return kDefaultRingSoundMs;
    quint32 byteRate = 0;
    quint32 dataBytes = 0;
    // Chunks start after the 12 bytes of RIFF, size and WAVE. Each has a 4-byte id and a 4-byte
    // little-endian size, so at least 8 bytes must be left to read a header.
    for (qsizetype at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + at + 4);
        // The byte rate lies 8 bytes into the format chunk's content, thus 16 from the chunk's
        // start, and needs 20 bytes to be present.
        if (id == "fmt " && at + 20 <= head.size())
            byteRate = qFromLittleEndian<quint32>(head.constData() + at + 16);
        if (id == "data") {
            dataBytes = size;
            break;
        }
        // Chunks are padded to an even length that their size field leaves out: a size of 25 moves
        // on by 8 + 25 + 1 = 34 bytes.
        at += 8 + qsizetype(size) + (size & 1);
    }
    // Also keeps the division below from dividing by zero when no format chunk came before the
    // data.
    if (byteRate == 0 || dataBytes == 0)
        return kDefaultRingSoundMs;
    // 176400 data bytes at 88200 bytes a second give 2000 ms. The product is taken in 64 bits
    // because a size above about 4.2 million bytes times 1000 would overflow 32.
    return UINT(quint64(dataBytes) * 1000 / byteRate);
}
constexpr int kTitleHeight = 50;
constexpr int kClockTop = 15;
constexpr int kTextPoints = 9;

// Names of the invitation states for the trace.
constexpr const char *kCallStateNames[] = {"INV_STATE_NULL",        "INV_STATE_CALLING",    "INV_STATE_INCOMING",
                                           "INV_STATE_EARLY",       "INV_STATE_CONNECTING", "INV_STATE_CONFIRMED",
                                           "INV_STATE_DISCONNECTED"};

QString SkinPath(const QString &name)
{
    return COM_CONTROL::CGetResourcePath().GetImagePath(kVoiceNotiCategory, name);
}

// Leaves the button hidden; PlaceButton shows it once the role has decided its position.
void DressButton(COM_CONTROL::CBmpButton &button, const QString &normal, const QString &active)
{
    button.SetImages(SkinPath(normal), SkinPath(active), SkinPath(active), QString());
    button.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    button.hide();
}

void PlaceButton(COM_CONTROL::CBmpButton &button, int left)
{
    button.setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    button.show();
}

QFont TextFont()
{
    QFont font(g_MainData.m_strFontFace.isEmpty() ? g_MainData.m_fontDefault.family() : g_MainData.m_strFontFace);
    font.setPointSize(kTextPoints);
    font.setBold(true);
    return font;
}

} // namespace

// The window is registered here, before its creator has filled in the keys and the role.
CDlgSipStart::CDlgSipStart(QWidget *parent)
    : QDialog(parent), platform::MessageTarget(this), m_btnAnswer(this, IDC_ANSWER), m_btnHangUp(this, IDC_HANGUP)
{
    m_btnAnswer.hide();
    m_btnHangUp.hide();
    RegisterCallWindow(this);
}

CDlgSipStart::~CDlgSipStart()
{
    // Also done in Release; this one covers a window deleted without passing through it, such as
    // after a failed OnInitDialog.
    UnregisterCallWindow(this);
    if (m_bRinging)
        GetChatSound()->Stop();
    // A window destroyed with the program still ends the call it holds.
    if (m_pPhone)
        m_pPhone->Q_Phone_Close();
}

BOOL CDlgSipStart::OnInitDialog()
{
    // Nothing else is set up before this succeeds, so on FALSE the creator can simply delete the
    // window.
    m_pPhone = platform::CreateSoftPhone();
    if (!m_pPhone)
        return FALSE;
    const USERINFO &me = g_MainData.m_MyInfo;
    const CMainSetting &setting = g_MainData.m_Setting;
    // The window is handed over as the softphone's target before the account is set up, so that
    // the registration result has somewhere to go.
    m_pPhone->Q_Phone_Start(this);
    m_pPhone->SetServerInfo(g_ServerInfo.m_strSipIp + u':' + g_ServerInfo.m_strSipPort, g_ServerInfo.m_strSipPort,
                            me.m_strSip, me.m_strSipPassword);
    m_pPhone->Q_Phone_Account();
    m_pPhone->SetDeviceInfo(setting.m_strAudioOutput, setting.m_strAudioInput);
    if (m_bVideo)
        m_pPhone->SetDeviceVideoInfo(setting.m_strVideoName);

    setWindowTitle(g_MainData.GetLangText(m_bVideo ? QStringLiteral("FACETALK") : QStringLiteral("VOICETALK")));
    const QString folder = COM_CONTROL::CGetResourcePath().GetAppFolder();
    m_strRingOut = folder + QStringLiteral("ringout.wav");
    m_strRingIn = folder + QStringLiteral("ringin.wav");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(kWindowSize, kWindowSize);
    DressButton(m_btnAnswer, QStringLiteral("open-out.png"), QStringLiteral("open-in.png"));
    DressButton(m_btnHangUp, QStringLiteral("close-out.png"), QStringLiteral("close-in.png"));
    if (m_nRole == kCallRoleCaller) {
        PlaceButton(m_btnHangUp, kSingleButtonLeft);
        // The first ring-back sounds 1500 ms after the window opens; OnTimer then sets the later
        // pauses itself.
        SetTimer(TIMER_RING_OUT, kRingIntervalMs);
        show();
    } else {
        // Nothing of the callee's window is seen before the call rings.
        PlaceButton(m_btnAnswer, kAnswerLeft);
        PlaceButton(m_btnHangUp, kHangUpLeft);
    }
    return TRUE;
}

// The other party's key: the caller looks at the receiver, the callee at the sender. Title and
// picture both depend on it.
QString CDlgSipStart::PeerKey() const
{
    return m_nRole == kCallRoleCaller ? m_strToKey : m_strFromKey;
}

void CDlgSipStart::SendAlarm(const QString &xml)
{
    GetMessengerConnection()->SendXml(xml);
}

LRESULT CDlgSipStart::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case platform::UWM_PHONE_ACCOUNT_STATE:
        OnPhoneAccountState(int(wParam), int(lParam));
        return 0;
    case platform::UWM_PHONE_MEDIA_STATE:
        OnPhoneMediaState(int(wParam));
        return 0;
    case platform::UWM_PHONE_CALL_STATE:
        OnPhoneCallState(int(wParam));
        return 0;
    case COM_CONTROL::WM_COMMAND:
        if (COM_CONTROL::LOWORD(wParam) == IDC_ANSWER)
            OnAnswer();
        else if (COM_CONTROL::LOWORD(wParam) == IDC_HANGUP)
            OnHangUp();
        return 0;
    default:
        return MessageTarget::OnMessage(msg, wParam, lParam);
    }
}

// Registration is what starts the exchange with the peer: the caller sends its invitation, the
// callee reports that it is ready. Refused or unavailable accounts end in CloseCall.
void CDlgSipStart::OnPhoneAccountState(int kind, int status)
{
    if (kind != platform::kPhoneAccountKind)
        return;
    if (status == platform::kPhoneRegistered) {
        // A softphone may report its registration more than once; the peer must get the request a
        // single time.
        if (m_bSent)
            return;
        CXmlWork xml;
        if (m_nRole == kCallRoleCaller)
            SendAlarm(
                xml.BuildAlarmSip(m_strFromKey, m_strToKey, m_bVideo ? QStringLiteral("1") : QStringLiteral("0")));
        else
            SendAlarm(xml.BuildAlarmSipResult(m_strSipKey, QStringLiteral("1"), m_strFromKey, m_strToKey));
        m_bSent = 1;
    } else if (status == platform::kPhoneForbidden || status == platform::kPhoneUnauthorized) {
        ShowMessageBox(QLatin1String(status == platform::kPhoneForbidden ? "PBX FORBIDDEN" : "PBX UNAUTHORIZED"),
                       windowTitle(), CDlgMessageBox::MB_OK, this);
        CloseCall();
    } else if (status == platform::kPhoneNotAvailable) {
        // The SIP stack could not be loaded. The caller is told as when there is no
        // softphone at all; a callee's window was never seen, and the caller's side
        // times out as for a client without calls.
        if (m_nRole == kCallRoleCaller)
            ShowMessageBox(g_MainData.GetLangText(QStringLiteral("SIP_NOTAVAILABLE")), windowTitle(),
                           CDlgMessageBox::MB_OK, this);
        CloseCall();
    }
}

void CDlgSipStart::OnPhoneCallState(int state)
{
    DebugTrace(QStringLiteral("INV_STATE_NULL111111"));
    // The range check guards the name table, which has seven entries, 0 to 6.
    if (state >= 0 && state < int(std::size(kCallStateNames)))
        DebugTrace(QLatin1String(kCallStateNames[state]));
    // Other states are traced only. The callee's window first becomes visible here, and its
    // no-answer limit starts with the ringing.
    if (state != platform::kPhoneCallIncoming || m_nRole != kCallRoleCallee || !m_pPhone)
        return;
    show();
    raise();
    SetTimer(TIMER_RING_IN, kRingIntervalMs);
    SetTimer(TIMER_NO_ANSWER, kNoAnswerMs);
}

void CDlgSipStart::OnPhoneMediaState(int state)
{
    if (state == platform::kPhoneMediaConnected) {
        StopRing();
        // Without this the no-answer timer would release the window in the middle of a running
        // call.
        KillTimer(TIMER_NO_ANSWER);
        m_bConnected = 1;
        update();
        SetTimer(TIMER_CLOCK, kClockTickMs);
    } else if (state == platform::kPhoneMediaEnded) {
        if (m_bConnected && m_pPhone)
            m_pPhone->Q_Phone_Decline();
        CloseCall();
    }
}

void CDlgSipStart::StartCall()
{
    const CMainSetting &setting = g_MainData.m_Setting;
    if (!m_pPhone)
        return;
    // The devices were set in OnInitDialog already; setting them again picks up a choice changed
    // since then.
    m_pPhone->SetDeviceInfo(setting.m_strAudioOutput, setting.m_strAudioInput);
    if (m_bVideo)
        m_pPhone->SetDeviceVideoInfo(setting.m_strVideoName);
    const TreeCtrlItem *peer = g_MainData.FindUserItem(m_strToKey);
    const QString number = peer ? peer->m_UserInfo.m_strSip : QString();
    if (m_bVideo)
        m_pPhone->Q_Phone_Call(number, 1);
    else
        m_pPhone->Q_Phone_Call(number);
    // The caller's limit counts from dialling, not from the opening of the window.
    SetTimer(TIMER_NO_ANSWER, kNoAnswerMs);
}

// Only hides the window and arms the release; the softphone stays alive for another 1000 ms, until
// OnTimer calls Release.
void CDlgSipStart::CloseCall()
{
    hide();
    SetTimer(TIMER_RELEASE, kReleaseDelayMs);
    StopRing();
}

void CDlgSipStart::StopRing()
{
    KillTimer(TIMER_RING_OUT);
    KillTimer(TIMER_RING_IN);
    // A ring still sounding ends with the ringing.
    if (m_bRinging)
        GetChatSound()->Stop();
    m_bRinging = false;
}

// The no-answer timer is left running: if media does not connect within what remains of its 25
// seconds, the window is still released.
void CDlgSipStart::OnAnswer()
{
    StopRing();
    KillTimer(TIMER_RELEASE);
    PlaceButton(m_btnHangUp, kSingleButtonLeft);
    m_btnAnswer.hide();
    // The callee's clock starts on answering, the caller's when media connects.
    SetTimer(TIMER_CLOCK, kClockTickMs);
    SendAlarm(CXmlWork().BuildAlarmSipAnswer(m_strSipKey, m_strFromKey, m_strToKey));
    if (!m_pPhone)
        return;
    if (m_bVideo)
        m_pPhone->Q_Phone_Answer(1);
    else
        m_pPhone->Q_Phone_Answer();
}

void CDlgSipStart::OnHangUp()
{
    CXmlWork xml;
    // The peer is told apart two cases: a close for a call that was connected, a hang-up for one
    // that was not, which includes a callee turning the call down.
    if (m_bConnected) {
        if (m_pPhone)
            m_pPhone->Q_Phone_Decline();
        SendAlarm(xml.BuildAlarmSipClose(m_strSipKey, m_strFromKey, m_strToKey));
    } else {
        SendAlarm(xml.BuildAlarmSipHangup(m_strSipKey, m_strFromKey, m_strToKey));
    }
    CloseCall();
}

void CDlgSipStart::reject()
{
    // Esc or the caption's close button end the call like the hang-up button,
    // so that no call goes on without a window.
    OnHangUp();
}

void CDlgSipStart::OnTimer(UINT_PTR id)
{
    switch (id) {
    case TIMER_RING_OUT:
    case TIMER_RING_IN:
        // Each ring timer is used as a single shot and set again below, since the wait depends on
        // the length of the sound.
        KillTimer(id);
        {
            const QString &ring = id == TIMER_RING_OUT ? m_strRingOut : m_strRingIn;
            GetChatSound()->PlayFile(ring);
            m_bRinging = true;
            // The sound plays on while the window goes on: the next ring comes the
            // pause after this one ends, not the pause after it starts.
            SetTimer(id, RingSoundMs(ring) + kRingIntervalMs);
            break;
        }
    case TIMER_RELEASE:
    case TIMER_NO_ANSWER:
        // Both timers end in the same release; when the no-answer limit runs out, no request is
        // sent to the peer from here.
        KillTimer(id);
        Release();
        break;
    case TIMER_CLOCK:
        ++m_nCallSeconds;
        update();
        break;
    default:
        break;
    }
}

void CDlgSipStart::Release()
{
    // An empty pointer marks a window already released, so a second timer firing before the
    // deletion does nothing.
    if (!m_pPhone)
        return;
    m_pPhone->Q_Phone_Close();
    // Emptied after closing, so that the destructor does not close the softphone again.
    m_pPhone.reset();
    StopRing();
    KillTimer(TIMER_CLOCK);
    KillTimer(TIMER_NO_ANSWER);
    // The call is over: no later answer may find this window.
    UnregisterCallWindow(this);
    hide();
    done(QDialog::Accepted);
    // Release runs inside the window's own timer handler, so the object must outlive this call and
    // is deleted from the event loop.
    deleteLater();
}

QString CDlgSipStart::TitleText() const
{
    const TreeCtrlItem *peer = g_MainData.FindUserItem(PeerKey());
    // The line shows no more of the name than a title keeps.
    const QString name = peer ? COM_CONTROL::OutsideTitleText(peer->m_UserInfo.m_strName) : QString();
    const bool caller = m_nRole == kCallRoleCaller;
    // Connection outranks the rest: once connected, caller and callee, voice and video show the
    // same text.
    const char *key = m_bConnected ? "VOICETALKING"
                      : m_bVideo   ? (caller ? "TOFACETALK" : "FROMFACETALK")
                                   : (caller ? "TOVOICETALK" : "FROMVOICETALK");
    const QString state = g_MainData.GetLangText(QLatin1String(key));
    // The texts carry no leading blank of their own.
    return name.isEmpty() || state.startsWith(u' ') ? name + state : name + u' ' + state;
}

QString CDlgSipStart::ClockText() const
{
    if (m_nCallSeconds <= 0)
        return QString();
    // 125 seconds give "( 2 : 05 )". Minutes are not carried into hours: 3600 seconds give "( 60 :
    // 00 )".
    return QStringLiteral("( %1 : %2 )").arg(m_nCallSeconds / 60).arg(m_nCallSeconds % 60, 2, 10, QLatin1Char('0'));
}

QImage CDlgSipStart::PeerPicture() const
{
    TreeCtrlItem *peer = g_MainData.FindUserItem(PeerKey());
    if (peer && peer->m_nPhotoSource != 1) {
        // Loaded on first need; later paints, one a second while the clock runs, reuse the picture
        // kept in the tree item.
        if (!peer->m_pPhoto)
            g_MainData.LoadUserPhoto(PeerKey(), peer);
        if (const QImage *photo = peer->GetPhoto(); photo && !photo->isNull())
            return *photo;
    }
    return QImage(SkinPath(QStringLiteral("one.png")));
}

void CDlgSipStart::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const QRect client = rect();
    // Everything is drawn into a buffer and copied in one go, so the repaint each second does not
    // flicker.
    COM_CONTROL::CBitmapDC buffer(client.width(), client.height(), dc.device(), Qt::white);
    QPainter &bdc = buffer.DC();
    bdc.drawImage(client, QImage(SkinPath(QStringLiteral("noti_background.png"))));
    bdc.drawImage(kPhotoRect, PeerPicture());
    bdc.setFont(TextFont());
    bdc.setPen(Qt::white);
    const QRect titleRect(0, 0, client.width(), kTitleHeight);
    const QSizeF oneLine(titleRect.width(), QFontMetricsF(bdc.font()).height());
    // The wrap height is that of one line, so a long title ends in an ellipsis; value(0) yields an
    // empty text if no line comes back.
    bdc.drawText(titleRect, Qt::AlignCenter,
                 COM_CONTROL::WrapTextWithWordEllipsis(TitleText(), bdc.font(), oneLine).value(0));
    if (m_nCallSeconds > 0)
        bdc.drawText(QRect(0, kClockTop, client.width(), kTitleHeight), Qt::AlignCenter, ClockText());
    buffer.CopyTo(dc, 0, 0);
}

namespace {

class CCallWindowFactory : public ICallWindowFactory
{
public:
    ICallWindow *OpenCallWindow(const QString &sipKey, const QString &fromKey, const QString &toKey, int role,
                                int video) override
    {
        auto *window = new CDlgSipStart(nullptr);
        // Closing must not delete the window, because Release does so itself through deleteLater.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->m_strSipKey = sipKey;
        window->m_strFromKey = fromKey;
        window->m_strToKey = toKey;
        window->m_nRole = role;
        window->m_bVideo = video ? 1 : 0;
        // Comes after the members are filled, as the set-up picks title, buttons and ringing from
        // role and video. On failure the window is still owned here and is deleted.
        if (!window->OnInitDialog()) {
            delete window;
            return nullptr;
        }
        return window;
    }
};

} // namespace

void InstallCallWindowFactory()
{
    // Static, because the host is given only its address, which must stay valid after this
    // function returns.
    static CCallWindowFactory factory;
    SetCallWindowFactory(&factory);
}

} // namespace DLG_UI
