/*
 * Loads a picture into memory and composes it on an off-screen canvas that painting copies to the
 * widget. LoadFromGlobal clears the old state, fills either m_picture or m_arrFrames, and then
 * makes the canvas, which Draw requires. For an animation, Draw shows the current frame and starts
 * a single-shot timer; each tick disposes of the old frame, moves the index and shows the next,
 * which starts the timer again. Stop breaks that chain but keeps the index and canvas, so a later
 * Draw goes on from the same frame.
 */
#include "controls/PictureEx.h"

#include "controls/GifBlocks.h"

#include <QFile>
#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr char kBusyAnimation[] = ":/gif/busy.gif"; // the program's GIF 174
constexpr QRgb kUnloadedBackground = 0xFFFFFFFF;
constexpr int kShortestDelay = 4;    // delays up to this many hundredths ...
constexpr int kDefaultDelayMs = 100; // ... show for this long
constexpr int kMsPerHundredth = 10;
constexpr int kDisposeBackground = 2;
constexpr int kDisposePrevious = 3;

QRect FrameRect(const GifFrame &frame)
{
    return QRect(frame.left, frame.top, frame.width, frame.height);
}

// Qt decodes a frame onto its logical screen; only the frame's own
// rectangle is kept.
QImage FramePicture(const QImage &decoded, const CGifFrameBlock &block, QSize screen)
{
    // Three cases: for a 20 x 10 block at (5, 5) on a 100 x 50 screen, a 20 x 10 image is used as
    // it is, a 100 x 50 image is cut to the block, and any other size is stretched to 20 x 10.
    const QRect own(block.left, block.top, block.width, block.height);
    if (decoded.size() == own.size())
        return decoded;
    if (decoded.size() == screen && QRect(QPoint(0, 0), screen).contains(own))
        return decoded.copy(own);
    return decoded.scaled(own.size());
}

} // namespace

CPictureEx::CPictureEx(QWidget *parent) : QWidget(parent), m_clrBackground(QColor::fromRgba(kUnloadedBackground))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CPictureEx::OnFrameTimer);
}

CPictureEx::~CPictureEx()
{
    Unload();
}

BOOL CPictureEx::Load()
{
    QFile file(QString::fromLatin1(kBusyAnimation));
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    return LoadFromGlobal(file.readAll());
}

BOOL CPictureEx::LoadFromGlobal(const QByteArray &data)
{
    Unload();
    const CGifReader reader(data);
    const BOOL loaded = reader.IsGif() ? LoadGif(reader, data) : LoadStill(data, nullptr);
    if (!loaded) {
        // LoadGif may already have set the GIF flag, colour and size before it failed, so the
        // state is cleared again.
        Unload();
        return FALSE;
    }
    PrepareCanvas(m_PictureSize);
    return TRUE;
}

BOOL CPictureEx::LoadStill(const QByteArray &data, const char *format)
{
    m_picture = QImage::fromData(data, format);
    if (m_picture.isNull())
        return FALSE;
    // A one-frame GIF keeps the logical screen size LoadGif set; Draw stretches the picture to it.
    if (!m_bIsGIF)
        m_PictureSize = m_picture.size();
    return TRUE;
}

BOOL CPictureEx::LoadGif(const CGifReader &reader, const QByteArray &data)
{
    m_bIsGIF = TRUE;
    m_clrBackground = QColor::fromRgb(reader.GetBkColor());
    m_PictureSize = reader.GetScreenSize();
    const int frames = reader.CountFrames();
    if (frames == 0)
        return FALSE;
    if (frames == 1)
        return LoadStill(data, "GIF");
    int offset = reader.GetDataStart();
    CGifFrameBlock block;
    while (reader.GetNextGraphicBlock(&offset, &block)) {
        const QImage decoded = QImage::fromData(block.data, "GIF");
        // A frame that can't be decoded ends the loading, and the frames before it are kept.
        if (decoded.isNull())
            break;
        GifFrame frame;
        frame.picture = FramePicture(decoded, block, m_PictureSize);
        frame.width = block.width;
        frame.height = block.height;
        frame.left = block.left;
        frame.top = block.top;
        frame.delay = block.delay;
        frame.disposal = block.disposal;
        m_arrFrames.push_back(frame);
    }
    return m_arrFrames.isEmpty() ? FALSE : TRUE;
}

// The canvas starts in the window colour; what disposal and the wrap to the
// first frame clear to is the button face.
void CPictureEx::PrepareCanvas(QSize size)
{
    resize(size);
    m_canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(palette().color(QPalette::Base));
    m_clrBackground = palette().color(QPalette::Button);
    m_bIsInitialized = TRUE;
}

int CPictureEx::FrameDelayMs(int delay)
{
    // A delay of 4 gives 100 ms, 5 gives 50 ms.
    return delay > kShortestDelay ? delay * kMsPerHundredth : kDefaultDelayMs;
}

int CPictureEx::GetFrameInterval() const
{
    return m_timer.isActive() ? m_timer.interval() : 0;
}

BOOL CPictureEx::Draw()
{
    if (!m_bIsInitialized)
        return FALSE;
    if (IsAnimatedGIF()) {
        // One player per control: a second Draw while playing changes nothing.
        if (!m_bIsPlaying) {
            m_bIsPlaying = TRUE;
            // After Stop the current frame is still on the canvas; undoing it first keeps
            // ShowFrame from saving the frame's own pixels as the area beneath it.
            DisposeFrame();
            ShowFrame();
        }
        return FALSE;
    }
    if (m_picture.isNull())
        return FALSE;
    QPainter(&m_canvas).drawImage(QRect(QPoint(0, 0), m_PictureSize), m_picture);
    update();
    return TRUE;
}

void CPictureEx::ShowFrame()
{
    const GifFrame &frame = m_arrFrames[m_nCurrFrame];
    // The area has to be copied before the frame covers it, since DisposeFrame puts it back.
    if (frame.disposal == kDisposePrevious) {
        m_rectSaved = FrameRect(frame);
        m_saved = m_canvas.copy(m_rectSaved);
    }
    QPainter(&m_canvas).drawImage(FrameRect(frame), frame.picture);
    update();
    m_timer.start(FrameDelayMs(frame.delay));
}

void CPictureEx::DisposeFrame()
{
    const GifFrame &frame = m_arrFrames[m_nCurrFrame];
    if (frame.disposal == kDisposeBackground) {
        QPainter(&m_canvas).fillRect(FrameRect(frame), m_clrBackground);
    } else if (frame.disposal == kDisposePrevious && !m_saved.isNull()) {
        QPainter dc(&m_canvas);
        // Source mode overwrites pixels, transparency included; blending would let the old frame
        // show through transparent parts of the saved area.
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.drawImage(m_rectSaved.topLeft(), m_saved);
        m_saved = QImage();
    }
}

void CPictureEx::NextFrame()
{
    if (++m_nCurrFrame < m_arrFrames.size())
        return;
    m_nCurrFrame = 0;
    m_canvas.fill(m_clrBackground);
}

void CPictureEx::OnFrameTimer()
{
    if (!m_bIsPlaying)
        return;
    // DisposeFrame reads m_nCurrFrame, so it must run before NextFrame moves the index.
    DisposeFrame();
    NextFrame();
    ShowFrame();
}

void CPictureEx::Stop()
{
    m_timer.stop();
    m_bIsPlaying = FALSE;
}

void CPictureEx::Unload()
{
    // Stopped first, so no tick can reach ShowFrame with an empty frame list.
    Stop();
    m_picture = QImage();
    m_arrFrames.clear();
    m_canvas = QImage();
    m_saved = QImage();
    m_rectSaved = QRect();
    m_PictureSize = QSize();
    m_nCurrFrame = 0;
    m_bIsGIF = FALSE;
    m_bIsInitialized = FALSE;
    m_clrBackground = QColor::fromRgba(kUnloadedBackground);
}

void CPictureEx::paintEvent(QPaintEvent *)
{
    if (m_canvas.isNull())
        return;
    QPainter(this).drawImage(0, 0, m_canvas);
}

} // namespace COM_CONTROL
