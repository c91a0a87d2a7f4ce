/*
 * A search field that switches between a painted cue and a real QLineEdit. A press on the box
 * clears the cue and reveals the edit; losing the focus restores the cue and hides the edit again
 * if it is empty. Enter, from the box or a child, and the magnifier's click all end in
 * NotifyEnter, which sends one message without the text, so the receiver has to fetch it with
 * GetSearchText.
 */
#include "controls/SearchEdit.h"

#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "controls/CustomBitmapButton.h"
#include "controls/ImeMode.h"
#include "controls/OwnerMessage.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace COM_CONTROL {

namespace {

constexpr int kSkinCategory = 7; // image/searchedit
constexpr char kCueKey[] = "SEARCHFOR";
constexpr QRgb kFrame = 0xFFD0C8D7; // RGB(208, 200, 215)
constexpr QRgb kCueColour = 0xFF8C8C8C;
constexpr QPoint kCueAt(20, 3);
constexpr int kCuePoints = 8;
constexpr int kEditPoints = 8; // the application's default font
// The inner edit: left and top inset; a resize makes it as wide as the client
// less kEditWidthLess and as high as the client less kEditHeightLess, in place.
constexpr int kEditLeft = 5;
constexpr int kEditTop = 2;
constexpr int kEditWidthLess = 24;
constexpr int kEditHeightLess = 4;

bool IsEnterKey(const QEvent *event)
{
    // The type is tested before the cast, since the filter passes in events of every type.
    // Releases do not count, so letting go of Enter does not notify a second time.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

CSearchEdit::CSearchEdit(QWidget *pParent)
    : QWidget(pParent), platform::MessageTarget(this), m_strCueText(GetControlLangText(QLatin1String(kCueKey))),
      m_strDisplayCue(m_strCueText)
{
    // Qt no longer clears the background with this set, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pIconButton = new CCustomBitmapButton(this, IDC_SEARCH_ICON);
    // Tab can reach the magnifier, but by this policy a click on it does not take the focus from
    // the edit.
    m_pIconButton->setFocusPolicy(Qt::TabFocus);
    const auto image = [this](const char *name) {
        return m_ResourcePath.GetImagePath(kSkinCategory, QLatin1String(name));
    };
    m_pIconButton->LoadImages(image("search.png"), image("search(in).png"), image("search(put).png"),
                              image("search.png"));
    m_pIconButton->installEventFilter(this);

    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("edit%1").arg(IDC_SEARCH_EDIT));
    m_pEdit->setFrame(false);
    m_pEdit->setFont(QFont(GetControlFontFace(), kEditPoints));
    m_pEdit->installEventFilter(this);
    // The cue is painted by the box, not by the edit, so the box must repaint when the text
    // becomes empty or stops being so.
    connect(m_pEdit, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    m_pEdit->hide();
}

CSearchEdit::~CSearchEdit() = default;

void CSearchEdit::SetSearchText(const QString &text)
{
    if (text.isEmpty()) {
        m_strDisplayCue = m_strCueText;
        m_pEdit->clear();
        m_pEdit->hide();
    } else {
        // The stored cue may stay as it is, because paintEvent skips it while the edit holds text.
        m_pEdit->setText(text);
        m_pEdit->show();
    }
    update();
}

QString CSearchEdit::GetSearchText() const
{
    return m_pEdit->text();
}

void CSearchEdit::RefreshCueText()
{
    m_strCueText = GetControlLangText(QLatin1String(kCueKey));
    m_strDisplayCue = m_strCueText;
    update();
}

LRESULT CSearchEdit::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The low word of wParam is the control's id and the high word the notification code; anything
    // but the magnifier's click goes on to the base class.
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_SEARCH_ICON && HIWORD(wParam) == BN_CLICKED) {
        NotifyEnter();
        return 0;
    }
    return platform::MessageTarget::OnMessage(msg, wParam, lParam);
}

void CSearchEdit::NotifyEnter()
{
    SendOwnerMessage(this, UWM_SEARCHEDIT_ENTER, 0, 0);
}

// The magnifier stays a square as tall as the box at its right end. The edit's
// right end reaches under it; the magnifier is kept above the edit, so it is
// always seen and clicked.
void CSearchEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    // For a box of 200 by 22 the magnifier starts at 178, while the edit runs from 5 to 181, so 3
    // pixels of it lie underneath.
    m_pIconButton->setGeometry(cx - cy, 0, cy, cy);
    m_pEdit->setGeometry(kEditLeft, kEditTop, cx - kEditWidthLess, cy - kEditHeightLess);
    m_pIconButton->raise();
}

void CSearchEdit::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.fillRect(rect(), Qt::white);
    dc.setPen(QColor::fromRgba(kFrame));
    // A one pixel pen draws the right and bottom lines one pixel beyond the rectangle's size,
    // hence the -1 to keep them inside the widget.
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_pEdit->text().isEmpty() || m_strDisplayCue.isEmpty())
        return;
    dc.setFont(QFont(GetControlFontFace(), kCuePoints));
    dc.setPen(QColor::fromRgba(kCueColour));
    dc.drawText(QRect(kCueAt, QPoint(width(), height())), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                m_strDisplayCue);
}

void CSearchEdit::mousePressEvent(QMouseEvent *event)
{
    m_strDisplayCue.clear();
    // Shown before it is given the focus, as a hidden widget cannot take it at once.
    m_pEdit->show();
    m_pEdit->setFocus(Qt::MouseFocusReason);
    update();
    QWidget::mousePressEvent(event);
}

void CSearchEdit::keyPressEvent(QKeyEvent *event)
{
    if (IsEnterKey(event)) {
        NotifyEnter();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSearchEdit::OnEditFocusOut()
{
    // Restored even when text remains; it then shows only once the text is emptied.
    m_strDisplayCue = m_strCueText;
    if (m_pEdit->text().isEmpty())
        m_pEdit->hide();
    update();
}

// Enter is caught in the box and in its children before they act on it.
bool CSearchEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (IsEnterKey(event)) {
        NotifyEnter();
        // Consuming the key also stops it from travelling up to keyPressEvent, which would notify
        // again for the same press.
        return true;
    }
    if (watched == m_pEdit) {
        if (event->type() == QEvent::FocusOut)
            OnEditFocusOut();
        else if (event->type() == QEvent::FocusIn)
            SetImeNativeMode(this);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace COM_CONTROL
