// The recipient strip of the memo compose window: the recipients as name chips
// with a remove mark, wrapped into rows and scrolled by whole rows with two
// small buttons at the right edge.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class TreeCtrlItem;

namespace COM_CONTROL {

class CBmpButton;

class CUserHair : public QWidget
{
    Q_OBJECT

public:
    enum { IDC_SCROLL_DOWN = 467, IDC_SCROLL_UP = 468 };

    struct STITEM
    {
        QString strName;
        QRectF rcBox;  // measured text box, width + 16 and height + 2
        int nLeft = 0; // where the last paint put it
        int nTop = 0;
        TreeCtrlItem *pUser = nullptr; // not owned; gone with the next user list
        QString strKey;                // the recipient's key, which outlives the node
    };

    explicit CUserHair(QWidget *parent = nullptr);
    ~CUserHair() override;

    void AddItem(const QString &name, TreeCtrlItem *user);
    // Index of the chip that begins row m_nScrollRow; -1 when there is no such row.
    int GetScrollStart() const;
    void ScrollUp();
    void ScrollDown();
    // Where each chip stands when the rows start at chip 0: row index, left and top.
    struct PLACE
    {
        int row = 0;
        int left = 0;
        int top = 0;
    };
    std::vector<PLACE> LayoutRows(int from) const;
    // The usable row width: the client width less the button column.
    int RowWidth() const;

    std::vector<std::unique_ptr<STITEM>> m_arrChips;
    QString m_strFontFace;
    int m_nFontSize = 8;
    int m_nScrollRow = 0;
    int m_nMinItems = -1; // chips are removed only while more than this remain

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont ChipFont() const;
    void PlaceButtons();

    CBmpButton *m_btnUp;
    CBmpButton *m_btnDown;
};

} // namespace COM_CONTROL
