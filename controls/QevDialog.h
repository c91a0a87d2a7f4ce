// The skinned dialog nearly every window of the client derives from: no
// system frame; it paints its own caption strip with title and image buttons
// (close, maximise, minimise, menu), thin border lines that show activation,
// moves by the caption and resizes by its left, right and bottom edges.
#pragma once

#include "controls/CaptionButton.h"
#include "core/ResourcePath.h"
#include "platform/Message.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMargins>
#include <QRgb>

#include <memory>
#include <vector>

namespace DLG_UI {

// Dialog results and activation states keep the system's values.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr UINT WA_INACTIVE = 0;
inline constexpr UINT WA_ACTIVE = 1;
inline constexpr UINT WA_CLICKACTIVE = 2;

// The frame of the small fixed boxes (message box, about, unlock): a wide
// pale border and a tall caption.
inline constexpr int kBoxBorderWidth = 12;
inline constexpr int kBoxCaptionHeight = 30;
inline constexpr QRgb kBoxBorderColour = 0xFFE7F3FC;

class CQevClientArea;

// Coordinates: the widget's own coordinates are the system's window
// coordinates (the caption strip starts at (0, 0)); the client area is a
// child widget placed inside the caption and borders, so children put into
// ClientArea() and everything painted in OnPaint use client coordinates.
class CQevDialog : public QDialog, public platform::MessageTarget
{
    Q_OBJECT
public:
    struct WBUTTON
    {
        int kind;
        CAPTIONBUTTON button;
    };

    explicit CQevDialog(UINT nIDTemplate, QWidget *pParent = nullptr);
    ~CQevDialog() override;

    UINT GetTemplateID() const { return m_nIDTemplate; }

    // Runs once, just before the dialog is first shown; derived dialogs set
    // the frame members, add or remove caption buttons and place controls
    // here. This class only adds the standard caption buttons.
    virtual BOOL OnInitDialog();

    // Adds close, maximise and minimise, so that from the right they stand in
    // that order.
    void InitCaptionButtons();
    // The frame of a box that is neither maximised nor minimised: the given
    // border and caption, and only the close button.
    void InitCloseOnlyFrame(int nBorderWidth, int nCaptionHeight, QRgb clrBorder);
    void AddCaptionButton(int kind);
    // Removes the first button of that kind; nothing when there is none.
    void RemoveCaptionButton(int kind);
    // Hover for the button under the point (window coordinates), normal for
    // the others. The first argument is not used.
    void UpdateCaptionButtonHover(UINT nHitTest, int x, int y);

    // The caption's menu button was pressed; nothing here.
    virtual void OnMenuButton();
    // Called once for each change of activation: WA_CLICKACTIVE when a mouse
    // press in the window brought it, else WA_ACTIVE or WA_INACTIVE; overrides
    // call this version.
    virtual void OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized);

    // Where the client area lies inside the window, by border width and
    // caption height.
    QMargins ClientMargins() const;
    // (0, 0, client width, client height), as the system's client rectangle.
    QRect ClientRect() const;
    // The widget that holds the client area; children placed in it use
    // client coordinates.
    QWidget *ClientArea() const;
    QPoint WindowToClient(const QPoint &windowPoint) const;

    const std::vector<std::unique_ptr<WBUTTON>> &CaptionButtons() const { return m_arrCaptionButtons; }
    // Index of the button whose rectangle holds the point strictly inside, or -1.
    int CaptionButtonAt(const QPoint &windowPoint) const;
    // Places the buttons from the right edge and gives kinds 0 to 2 the
    // pictures of the current skin; painting does this too.
    void LayoutCaptionButtons();
    // Where the title is drawn (empty without caption buttons) and the title
    // as drawn there, cut with an ellipsis when too long.
    QRect TitleRect() const;
    QString TitleText() const;

    int m_nBorderWidth;   // side and bottom borders and the border pen, pixels
    int m_nCaptionHeight; // height of the caption strip, pixels
    QRgb m_clrBorder;     // ARGB colour of the border pen
    int m_nAlternateSkin; // 1: the alternate caption pictures (guest and live chats)
    int m_nActive;        // 1 while active: black outer line, else grey

public slots:
    // Enter and the platform's OK end the dialog with IDOK; Escape, closing
    // and the caption's close button with IDCANCEL.
    void accept() override;
    void reject() override;

public:
    void setVisible(bool visible) override;

protected:
    // Paints the client area; the painter's origin is the client's top-left.
    virtual void OnPaint(QPainter &dc);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The first showing fits the window into its screen's available area: a
    // large scale on a small screen makes a window taller than the screen.
    // Later showings keep the place and size the user gave it.
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CQevClientArea;
    enum { TRACK_NONE, TRACK_MOVE, TRACK_SIZE };

    QString TitlebarImage(const QString &name) const;
    QFont CaptionFont() const;
    void UpdateClientArea();
    void ResetCaptionButtons();
    void OnCaptionButton(int kind);
    void PaintCaptionStrip(QPainter &dc);
    void PaintFrameLines(QPainter &dc, int top, int bottom, bool withTop) const;
    void BeginTracking(int mode, Qt::Edges edges, const QPoint &globalPos);
    void ContinueTracking(const QPoint &globalPos);
    void EndTracking();
    BOOL PressNearEdge(const QPoint &windowPoint, const QPoint &globalPos);
    void NotePress();
    UINT ActivationState(bool active);

    UINT m_nIDTemplate;
    COM_CONTROL::CGetResourcePath m_ResourcePath;
    std::vector<std::unique_ptr<WBUTTON>> m_arrCaptionButtons;
    CQevClientArea *m_pClientArea;
    BOOL m_bInitDone = FALSE;
    bool m_bFittedOnScreen = false;
    int m_nReportedActivation = -1;
    QElapsedTimer m_pressClock; // since the last press while inactive
    int m_nTracking = TRACK_NONE;
    Qt::Edges m_trackEdges;
    QPoint m_ptTrackStart;
    QRect m_rcTrackStart;
};

} // namespace DLG_UI
