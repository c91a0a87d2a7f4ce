#include "controls/QevDialog.h"

#include "controls/BitmapDC.h"
#include "controls/ControlTexts.h"
#include "controls/DialogGeometry.h"
#include "controls/OutsideText.h"
#include "controls/SkinImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <array>
#include <utility>

namespace DLG_UI {

namespace {

constexpr int kDefaultBorderWidth = 1;
constexpr int kDefaultCaptionHeight = 25;
constexpr QRgb kDefaultBorderColour = 0xFF646464;
constexpr int kTitlebarCategory = 11;   // skin folder "titlebar"
constexpr QRgb kStripFill = 0xFFF3F9FD; // RGB(243, 249, 253) under the strip picture
constexpr QRgb kTitleColour = 0xFF414141;
constexpr QRgb kActiveLine = 0xFF000000; // outer 1-pixel line of an active dialog
constexpr QRgb kInactiveLine = 0xFFAAAAAA;
constexpr int kTitleLeft = 10;
constexpr int kTitleTop = 5;
constexpr int kTitleHeight = 15;
constexpr int kTitleReach = 5; // the title stops this far short of the last button's left edge
constexpr int kCaptionPoints = 8;
constexpr char kStripImage[] = "background.png";
constexpr char kAlternateStripImage[] = "background(re).png";
// How far apart a mouse press and the activation it causes may arrive: the
// window manager answers the press with the activation after a round trip.
constexpr qint64 kClickActivationMs = 300;

using CLines = std::array<QLine, 3>;

int Bounded(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

// Pen A (border colour, border width) and then pen B (the 1-pixel outer
// line) over the same three lines.
void DrawBorderLines(QPainter &dc, const CLines &lines, QRgb border, int borderWidth, QRgb outer)
{
    dc.setPen(QPen(QColor::fromRgba(border), borderWidth, Qt::SolidLine, Qt::FlatCap));
    dc.drawLines(lines.data(), int(lines.size()));
    dc.setPen(QPen(QColor::fromRgba(outer), 1, Qt::SolidLine, Qt::FlatCap));
    dc.drawLines(lines.data(), int(lines.size()));
}

} // namespace

// The client area: fills with the dialog's face colour and lets the dialog
// paint on it in client coordinates. Presses and moves it does not use go on
// to the dialog (edge resizing, cursors).
class CQevClientArea : public QWidget
{
public:
    explicit CQevClientArea(CQevDialog *owner) : QWidget(owner), m_pOwner(owner)
    {
        setAutoFillBackground(true);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter dc(this);
        m_pOwner->OnPaint(dc);
    }

private:
    CQevDialog *m_pOwner;
};

CQevDialog::CQevDialog(UINT nIDTemplate, QWidget *pParent)
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint), platform::MessageTarget(this),
      m_nBorderWidth(kDefaultBorderWidth), m_nCaptionHeight(kDefaultCaptionHeight), m_clrBorder(kDefaultBorderColour),
      m_nAlternateSkin(0), m_nActive(1), m_nIDTemplate(nIDTemplate), m_pClientArea(new CQevClientArea(this))
{
    setMouseTracking(true);
    // Presses on child controls near the edges start a resize as well.
    qApp->installEventFilter(this);
}

CQevDialog::~CQevDialog()
{
    qApp->removeEventFilter(this);
}

BOOL CQevDialog::OnInitDialog()
{
    InitCaptionButtons();
    return TRUE;
}

void CQevDialog::setVisible(bool visible)
{
    if (visible && !m_bInitDone) {
        m_bInitDone = TRUE;
        OnInitDialog();
        UpdateClientArea();
    }
    QDialog::setVisible(visible);
}

void CQevDialog::showEvent(QShowEvent *event)
{
    if (isWindow() && !std::exchange(m_bFittedOnScreen, true))
        FitOnScreen(*this);
    QDialog::showEvent(event);
}

void CQevDialog::InitCaptionButtons()
{
    AddCaptionButton(CAPTION_CLOSE);
    AddCaptionButton(CAPTION_MAXIMIZE);
    AddCaptionButton(CAPTION_MINIMIZE);
}

void CQevDialog::InitCloseOnlyFrame(int nBorderWidth, int nCaptionHeight, QRgb clrBorder)
{
    InitCaptionButtons();
    m_nBorderWidth = nBorderWidth;
    m_nCaptionHeight = nCaptionHeight;
    m_clrBorder = clrBorder;
    RemoveCaptionButton(CAPTION_MAXIMIZE);
    RemoveCaptionButton(CAPTION_MINIMIZE);
}

QString CQevDialog::TitlebarImage(const QString &name) const
{
    return name.isEmpty() ? QString() : m_ResourcePath.GetImagePath(kTitlebarCategory, name);
}

void CQevDialog::AddCaptionButton(int kind)
{
    auto record = std::make_unique<WBUTTON>();
    record->kind = kind;
    const CCaptionImageNames names = CaptionImageNames(kind, m_nAlternateSkin);
    record->button.SetImages(TitlebarImage(names.normal), TitlebarImage(names.hover), TitlebarImage(names.pressed),
                             QRect(), this);
    m_arrCaptionButtons.push_back(std::move(record));
    LayoutCaptionButtons();
    update();
}

void CQevDialog::RemoveCaptionButton(int kind)
{
    const auto it = std::find_if(m_arrCaptionButtons.begin(), m_arrCaptionButtons.end(),
                                 [kind](const std::unique_ptr<WBUTTON> &b) { return b->kind == kind; });
    if (it == m_arrCaptionButtons.end())
        return;
    m_arrCaptionButtons.erase(it);
    update();
}

void CQevDialog::LayoutCaptionButtons()
{
    const int right = width() - ClientMargins().left();
    for (size_t i = 0; i < m_arrCaptionButtons.size(); ++i) {
        WBUTTON &record = *m_arrCaptionButtons[i];
        CAPTIONBUTTON &button = record.button;
        button.rect = CaptionButtonRect(int(i), right);
        button.owner = this;
        if (record.kind == CAPTION_MENU)
            continue;
        const CCaptionImageNames names = CaptionImageNames(record.kind, m_nAlternateSkin);
        button.normalImage = TitlebarImage(names.normal);
        button.hoverImage = TitlebarImage(names.hover);
        button.pressedImage = TitlebarImage(names.pressed);
    }
}

void CQevDialog::UpdateCaptionButtonHover(UINT, int x, int y)
{
    for (const auto &record : m_arrCaptionButtons)
        record->button.HitTest(x, y);
}

void CQevDialog::ResetCaptionButtons()
{
    for (const auto &record : m_arrCaptionButtons) {
        record->button.state = CAPTIONBUTTON::STATE_NORMAL;
        update(record->button.rect);
    }
}

int CQevDialog::CaptionButtonAt(const QPoint &windowPoint) const
{
    for (size_t i = 0; i < m_arrCaptionButtons.size(); ++i) {
        if (StrictlyInside(m_arrCaptionButtons[i]->button.rect, windowPoint))
            return int(i);
    }
    return -1;
}

void CQevDialog::OnMenuButton()
{}

void CQevDialog::OnActivate(UINT nState, QWidget *, BOOL)
{
    m_nActive = (nState == WA_ACTIVE || nState == WA_CLICKACTIVE) ? 1 : 0;
    update();
}

QMargins CQevDialog::ClientMargins() const
{
    return ClientMarginsFor(m_nBorderWidth, m_nCaptionHeight);
}

QRect CQevDialog::ClientRect() const
{
    const QRect area = rect().marginsRemoved(ClientMargins());
    return QRect(0, 0, std::max(area.width(), 0), std::max(area.height(), 0));
}

QWidget *CQevDialog::ClientArea() const
{
    return m_pClientArea;
}

QPoint CQevDialog::WindowToClient(const QPoint &windowPoint) const
{
    const QMargins margins = ClientMargins();
    return windowPoint - QPoint(margins.left(), margins.top());
}

void CQevDialog::UpdateClientArea()
{
    const QMargins margins = ClientMargins();
    m_pClientArea->setGeometry(QRect(QPoint(margins.left(), margins.top()), ClientRect().size()));
}

QFont CQevDialog::CaptionFont() const
{
    QFont font(COM_CONTROL::GetControlFontFace());
    font.setPointSize(kCaptionPoints);
    return font;
}

QRect CQevDialog::TitleRect() const
{
    if (m_arrCaptionButtons.empty())
        return {};
    const int lastLeft = m_arrCaptionButtons.back()->button.rect.left();
    return QRect(kTitleLeft, kTitleTop, lastLeft - kTitleReach, kTitleHeight);
}

QString CQevDialog::TitleText() const
{
    const QRect title = TitleRect();
    if (title.width() <= 0)
        return {};
    return COM_CONTROL::ElideOutside(windowTitle(), QFontMetrics(CaptionFont(), this), title.width());
}

void CQevDialog::accept()
{
    done(IDOK);
}

void CQevDialog::reject()
{
    done(IDCANCEL);
}

void CQevDialog::OnPaint(QPainter &)
{}

void CQevDialog::PaintCaptionStrip(QPainter &dc)
{
    const int w = width();
    const int h = m_nCaptionHeight;
    // The strip takes the density of the device painted on (a screen, or a
    // picture being grabbed), so the @2x art is used where it shows.
    COM_CONTROL::CBitmapDC strip(w, h, dc.device(), QColor::fromRgba(kStripFill));
    QPainter &sdc = strip.DC();
    const QString background = QLatin1String(m_nAlternateSkin == 1 ? kAlternateStripImage : kStripImage);
    const QPixmap image = COM_CONTROL::LoadSkinPixmap(TitlebarImage(background), dc.device()->devicePixelRatioF());
    if (!image.isNull())
        sdc.drawPixmap(QRect(0, 0, w, h), image);
    LayoutCaptionButtons();
    for (const auto &record : m_arrCaptionButtons)
        record->button.Draw(sdc);
    if (!m_arrCaptionButtons.empty()) {
        sdc.setFont(CaptionFont());
        sdc.setPen(QColor::fromRgba(kTitleColour));
        sdc.drawText(TitleRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, TitleText());
        const CLines lines = {QLine(0, 0, w - 1, 0), QLine(0, 0, 0, h), QLine(w - 1, 0, w - 1, h)};
        DrawBorderLines(sdc, lines, m_clrBorder, m_nBorderWidth, m_nActive ? kActiveLine : kInactiveLine);
    }
    strip.CopyTo(dc, 0, 0);
}

void CQevDialog::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    // The frame outside the client area takes the border colour; the strip
    // and the lines are painted over it.
    const QMargins margins = ClientMargins();
    const QRegion frame = QRegion(rect()).subtracted(QRect(QPoint(margins.left(), margins.top()), ClientRect().size()));
    dc.setClipRegion(frame);
    dc.fillRect(rect(), QColor::fromRgba(m_clrBorder));
    dc.setClipping(false);
    PaintCaptionStrip(dc);
    const int w = width();
    const int h = height();
    const int top = m_nCaptionHeight;
    const CLines lines = {QLine(0, top, 0, h - 1), QLine(w - 1, top, w - 1, h - 1), QLine(0, h - 1, w - 1, h - 1)};
    DrawBorderLines(dc, lines, m_clrBorder, m_nBorderWidth, m_nActive ? kActiveLine : kInactiveLine);
}

void CQevDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    UpdateClientArea();
    LayoutCaptionButtons();
}

void CQevDialog::OnCaptionButton(int kind)
{
    switch (kind) {
    case CAPTION_CLOSE:
        // Posted, as the system posts WM_CLOSE: the press finishes first.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        break;
    case CAPTION_MAXIMIZE:
        // Each dialog alternates by its own state, so a click on another
        // dialog never turns this one's next click into a restore.
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        break;
    case CAPTION_MINIMIZE:
        showMinimized();
        break;
    case CAPTION_MENU:
        ResetCaptionButtons();
        OnMenuButton();
        break;
    default:
        break;
    }
}

BOOL CQevDialog::PressNearEdge(const QPoint &windowPoint, const QPoint &globalPos)
{
    if (windowPoint.y() < m_nCaptionHeight)
        return FALSE;
    const Qt::Edges edges = ResizeEdgeAt(ClientRect(), WindowToClient(windowPoint));
    if (!edges)
        return FALSE;
    setCursor(CursorForEdges(edges));
    BeginTracking(TRACK_SIZE, edges, globalPos);
    return TRUE;
}

void CQevDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // Buttons are hit in the rectangles they are drawn in, whatever the
    // caption height, so the hover band and the picture always coincide.
    const QPoint point = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    const int hit = CaptionButtonAt(point);
    if (hit >= 0)
        OnCaptionButton(m_arrCaptionButtons[size_t(hit)]->kind);
    else if (point.y() < m_nCaptionHeight)
        BeginTracking(TRACK_MOVE, {}, global);
    else
        PressNearEdge(point, global);
    event->accept();
}

void CQevDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_nTracking != TRACK_NONE) {
        ContinueTracking(event->globalPosition().toPoint());
        return;
    }
    const QPoint point = event->position().toPoint();
    UpdateCaptionButtonHover(0, point.x(), point.y());
    const Qt::Edges edges =
        point.y() < m_nCaptionHeight ? Qt::Edges() : ResizeEdgeAt(ClientRect(), WindowToClient(point));
    if (edges)
        setCursor(CursorForEdges(edges));
    else
        unsetCursor();
    QDialog::mouseMoveEvent(event);
}

void CQevDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_nTracking != TRACK_NONE && event->button() == Qt::LeftButton) {
        EndTracking();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void CQevDialog::leaveEvent(QEvent *event)
{
    ResetCaptionButtons();
    if (m_nTracking == TRACK_NONE)
        unsetCursor();
    QDialog::leaveEvent(event);
}

// The window manager moves or resizes the window where it can; elsewhere
// (no window manager, the offscreen platform) the dialog follows the mouse
// itself until the button is released.
void CQevDialog::BeginTracking(int mode, Qt::Edges edges, const QPoint &globalPos)
{
    QWindow *handle = windowHandle();
    if (handle && (mode == TRACK_MOVE ? handle->startSystemMove() : handle->startSystemResize(edges)))
        return;
    m_nTracking = mode;
    m_trackEdges = edges;
    m_ptTrackStart = globalPos;
    m_rcTrackStart = geometry();
}

void CQevDialog::EndTracking()
{
    m_nTracking = TRACK_NONE;
    unsetCursor();
}

void CQevDialog::ContinueTracking(const QPoint &globalPos)
{
    const QPoint delta = globalPos - m_ptTrackStart;
    if (m_nTracking == TRACK_MOVE) {
        move(m_rcTrackStart.topLeft() + delta);
        return;
    }
    QRect rc = m_rcTrackStart;
    const int minWidth = std::max(minimumWidth(), 1);
    const int minHeight = std::max(minimumHeight(), 1);
    if (m_trackEdges & Qt::RightEdge)
        rc.setWidth(Bounded(rc.width() + delta.x(), minWidth, maximumWidth()));
    if (m_trackEdges & Qt::LeftEdge) {
        const int right = rc.x() + rc.width();
        const int width = Bounded(rc.width() - delta.x(), minWidth, maximumWidth());
        rc.setX(right - width);
        rc.setWidth(width);
    }
    if (m_trackEdges & Qt::BottomEdge)
        rc.setHeight(Bounded(rc.height() + delta.y(), minHeight, maximumHeight()));
    setGeometry(rc);
}

void CQevDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The title is painted in the strip, not by the window manager: a title
    // set after the first paint (the server's, once its description comes)
    // shows only when the strip is painted again.
    if (event->type() == QEvent::WindowTitleChange)
        update(QRect(0, 0, width(), m_nCaptionHeight));
    if (event->type() != QEvent::ActivationChange)
        return;
    // One call per change, with the decoded state: overrides never see a
    // passing state that flips the outer line for a moment.
    const bool active = isActiveWindow();
    const bool wasActive = m_nReportedActivation == int(WA_ACTIVE) || m_nReportedActivation == int(WA_CLICKACTIVE);
    if (m_nReportedActivation >= 0 && wasActive == active)
        return;
    const UINT state = ActivationState(active);
    m_nReportedActivation = int(state);
    ResetCaptionButtons();
    QWidget *other = active ? nullptr : QApplication::activeWindow();
    OnActivate(state, other, isMinimized() ? TRUE : FALSE);
}

UINT CQevDialog::ActivationState(bool active)
{
    if (!active)
        return WA_INACTIVE;
    const bool clicked = m_pressClock.isValid() && m_pressClock.elapsed() <= kClickActivationMs;
    m_pressClock.invalidate();
    return clicked ? WA_CLICKACTIVE : WA_ACTIVE;
}

// A press anywhere in the window, remembered for the activation that follows.
// Where the window system activates the window first and delivers the press
// after, the activation was already reported, and one activation is reported
// once: the press changes nothing.
void CQevDialog::NotePress()
{
    if (!isActiveWindow()) {
        m_pressClock.start();
        activateWindow(); // as a window manager does on a click; offscreen has none
    }
}

void CQevDialog::keyPressEvent(QKeyEvent *event)
{
    const bool plain =
        !event->modifiers() || (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (plain && enter) {
        const QList<QPushButton *> buttons = findChildren<QPushButton *>();
        const bool hasDefault = std::any_of(buttons.begin(), buttons.end(),
                                            [](const QPushButton *b) { return b->isDefault() && b->isVisible(); });
        if (!hasDefault) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// A press on a descendant near an edge starts a resize; while the dialog
// follows the mouse itself, that descendant's moves and release drive it.
bool CQevDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && watched->isWidgetType()
        && (watched == this || isAncestorOf(static_cast<QWidget *>(watched))))
        NotePress();
    const bool mouse =
        type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!mouse || watched == this || !watched->isWidgetType() || !isAncestorOf(static_cast<QWidget *>(watched)))
        return QDialog::eventFilter(watched, event);
    auto *me = static_cast<QMouseEvent *>(event);
    const QPoint global = me->globalPosition().toPoint();
    if (m_nTracking == TRACK_NONE)
        return type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton
               && PressNearEdge(mapFromGlobal(global), global);
    if (type == QEvent::MouseMove)
        ContinueTracking(global);
    else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
        EndTracking();
    return true;
}

} // namespace DLG_UI
