#include "media/DlgCaptureView.h"

#include "controls/ColorRef.h"
#include "controls/ColourPopup.h"
#include "controls/ControlNotify.h"
#include "controls/DlgMessageBox.h"
#include "controls/ScreenFit.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ResourcePath.h"
#include "media/CapDlg.h"
#include "media/PenColour.h"
#include "platform/ScreenGrabber.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QPainter>
#include <QScreen>

namespace DLG_UI {

namespace {

// The template's 329 x 263 dialog units of 8-point "MS Shell Dlg".
const QSize kClientSize(494, 427);
constexpr int kViewTop = 53;
constexpr int kViewFoot = 50; // the view is this much lower than the client area
const QSize kButtonSize(45, 26);
constexpr int kButtonLefts[] = {6, 63, 115, 174}; // capture, save, file send, clear
constexpr int kButtonTop = 3;
const QRect kLineRect(330, 16, 84, 18); // wide enough for the translated label
const QRect kColourRect(417, 13, 57, 23);
constexpr QRgb kBackground = 0xFFE1E1E1;
// The others' pens the window keeps apart from: the latest this many.
constexpr int kMaxOthersPens = 8;

std::function<QString(const QString &)> &SaveFileAsker()
{
    static std::function<QString(const QString &)> asker;
    return asker;
}

// The buttons show pictures only; the tip names what each does.
void Dress(COM_CONTROL::CBmpButton &button, const QString &stem, int left, const char *tipKey)
{
    button.setToolTip(g_MainData.GetLangText(QLatin1String(tipKey)));
    const COM_CONTROL::CGetResourcePath paths;
    button.SetImages(paths.GetImagePath(kCaptureViewCategory, stem + QStringLiteral("-off.png")),
                     paths.GetImagePath(kCaptureViewCategory, stem + QStringLiteral("-cursor.png")),
                     paths.GetImagePath(kCaptureViewCategory, stem + QStringLiteral("-in.png")), QString());
    button.setGeometry(QRect(QPoint(left, kButtonTop), kButtonSize));
    button.ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    button.show();
}

} // namespace

void CDlgCaptureView::SetSaveFileAsker(std::function<QString(const QString &)> asker)
{
    SaveFileAsker() = std::move(asker);
}

CDlgCaptureView::CDlgCaptureView(const CaptureWindowSetup &setup)
    : CQevDialog(IDD, setup.chatWindow), m_pView(new COM_CONTROL::CImageScrollView(ClientArea())),
      m_btnCapture(ClientArea(), IDC_CAPTURE), m_btnSave(ClientArea(), IDC_SAVE),
      m_btnFileSend(ClientArea(), IDC_FILESEND), m_btnClear(ClientArea(), IDC_CLEAR),
      m_btnColor(ClientArea(), IDC_COLOR), m_stcLine(ClientArea()), m_setup(setup),
      m_receiver(ReceivedCapturePath(setup.roomKey))
{
    // A window of its own beside the chat window, not a child inside it.
    setWindowFlag(Qt::Window);
    m_pView->m_strRoomKey = setup.roomKey;
    m_pView->m_strUserKey = setup.userKey;
    m_pView->m_pConnection = setup.connection;
    m_btnColor.setGeometry(kColourRect);
    m_stcLine.setGeometry(kLineRect);
    OnInitDialog();
}

CDlgCaptureView::~CDlgCaptureView()
{
    // A frame still grabbing reports to nobody once this window is gone.
    if (m_pCapDlg)
        m_pCapDlg->m_pOwner = nullptr;
}

BOOL CDlgCaptureView::OnInitDialog()
{
    // Set up at construction, so that a hidden window already has its layout;
    // the base calls it again before the first show.
    if (m_bSetUp)
        return TRUE;
    m_bSetUp = true;
    InitCloseOnlyFrame(1, kBoxCaptionHeight, kBoxBorderColour);
    resize(kClientSize.grownBy(ClientMargins()).expandedTo(kMinimumSize));
    setMinimumSize(kMinimumSize);
    // A pen that is seen on the blank view; a picture that comes later may
    // bring another (OnPictureChanged), and so may another's pen like it.
    PickPenColour();
    connect(m_pView, &COM_CONTROL::CImageScrollView::PictureChanged, this, &CDlgCaptureView::OnPictureChanged);
    m_pView->m_strHint = g_MainData.GetLangText(QStringLiteral("CAPTURE_IMAGE616"));
    setWindowTitle(g_MainData.GetLangText(QStringLiteral("CAPTURE_IMAGE600")) + u' '
                   + g_MainData.GetLangText(QStringLiteral("CAPTURE_IMAGE615")));
    m_stcLine.setText(g_MainData.GetLangText(QStringLiteral("CAPTURE_IMAGE604")));
    m_stcLine.m_clrBackground = kBackground;
    Dress(m_btnCapture, QStringLiteral("capture"), kButtonLefts[0], "CAPTUREVIEW_CAPTURE");
    Dress(m_btnSave, QStringLiteral("download"), kButtonLefts[1], "CAPTUREVIEW_SAVE");
    Dress(m_btnFileSend, QStringLiteral("[save]capture"), kButtonLefts[2], "CAPTUREVIEW_FILESEND");
    Dress(m_btnClear, QStringLiteral("clean"), kButtonLefts[3], "CAPTUREVIEW_CLEAR");
    LayoutView();
    return TRUE;
}

void CDlgCaptureView::LayoutView()
{
    const QRect client = ClientRect();
    m_pView->setGeometry(0, kViewTop, client.width(), client.height() - kViewFoot);
}

void CDlgCaptureView::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    LayoutView();
}

void CDlgCaptureView::showEvent(QShowEvent *event)
{
    CQevDialog::showEvent(event);
    // A picture that came while the window was hidden (with its chat window,
    // or by the lock) waits as a file: however the window comes back, it
    // shows that picture, not the one before it.
    ShowReceivedImage();
}

void CDlgCaptureView::closeEvent(QCloseEvent *event)
{
    // Closing (not Esc, which only hides) ends the window: its chat window
    // forgets it, and the next capture or frame makes a new one.
    CQevDialog::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (m_setup.closed)
        m_setup.closed();
    deleteLater();
}

void CDlgCaptureView::OnPaint(QPainter &dc)
{
    dc.fillRect(ClientRect(), QColor::fromRgb(kBackground));
}

LRESULT CDlgCaptureView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UWM_CAPTURE_TAKEN) {
        OnCaptureTaken();
        return 1;
    }
    if (msg == COM_CONTROL::UWM_COLOR_SELENDOK) {
        OnColorSelEndOk();
        return 1;
    }
    if (msg == COM_CONTROL::WM_COMMAND) {
        switch (COM_CONTROL::LOWORD(wParam)) {
        case IDC_CAPTURE:
            OnCapture();
            return 0;
        case IDC_CLEAR:
            OnClear();
            return 0;
        case IDC_SAVE:
            OnSave();
            return 0;
        case IDC_FILESEND:
            OnFileSend();
            return 0;
        case IDC_COLOR:
            return 0;
        default:
            break;
        }
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

void CDlgCaptureView::OnCapture()
{
    if (m_pCapDlg && m_pCapDlg->isVisible()) {
        m_pCapDlg->window()->raise();
        m_pCapDlg->activateWindow();
        return;
    }
    if (m_bTakingStill)
        return; // the screen's picture is on its way; the frame follows it
    platform::IScreenGrabber *grabber = platform::GetScreenGrabber();
    if (!grabber->IsAvailable()) {
        ShowNotAvailable();
        return;
    }
    if (!grabber->GrabsBeforeFraming()) {
        m_pCapDlg = new CCapDlg(this);
        m_pCapDlg->ShowFrame();
        return;
    }
    // No window sees the live screen through itself here: the screen is taken
    // first and the frame drawn over that still, so the user frames what the
    // picture holds. A display that gives none says so before any framing.
    QScreen *screen = this->screen();
    if (!screen) {
        ShowNotAvailable();
        return;
    }
    m_bTakingStill = true;
    QPointer<QScreen> still(screen);
    grabber->GrabAsync(screen->geometry(), this, [this, still](const QImage &picture) {
        m_bTakingStill = false;
        if (picture.isNull() || !still) {
            ShowNotAvailable();
            return;
        }
        m_pCapDlg = new CCapDlg(this);
        m_pCapDlg->ShowOverPicture(picture, still);
    });
}

void CDlgCaptureView::ShowNotAvailable()
{
    ShowMessageBox(g_MainData.GetLangText(QStringLiteral("CAPTURE_NOTAVAILABLE")), windowTitle(), CDlgMessageBox::MB_OK,
                   this);
}

void CDlgCaptureView::OnCaptureTaken()
{
    DebugTrace(QStringLiteral("OnCap1"));
    if (!m_pCapDlg)
        return;
    if (m_pCapDlg->m_bGrabRefused) {
        ShowNotAvailable();
        return;
    }
    if (m_pCapDlg->m_hCapture.isNull())
        return;
    DebugTrace(QStringLiteral("OnCap2"));
    m_pView->SetBitmap(m_pCapDlg->m_hCapture);
    DebugTrace(QStringLiteral("OnCap3"));
    SendCaptureImage();
}

void CDlgCaptureView::SendCaptureImage()
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The bare capture: strokes travel as stroke frames of their own, so a
    // clear reaches the others too.
    if (!m_pView->HasImage() || !m_pView->GetImage().save(&buffer, "JPG"))
        return;
    for (const QByteArray &frame : BuildCaptureFrames(m_setup.roomKey, m_setup.userKey, jpeg)) {
        // A picture with a missing frame is useless to the others: stop.
        IMessengerConnection *connection = m_setup.connection ? m_setup.connection : GetMessengerConnection();
        if (connection->WriteRaw(frame) < 0) {
            DebugTrace(QStringLiteral("[CAPTURE] sending stopped"));
            return;
        }
    }
}

void CDlgCaptureView::WriteImageChunk(const QByteArray &data, int index)
{
    DebugTrace(QStringLiteral("SenImage : %1,Num:%2").arg(m_receiver.Path()).arg(index));
    if (index == 0)
        m_pView->CancelLoad(); // the file an earlier decode reads is written anew
    if (m_receiver.WriteChunk(data, index) == CCaptureReceiver::kComplete && isVisible())
        m_pView->LoadImageFile(m_receiver.Path());
}

void CDlgCaptureView::ShowReceivedImage()
{
    if (m_receiver.IsReceiving())
        return; // the picture is not complete yet
    if (m_pView->IsLoading())
        return; // the waiting picture is being decoded already
    DebugTrace(QStringLiteral("RevImage : ") + m_receiver.Path());
    if (QFile::exists(m_receiver.Path()))
        m_pView->LoadImageFile(m_receiver.Path());
}

void CDlgCaptureView::DockBesideChat(const QRect *rect)
{
    QWidget *chat = m_setup.chatWindow;
    if (!rect && !chat)
        return;
    // At the chat window's right edge while its screen has room there; a chat
    // window at that edge has it on its other side, and it never leaves the screen.
    const QRect anchor = rect ? *rect : chat->frameGeometry();
    PlaceByAnchor(*this, QPoint(anchor.right() + 1, anchor.top()), anchor);
}

bool CDlgCaptureView::AddRemoteStroke(const QByteArray &body, int count)
{
    auto stroke = std::make_unique<COM_CONTROL::PLIST>();
    if (!COM_CONTROL::ReadStrokeBody(body, count, *stroke))
        return false;
    NoteOthersPen(COM_CONTROL::RGB(stroke->red, stroke->green, stroke->blue));
    m_pView->AddStroke(std::move(stroke));
    return true;
}

void CDlgCaptureView::NoteOthersPen(COM_CONTROL::COLORREF colour)
{
    // One entry per pen told apart: a pen like a noted one takes its place.
    m_arrOthersPens.removeIf([colour](COM_CONTROL::COLORREF noted) { return COM_CONTROL::PensAlike(noted, colour); });
    m_arrOthersPens.append(colour);
    if (m_arrOthersPens.size() > kMaxOthersPens)
        m_arrOthersPens.removeFirst();
    // Of two pens alike, the one of the greater value changes (both, when they
    // are the same), so that two windows never chase each other's colour.
    const COM_CONTROL::COLORREF own = m_btnColor.GetColour();
    if (!m_bPenChosen && COM_CONTROL::PensAlike(own, colour) && own >= colour)
        PickPenColour();
}

void CDlgCaptureView::OnClear()
{
    m_pView->ClearStrokes();
    m_pView->SendClear();
}

QString CDlgCaptureView::TimeStampedName() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("'Capture_'yyyy-MM-dd HHmmss"));
}

void CDlgCaptureView::OnSave()
{
    const QString proposed = g_MainData.m_Setting.m_strSendFilePath + u'/' + TimeStampedName() + QStringLiteral(".png");
    const QString path = SaveFileAsker()
                             ? SaveFileAsker()(proposed)
                             : QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("*.png"));
    if (!path.isEmpty())
        m_pView->SaveAsPng(path);
}

void CDlgCaptureView::OnFileSend()
{
    const QString path = CaptureFolder() + TimeStampedName() + QStringLiteral(".png");
    if (m_pView->SaveAsPng(path) && m_setup.sendFile)
        m_setup.sendFile(path);
}

void CDlgCaptureView::OnColorSelEndOk()
{
    // The user's own choice stands, whatever picture comes.
    m_bPenChosen = true;
    SetPenColour(m_btnColor.GetColour());
}

void CDlgCaptureView::SetPenColour(COM_CONTROL::COLORREF colour)
{
    m_btnColor.SetColour(colour);
    m_pView->m_nPenRed = COM_CONTROL::GetRValue(colour);
    m_pView->m_nPenGreen = COM_CONTROL::GetGValue(colour);
    m_pView->m_nPenBlue = COM_CONTROL::GetBValue(colour);
}

QImage CDlgCaptureView::PictureUnderPen() const
{
    return m_pView->HasImage() ? m_pView->GetImage() : QImage();
}

void CDlgCaptureView::PickPenColour()
{
    SetPenColour(COM_CONTROL::PickPenColour(PictureUnderPen(), m_arrOthersPens, m_setup.userKey));
}

void CDlgCaptureView::OnPictureChanged()
{
    // A pen of the program's choosing that would vanish on the new picture (a
    // dark one on captured text) is changed; one still seen stays.
    if (!m_bPenChosen && !COM_CONTROL::PenStandsOut(m_btnColor.GetColour(), PictureUnderPen()))
        PickPenColour();
}

namespace {

class CCaptureWindowFactory : public ICaptureWindowFactory
{
public:
    ICaptureWindow *CreateCaptureView(const CaptureWindowSetup &setup) override
    {
        auto *window = new CDlgCaptureView(setup);
        window->hide();
        window->DockBesideChat(nullptr);
        return window;
    }
};

} // namespace

void InstallCaptureWindowFactory()
{
    static CCaptureWindowFactory factory;
    SetCaptureWindowFactory(&factory);
}

} // namespace DLG_UI
