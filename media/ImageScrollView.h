// The picture surface of the capture window: a scrolling picture on which the
// user draws freehand strokes in the pen colour. Finished strokes go to the
// room as stroke frames; strokes of the others are added and drawn likewise.
#pragma once

#include "media/StrokeFrame.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <memory>
#include <vector>

namespace COM_CONTROL {

class CImageScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum { IDC_VIEW = 123 };

    explicit CImageScrollView(QWidget *parent = nullptr);
    ~CImageScrollView() override;

    // Shows the picture; strokes stay. A null picture does nothing.
    void SetBitmap(const QImage &image);
    // Shows the picture of the file and deletes the file; a file that cannot
    // be read leaves no picture and is kept.
    void LoadImageFile(const QString &path);
    // The picture with all strokes, white elsewhere, at the scroll size.
    bool SaveAsPng(const QString &path);
    void ClearStrokes();
    void SendClear();
    // Paints picture and strokes in picture coordinates.
    void DrawPicture(QPainter &dc, const QSize &size) const;
    // Appends a received stroke (taken over).
    void AddStroke(std::unique_ptr<PLIST> stroke);

    QSize GetScrollSize() const { return m_sizeScroll; }
    int StrokeCount() const { return int(m_arrStrokes.size()); }
    const PLIST *GetStroke(int index) const { return m_arrStrokes[size_t(index)].get(); }
    const PLIST *GetCurStroke() const { return m_pCurStroke.get(); }
    bool HasImage() const { return !m_image.isNull(); }

    std::unique_ptr<PLIST> m_pCurStroke;
    std::vector<std::unique_ptr<PLIST>> m_arrStrokes;
    QString m_strHint;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    quint16 m_nPenRed = 0;
    quint16 m_nPenGreen = 0;
    quint16 m_nPenBlue = 0;
    // The room the strokes go to and the own user key; without a room the
    // view neither records nor sends strokes.
    QString m_strRoomKey;
    QString m_strUserKey;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetScrollSize(const QSize &size);
    void FinishStroke();
    void SendFrame(const QByteArray &frame);
    // The sizing edges under a point of the view, as Qt edges.
    Qt::Edges EdgesAt(const QPoint &point) const;

    QImage m_image;
    QSize m_sizeScroll;
};

} // namespace COM_CONTROL
