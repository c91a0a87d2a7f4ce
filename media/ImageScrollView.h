// The picture surface of the capture window: a scrolling picture on which the
// user draws freehand strokes in the pen colour. Finished strokes go to the
// room as stroke frames; strokes of the others are added and drawn likewise.
#pragma once

#include "media/StrokeFrame.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>

#include <memory>
#include <vector>

class IMessengerConnection;

namespace COM_CONTROL {

// A received picture may have at most this many pixels (64 MB decoded).
inline constexpr qint64 kMaxPicturePixels = 4096LL * 4096;
// Received strokes kept per picture, points in all of them, and points of one stroke
// (what one stroke frame can carry): a member cannot make every repaint slow.
inline constexpr int kMaxStrokes = 2000;
inline constexpr qsizetype kMaxStrokePoints = 500000;
inline constexpr int kMaxPointsPerStroke = (kMaxStrokeFrameBytes - 6) / 8;

class CImageScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum { IDC_VIEW = 123 };

    explicit CImageScrollView(QWidget *parent = nullptr);
    ~CImageScrollView() override;

    // Shows the picture; strokes stay. A null picture does nothing.
    void SetBitmap(const QImage &image);
    // Shows the picture of the file and deletes the file; a file whose header
    // tells no picture size leaves no picture and is kept. The file is decoded
    // on a worker: the picture shows once it is decoded, and one of more than
    // kMaxPicturePixels is refused with a line in the view, as is one that
    // cannot be decoded within the memory its header's size takes.
    void LoadImageFile(const QString &path);
    // Forgets a decode still running (its file is being written anew).
    void CancelLoad()
    {
        ++m_nLoadSerial;
        m_bLoading = false;
    }
    bool IsLoading() const { return m_bLoading; }
    // The picture with all strokes, white elsewhere, at the scroll size.
    bool SaveAsPng(const QString &path);
    void ClearStrokes();
    void SendClear();
    // Paints picture and strokes in picture coordinates.
    void DrawPicture(QPainter &dc, const QSize &size) const;
    // Appends a received stroke (taken over). Strokes beyond kMaxStrokes or
    // kMaxStrokePoints in all, and points beyond kMaxPointsPerStroke, are dropped.
    void AddStroke(std::unique_ptr<PLIST> stroke);

    QSize GetScrollSize() const { return m_sizeScroll; }
    int StrokeCount() const { return int(m_arrStrokes.size()); }
    const PLIST *GetStroke(int index) const { return m_arrStrokes[size_t(index)].get(); }
    const PLIST *GetCurStroke() const { return m_pCurStroke.get(); }
    bool HasImage() const { return !m_image.isNull(); }
    // The pencil the view shows over the picture (a cross when its art is missing).
    static QCursor PencilCursor();
    const QImage &GetImage() const { return m_image; }

    std::unique_ptr<PLIST> m_pCurStroke;
    std::vector<std::unique_ptr<PLIST>> m_arrStrokes;
    QString m_strHint;
    // A line about the last received picture (refused as too large); empty when none.
    QString m_strNotice;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    quint16 m_nPenRed = 0;
    quint16 m_nPenGreen = 0;
    quint16 m_nPenBlue = 0;
    // The room the strokes go to and the own user key; without a room the
    // view neither records nor sends strokes.
    QString m_strRoomKey;
    QString m_strUserKey;
    // Where the strokes go; the messenger connection when null.
    IMessengerConnection *m_pConnection = nullptr;

signals:
    // Another picture shows: one taken here, or one received and decoded.
    void PictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetScrollSize(const QSize &size);
    void FinishStroke();
    void SendFrame(const QByteArray &frame);
    // The sizing edges under a point of the view, as Qt edges.
    Qt::Edges EdgesAt(const QPoint &point) const;

    void OnImageLoaded(int serial, const QString &path, const QImage &image, bool tooLarge);

    QImage m_image;
    QSize m_sizeScroll;
    int m_nLoadSerial = 0;
    bool m_bLoading = false;
    qsizetype m_nStrokePoints = 0; // points of all finished strokes
};

} // namespace COM_CONTROL
