// A static picture that plays animated GIFs (the busy animation of the chat
// and remote-control windows): the frames are cut out of the file, decoded
// one by one, and stepped by a timer on the user-interface thread into a
// canvas that painting copies.
#pragma once

#include "platform/WinTypes.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QVector>
#include <QWidget>

namespace COM_CONTROL {

class CGifReader;

// One decoded frame.
struct GifFrame
{
    QImage picture; // the frame's own pixels, width x height
    int width = 0;
    int height = 0;
    int left = 0; // position inside the logical screen
    int top = 0;
    int delay = -1;   // hundredths of a second; -1 without a graphic control block
    int disposal = 0; // 2: background afterwards, 3: what was there before
};

class CPictureEx : public QWidget
{
    Q_OBJECT
public:
    explicit CPictureEx(QWidget *parent = nullptr);
    ~CPictureEx() override;

    // The program's busy animation (141 x 39).
    BOOL Load();
    // Reads a GIF (or, whole, any picture Qt reads) and prepares the canvas;
    // FALSE when nothing could be read.
    BOOL LoadFromGlobal(const QByteArray &data);
    // A still picture is drawn into the canvas (TRUE when it could be); an
    // animation starts playing and the result is FALSE, as for nothing loaded.
    BOOL Draw();
    // Ends playing at once; the frame shown stays on the canvas.
    void Stop();
    // Stops and forgets the picture, its frames and the canvas.
    void Unload();

    BOOL IsGIF() const { return m_bIsGIF; }
    BOOL IsAnimatedGIF() const { return m_bIsGIF && m_arrFrames.size() > 1; }
    BOOL IsPlaying() const { return m_bIsPlaying; }
    BOOL IsInitialized() const { return m_bIsInitialized; }
    QSize GetSize() const { return m_PictureSize; }
    int GetFrameCount() const { return int(m_arrFrames.size()); }
    const GifFrame &GetFrame(int index) const { return m_arrFrames[index]; }
    int GetCurrentFrame() const { return m_nCurrFrame; }
    QColor GetBkColor() const { return m_clrBackground; }
    const QImage &GetCanvas() const { return m_canvas; }
    // How long the frame now shown stays; 0 when not playing.
    int GetFrameInterval() const;

    // A frame's time on screen: 10 ms per hundredth above 4, else 100 ms
    // (which covers frames without a control block, delay -1).
    static int FrameDelayMs(int delay);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BOOL LoadGif(const CGifReader &reader, const QByteArray &data);
    BOOL LoadStill(const QByteArray &data, const char *format);
    void PrepareCanvas(QSize size);
    void ShowFrame();
    void DisposeFrame();
    void NextFrame();
    void OnFrameTimer();

    QSize m_PictureSize;
    QColor m_clrBackground;
    BOOL m_bIsGIF = FALSE;
    BOOL m_bIsPlaying = FALSE;
    BOOL m_bIsInitialized = FALSE;
    int m_nCurrFrame = 0;
    QImage m_picture; // a still picture
    QVector<GifFrame> m_arrFrames;
    QImage m_canvas;
    QImage m_saved; // the area under the frame shown, while its disposal is 3
    QRect m_rectSaved;
    QTimer m_timer;
};

} // namespace COM_CONTROL
