// A check box painted from the skin's 13 x 13 pictures with its label beside
// them. It keeps its own ticked flag and toggles it on each click, then
// notifies its parent (WM_COMMAND, BN_CLICKED); owners must not toggle again.
#pragma once

#include "platform/WinTypes.h"

#include <QAbstractButton>
#include <QRgb>
#include <QString>

namespace COM_CONTROL {

class CCheckBoxEx : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CCheckBoxEx(QWidget *parent = nullptr, int nID = 0);

    void SetDlgCtrlID(int nID) { m_nID = nID; }
    int GetDlgCtrlID() const { return m_nID; }

    // The picture file a paint draws for this state (full path).
    QString GetImagePathFor(int nCheck, BOOL disabled) const;

    int m_nCheck = 0;      // 1 ticked; the owner writes it and reads it back
    QString m_strFontFace; // label face
    int m_nFontSize;       // points
    QRgb m_clrBackground;  // ARGB fill behind picture and label

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void OnClicked();

    int m_nID;
};

} // namespace COM_CONTROL
