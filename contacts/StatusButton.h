// The presence-status button in the main panel's top-left corner: the own
// status as an icon over a background picture, a menu of the statuses the user
// can choose, and the USER STATUS request for every choice.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QWidget>

class QMenu;

namespace COM_CONTROL {

class CBmpMenuButton : public QWidget
{
    Q_OBJECT
public:
    // Menu commands, as the system numbers them.
    enum : UINT {
        ID_STATUS_ONLINE = 32797,
        ID_STATUS_BUSY = 32798,
        ID_STATUS_MEETING = 32799,
        ID_STATUS_LUNCH = 32800,
        ID_STATUS_PHONE = 32801,
        ID_STATUS_OUT = 32802,
    };

    // One entry of the status menu.
    struct CStatusEntry
    {
        UINT command;
        int status;
        const char *langKey;
    };
    static constexpr int kMenuEntries = 6;
    static const CStatusEntry *MenuEntries();

    explicit CBmpMenuButton(QWidget *parent = nullptr);
    // The button of the main panel with the panel's two background pictures.
    static CBmpMenuButton *CreateForPanel(QWidget *panel);

    void SetImages(const QString &normal, const QString &hover);
    QString GetNormalImage() const { return m_strNormalImage; }
    QString GetHoverImage() const { return m_strHoverImage; }

    // Sets status 1 (also the owner's back-from-idle and unlock).
    void OnStatusOnline();
    // Sets status 2 (the owner's idle check).
    void OnIdle();
    // A menu command 32797..32802 sets its status; FALSE for any other id.
    BOOL OnCommand(UINT id);
    // The status becomes the button's and the own presence, and is sent to the
    // server as USER STATUS, also when it is the status already shown.
    void SetStatus(int status);
    // Only what the button shows (the server's own word on the status).
    void ShowStatus(int status);
    int GetStatus() const { return m_nStatus; }
    // While no messenger connection is up the button shows the offline
    // picture; the status itself is kept and shows again on reconnection.
    void SetOffline(BOOL offline);
    BOOL IsOffline() const { return m_bOffline; }
    // The status icon drawn now.
    QString CurrentIconName() const;
    int GetHover() const { return m_nHover; }

    // The icon file of a status (folder image/status); empty for none.
    static QString StatusIconName(int status);
    // The status a menu command sets; 0 for another id.
    static int StatusOfCommand(UINT id);
    // The background picture in use now (hover or normal).
    QString CurrentBackground() const;

    // The status menu with its six owner-drawn entries; the caller owns it.
    QMenu *BuildStatusMenu();
    // Where the menu opens: 20 pixels right of the left edge, 1 below the bottom.
    QPoint MenuPosition() const;
    void ShowStatusMenu();
    // Paints one menu entry into rect (its top-left is the item's).
    static void PaintMenuItem(QPainter &dc, const QRect &rect, UINT command, bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void SetHover(int hover);
    // Every picture the button may show, loaded at its first paint: a status
    // change later paints from memory, never from the disk.
    void LoadPictures(qreal ratio);

    int m_nStatus = 1;
    BOOL m_bOffline = FALSE;
    QString m_strNormalImage;
    QString m_strHoverImage;
    int m_nHover = 0;
    qreal m_dLoadedRatio = 0; // the device ratio the pictures were loaded for
};

} // namespace COM_CONTROL
