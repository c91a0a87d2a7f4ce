// A single-line edit whose line of text sits in the middle of the box, with
// its own 1-pixel frame and a grey cue while it is empty and unfocused
// (history search, guest login, login and lock windows), and a hint in its
// place while it is empty and focused where one is set.
#pragma once

#include <QLineEdit>
#include <QRect>
#include <QString>

namespace COM_CONTROL {

class CVEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CVEdit(QWidget *pParent = nullptr);

    // Cue and displayed cue become the text; the box repaints.
    void SetCueText(const QString &text);
    QString GetCueText() const { return m_strCueText; }
    // Empty while the box has the focus, the cue otherwise.
    QString GetDisplayedCue() const { return m_strDisplayCue; }
    // Whether a paint now draws the cue.
    bool IsCueShown() const;
    // A hint drawn as the cue is while the box is empty and has the focus,
    // when the cue gives way: a box that takes the focus at once still tells
    // what goes in it. None unless set.
    void SetFocusHint(const QString &text);
    QString GetFocusHint() const { return m_strFocusHint; }
    // The text's inner margins left and right (the system's edit margins);
    // the line stays centred vertically.
    void SetMargins(int left, int right);

    // The strips above and below the text line and the client rectangle
    // between them, in the box's coordinates, for the current size and font.
    QRect GetTopBand() const { return m_rcTopBand; }
    QRect GetBottomBand() const { return m_rcBottomBand; }
    QRect GetClientRect() const { return m_rcClient; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Places the text line: recomputed whenever size or font change, never
    // from painting, so no paint can ask for another layout.
    void CalcBands();

    QRect m_rcTopBand;
    QRect m_rcBottomBand;
    QRect m_rcClient;
    QString m_strCueText;
    QString m_strDisplayCue;
    QString m_strFocusHint;
    int m_nLeftMargin;
    int m_nRightMargin;
};

} // namespace COM_CONTROL
