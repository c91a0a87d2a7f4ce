// The strip along the bottom of a transcript that shows the latest received
// message while the user is scrolled away from the end: the sender's round
// photo, name and text. A click on it scrolls the transcript to its end.
#pragma once

#include "chat/ChatViewSeams.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace COM_CONTROL {

class CQChatView;

class CQChatViewLastMessage : public QWidget, public IChatViewStrip
{
    Q_OBJECT
public:
    // A child of the transcript's client area, created empty and hidden; a
    // click scrolls `view` (none: the click only clears the strip).
    explicit CQChatViewLastMessage(QWidget *parent, CQChatView *view = nullptr);

    // IChatViewStrip
    // Stores the three texts, repaints and shows the strip.
    void SetMessage(const QString &photoPath, const QString &name, const QString &text) override;
    void ClearMessage() override;
    void MoveWindow(const QRect &rect) override;

    const QString &PhotoPath() const { return m_strPhotoPath; }
    const QString &Name() const { return m_strName; }
    const QString &Text() const { return m_strText; }

    // Where the parts are drawn in a strip of that size.
    static QRect PhotoRect();
    static QRect TextRect(const QSize &size);
    static QRect NameRect(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void OnLButtonUp();
    void DrawPhoto(QPainter &dc) const;
    void DrawTrimmedText(QPainter &dc, const QRect &box, const QString &text) const;

    CQChatView *m_pView;
    QString m_strPhotoPath;
    QString m_strName;
    QString m_strText;
};

} // namespace COM_CONTROL
