// The modal dialog in which the user picks the face, size and colour of the
// own chat messages, with a live preview. It only returns the choice in its
// members; the chat window saves it.
#pragma once

#include "controls/ColorListBox.h"
#include "controls/QevDialog.h"

#include <QString>
#include <QStringList>

#include <vector>

class QListWidget;
class QPushButton;

namespace DLG_UI {

class CDlgFont : public CQevDialog
{
    Q_OBJECT
public:
    // Template and control ids.
    enum : UINT { IDD = 165 };
    enum {
        IDC_STATIC_FONT = 1054,
        IDC_STATIC_SIZE = 33238,
        IDC_STATIC_COLOR = 33239,
        IDC_LIST_FONT = 1055,
        IDC_LIST_SIZE = 1056,
        IDC_LIST_COLOR = 1057,
        IDC_STATIC_PREVIEW = 1059,
        IDC_BUTTON_OK = 33146,
        IDC_BUTTON_CANCEL = 1028,
    };

    // The item data of one colour entry: its shown name and its colour.
    struct COLORITEM
    {
        QString name;
        int red = 0;
        int green = 0;
        int blue = 0;
    };

    // The sample text of the preview.
    static const QString kPreviewText;

    explicit CDlgFont(QWidget *pParent = nullptr);
    ~CDlgFont() override;

    // The current choice, set before the dialog runs.
    void SetFontInfo(const QString &face, int size, BYTE red, BYTE green, BYTE blue);

    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // One enumerated font: traced, and its name added to the face list unless
    // it names a vertical variant ("@").
    void EnumFontFamExProc(const QString &fullName, const QString &script, const QString &style);
    // Any of the three lists changed its selection.
    void OnSelChange();

    // The sizes and colours the lists offer, in their order.
    static const QStringList &SizeTexts();
    static const std::vector<COLORITEM> &ColorTable(); // names are the language keys

    // The control with that id; null when there is none.
    QWidget *GetDlgItem(int nID) const;
    // The rectangle the preview text is centred in, and the band a selection
    // change repaints (client coordinates).
    QRect PreviewRect() const;
    QRect PreviewBand() const;
    const std::vector<COLORITEM> &ColorItems() const { return m_colorItems; }

    QListWidget *m_pFontList;
    QListWidget *m_pSizeList;
    COM_CONTROL::CColorListBox m_lstColor;
    QString m_strFace;
    int m_nSize = 0;
    BYTE m_byRed = 255;
    BYTE m_byGreen = 255;
    BYTE m_byBlue = 255;

protected:
    void OnPaint(QPainter &dc) override;

private:
    void CreateControls();
    void FillSizes();
    void FillColors();
    void FillFaces();
    void SelectCurrent();
    void SetTexts();

    std::vector<COLORITEM> m_colorItems;
    QPushButton *m_pOk;
    QPushButton *m_pCancel;
};

} // namespace DLG_UI
