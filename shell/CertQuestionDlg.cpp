#include "shell/CertQuestionDlg.h"

#include "controls/DialogGeometry.h"
#include "core/MainData.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace DLG_UI {

namespace {

constexpr QRgb kKeyColour = 0xFF505050;
constexpr int kMargin = 16;         // around the content, inside the outline
constexpr int kSectionGap = 14;     // between the question, the rows and the buttons
constexpr int kRowGap = 6;          // between two rows
constexpr int kColumnGap = 10;      // between a row's key and its value
constexpr int kMinValueWidth = 320; // names wrap at this width at the least
constexpr int kQuestionPoints = 10;
constexpr int kRowPoints = 9;
constexpr int kSha1Bytes = 20;
constexpr int kButtonGap = 10; // between yes and no, as in the message box
// The narrowest value column: a fingerprint line of this many bytes.
constexpr char kLeastPrintLine[] = "AA:BB:CC:DD:";
// The fingerprint row's key: the name of the digest, the same in every language.
constexpr char kSha1Key[] = "SHA-1";

QString Lang(const char *key)
{
    return g_MainData.GetLangText(QLatin1String(key));
}

// Certificate texts come from the server: shown as plain UTF-8, never as markup.
QString CertText(const char *field)
{
    return QString::fromUtf8(field).trimmed();
}

} // namespace

CDlgCertQuestion::CDlgCertQuestion(const QString &server, const COM_SOCKET::SSLCERTINFO &info, QWidget *pParent)
    : CDlgMessageBox(pParent), m_strServer(server), m_info(info)
{
    // The message box's frame and buttons; the message itself is laid out here.
    m_strCaption = Caption();
    m_nType = MB_YESNO;
}

QString CDlgCertQuestion::Caption()
{
    return Lang("SSL_CERT_CAPTION");
}

QString CDlgCertQuestion::Fingerprint(const unsigned char *hash)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(hash), kSha1Bytes).toHex(':').toUpper());
}

QString CDlgCertQuestion::Describe(const COM_SOCKET::SSLCERTCONTACT &contact)
{
    QStringList parts;
    for (const char *field : {contact.CommonName, contact.Organization, contact.Unit, contact.Town,
                              contact.StateProvince, contact.Country, contact.Mail}) {
        const QString text = CertText(field);
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

QString CDlgCertQuestion::QuestionText(const QString &server, const COM_SOCKET::SSLCERTINFO &info)
{
    return QStringList{Lang("SSL_UNKNOWN_CERT"), Lang("SSL_CERT_SERVER") + QLatin1Char(' ') + server,
                       Lang("SSL_CERT_SUBJECT") + QLatin1Char(' ') + Describe(info.subject),
                       Lang("SSL_CERT_ISSUER") + QLatin1Char(' ') + Describe(info.issuer),
                       QLatin1String(kSha1Key) + QLatin1Char(' ') + Fingerprint(info.hash)}
        .join(QLatin1Char('\n'));
}

int CDlgCertQuestion::Ask(const QString &server, const COM_SOCKET::SSLCERTINFO &info, QWidget *pParent)
{
    CDlgCertQuestion box(server, info, pParent);
    if (QWidget *owner = pParent ? pParent->window() : nullptr; owner && owner->isVisible())
        box.m_pAsker = owner; // laid out to its width and placed when the box is set up
    return box.exec();
}

QLabel *CDlgCertQuestion::AddLabel(const QString &text, bool bValue)
{
    auto *label = new QLabel(ClientArea());
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSize(kRowPoints);
    label->setFont(font);
    if (bValue) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    } else {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(kKeyColour));
        label->setPalette(palette);
    }
    return label;
}

BOOL CDlgCertQuestion::OnInitDialog()
{
    CDlgMessageBox::OnInitDialog();
    m_pQuestion = new QLabel(ClientArea());
    m_pQuestion->setObjectName(QStringLiteral("certQuestion"));
    m_pQuestion->setTextFormat(Qt::PlainText);
    m_pQuestion->setWordWrap(true);
    m_pQuestion->setText(Lang("SSL_UNKNOWN_CERT"));
    QFont bold = m_pQuestion->font();
    bold.setPointSize(kQuestionPoints);
    bold.setBold(true);
    m_pQuestion->setFont(bold);

    m_pFingerprint = AddLabel(Fingerprint(m_info.hash), true);
    m_pFingerprint->setObjectName(QStringLiteral("certFingerprint"));
    m_pFingerprint->setWordWrap(false); // one piece, never cut or broken
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(kRowPoints);
    m_pFingerprint->setFont(fixed);
    m_arrRows = {{AddLabel(Lang("SSL_CERT_SERVER"), false), AddLabel(m_strServer, true)},
                 {AddLabel(Lang("SSL_CERT_SUBJECT"), false), AddLabel(Describe(m_info.subject), true)},
                 {AddLabel(Lang("SSL_CERT_ISSUER"), false), AddLabel(Describe(m_info.issuer), true)},
                 {AddLabel(QLatin1String(kSha1Key), false), m_pFingerprint}};

    LayOut();
    if (m_pAsker) {
        // Over the window that asks, on its screen, whatever the window manager would pick.
        const QRect frame(QPoint(0, 0), frameGeometry().size());
        move(CentredOnOwner(frame, m_pAsker->frameGeometry(), ScreenAreas()).topLeft());
    }
    m_btnSecond.setFocus();
    return TRUE;
}

QString CDlgCertQuestion::FingerprintLines(int width) const
{
    const QFontMetrics metrics(m_pFingerprint->font());
    const QStringList bytes = Fingerprint(m_info.hash).split(QLatin1Char(':'));
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Every line but the last ends with the separator, so the lines read as one print.
        const QString piece = bytes[i] + (i + 1 < bytes.size() ? QStringLiteral(":") : QString());
        if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > width) {
            lines << line;
            line.clear();
        }
        line += piece;
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

// Widths first (the fingerprint's whole line sets the value column), then each
// text's height at its width; the window takes the sum.
void CDlgCertQuestion::LayOut()
{
    int keyWidth = 0;
    for (const auto &[key, value] : m_arrRows)
        keyWidth = std::max(keyWidth, key->sizeHint().width());
    // As wide as the whole fingerprint on one line, unless that is wider than
    // the window that asks: then the texts wrap, the fingerprint between bytes.
    m_pFingerprint->setText(Fingerprint(m_info.hash));
    int valueWidth = std::max(kMinValueWidth, m_pFingerprint->sizeHint().width());
    if (m_pAsker) {
        const QMargins frame = ClientMargins();
        const int room = m_pAsker->frameGeometry().width() - frame.left() - frame.right() - 2 * kMargin;
        const int leastValue = QFontMetrics(m_pFingerprint->font()).horizontalAdvance(QLatin1String(kLeastPrintLine));
        valueWidth = std::min(valueWidth, std::max(leastValue, room - keyWidth - kColumnGap));
        m_pFingerprint->setText(FingerprintLines(valueWidth));
    }
    const int contentWidth = keyWidth + kColumnGap + valueWidth;

    int y = kMargin;
    m_pQuestion->setGeometry(kMargin, y, contentWidth, m_pQuestion->heightForWidth(contentWidth));
    y += m_pQuestion->height() + kSectionGap;
    for (const auto &[key, value] : m_arrRows) {
        const int valueHeight = value->wordWrap() ? value->heightForWidth(valueWidth) : value->sizeHint().height();
        const int rowHeight = std::max(key->sizeHint().height(), valueHeight);
        key->setGeometry(kMargin, y, keyWidth, key->sizeHint().height());
        value->setGeometry(kMargin + keyWidth + kColumnGap, y, valueWidth, rowHeight);
        y += rowHeight + kRowGap;
    }
    y += kSectionGap - kRowGap;

    const int clientWidth = contentWidth + 2 * kMargin;
    // The message box has made and sized its buttons; they only move.
    const int left = (clientWidth - (m_btnFirst.width() + kButtonGap + m_btnSecond.width())) / 2;
    m_btnFirst.move(left, y);
    m_btnSecond.move(left + m_btnFirst.width() + kButtonGap, y);
    setFixedSize(QSize(clientWidth, y + m_btnFirst.height() + kMargin).grownBy(ClientMargins()));
}

void CDlgCertQuestion::accept()
{
    reject();
}

} // namespace DLG_UI
