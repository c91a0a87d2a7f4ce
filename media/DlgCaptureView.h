// The shared capture window of one room: takes a screen capture with the
// selection frame, shows it in the drawing view and sends it to the room as
// capture frames; assembles the frames others send; clears, saves and offers
// the picture as a file. It stands docked beside its chat window, on its screen.
#pragma once

#include "controls/BmpButton.h"
#include "controls/ColorButton.h"
#include "controls/QevDialog.h"
#include "controls/StaticEx.h"
#include "core/CaptureWindowHost.h"
#include "media/CaptureFrame.h"
#include "media/ImageScrollView.h"

#include <QPointer>

#include <functional>

namespace DLG_UI {

class CCapDlg;

class CDlgCaptureView : public CQevDialog, public ICaptureWindow
{
    Q_OBJECT
public:
    enum {
        IDD = 161,
        IDC_CAPTURE = 33133,
        IDC_CLEAR = 33135,
        IDC_SAVE = 33227,
        IDC_FILESEND = 33228,
        IDC_COLOR = 33199,
        IDC_LINE = 33200,
    };
    static constexpr QSize kMinimumSize{500, 450};

    explicit CDlgCaptureView(const CaptureWindowSetup &setup);
    ~CDlgCaptureView() override;

    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // ICaptureWindow
    void WriteImageChunk(const QByteArray &data, int index) override;
    void ShowReceivedImage() override;
    void DockBesideChat(const QRect *rect) override;
    bool AddRemoteStroke(const QByteArray &body, int count) override;
    void ClearStrokes() override { m_pView->ClearStrokes(); }
    void ShowWindow(bool show) override { setVisible(show); }
    bool IsWindowVisible() const override { return isVisible(); }
    bool IsReceiving() const override { return m_receiver.IsReceiving(); }

    // Opens the selection frame; where the screen is taken first (Wayland),
    // once its picture has come.
    void OnCapture();
    void OnCaptureTaken();
    void SendCaptureImage();
    void OnClear();
    void OnSave();
    void OnFileSend();
    void OnColorSelEndOk();

    // Where OnSave asks for the file (tests answer without a dialog).
    static void SetSaveFileAsker(std::function<QString(const QString &proposed)> asker);

    COM_CONTROL::CImageScrollView *m_pView;
    QPointer<CCapDlg> m_pCapDlg;
    COM_CONTROL::CBmpButton m_btnCapture;
    COM_CONTROL::CBmpButton m_btnSave;
    COM_CONTROL::CBmpButton m_btnFileSend;
    COM_CONTROL::CBmpButton m_btnClear;
    COM_CONTROL::CColorButton m_btnColor;
    COM_CONTROL::CStaticEx m_stcLine;

protected:
    void OnPaint(QPainter &dc) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void LayoutView();
    void SetPenColour(COM_CONTROL::COLORREF colour);
    // The picture strokes are drawn over; null for the blank view.
    QImage PictureUnderPen() const;
    // A saturated colour that stands out on the picture, apart from the others' pens.
    void PickPenColour();
    // Keeps the pen of a stroke another drew; changes the own pen when alike.
    void NoteOthersPen(COM_CONTROL::COLORREF colour);
    void OnPictureChanged();
    QString TimeStampedName() const;
    void ShowNotAvailable();

    CaptureWindowSetup m_setup;
    CCaptureReceiver m_receiver;
    bool m_bSetUp = false;
    bool m_bTakingStill = false;                  // the screen's picture for a frame is awaited
    bool m_bPenChosen = false;                    // the user picked the pen colour with the button
    QList<COM_CONTROL::COLORREF> m_arrOthersPens; // seen in others' strokes, latest last
};

// Installs the factory through which chat windows make capture windows.
void InstallCaptureWindowFactory();

} // namespace DLG_UI
