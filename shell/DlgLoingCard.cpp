/*
 * Asks for two codes of a numbered security card and joins them into one answer text. OnInitDialog
 * settles both card positions, from the card key or by a random draw, and shows a prompt with a
 * masked entry for each. The positions stay in m_strPositions, so OnOK answers for the same ones
 * the user was asked about. A replacement for the random source has to be set before OnInitDialog,
 * since the draws happen there.
 */
#include "shell/DlgLoingCard.h"

#include "controls/OutsideText.h"
#include "controls/VEdit.h"
#include "core/MainData.h"
#include "core/StringUtil.h"

#include <QLabel>
#include <QRandomGenerator>

namespace DLG_UI {

namespace {

constexpr UINT kTemplateId = 171;
constexpr int kCardPositions = 25; // numbered codes on a card
// The system's own texts of the template and the prompts.
constexpr char16_t kInstruction[] = u"보안카드의 해당번호를 입력하세요.";
constexpr char16_t kOkText[] = u"확인";
constexpr char16_t kOrdinal[] = u"번째";
constexpr char16_t kFront[] = u" 앞";
constexpr char16_t kBack[] = u" 뒤";
constexpr char16_t kTwoDigits[] = u" 두자리";
// The client area and the template's controls in it.
constexpr QSize kClientSize(317, 146);
constexpr QRect kInstructionRect(14, 12, 289, 22);
// Index i is one row in both arrays: a prompt and its entry share the same top, 44 or 78, and the
// same height.
constexpr QRect kPromptRects[2] = {QRect(14, 44, 170, 26), QRect(14, 78, 170, 26)};
constexpr QRect kEditRects[2] = {QRect(192, 44, 64, 26), QRect(192, 78, 64, 26)};
constexpr QRect kOkRect(242, 110, 62, 28);
constexpr int kTextPoints = 9;
constexpr int kEditMargin = 6;

// A local static, made on first use and shared by every dialog of the program.
CDlgLoingCard::RandomFn &RandomFunction()
{
    static CDlgLoingCard::RandomFn fn;
    return fn;
}

int NextRandom()
{
    // With no function set, the global generator supplies 0 to 24.
    if (RandomFunction())
        return RandomFunction()();
    return int(QRandomGenerator::global()->bounded(kCardPositions));
}

} // namespace

void CDlgLoingCard::SetRandomFunction(RandomFn fn)
{
    RandomFunction() = std::move(fn);
}

CDlgLoingCard::CDlgLoingCard() : CSmallBoxDlg(kTemplateId, IDC_OK)
{}

// The draw is brought into 1 to 25 whatever its sign: 0 gives "01", 24 gives "25" and -1 gives
// "25" too. A card key replaces it: "07:19" gives "07" for i = 0 and "19" for i = 1. A key without
// a colon leaves the first position empty and is the second one whole.
QString CDlgLoingCard::MakePosition(int i, const QString &cardKey)
{
    // Drawn even when the key decides, as the card's own draw is.
    const int drawn = (NextRandom() % kCardPositions + kCardPositions) % kCardPositions + 1;
    if (cardKey.isEmpty())
        return QStringLiteral("%1").arg(drawn, 2, 10, QLatin1Char('0'));
    const qsizetype colon = cardKey.indexOf(u':');
    if (i == 0)
        return colon < 0 ? QString() : cardKey.left(colon);
    return colon < 0 ? cardKey : cardKey.mid(colon + 1);
}

// The first prompt asks for the front two digits of its code and the second for the back two: "07"
// with i = 0 reads "07번째 앞 두자리".
QString CDlgLoingCard::MakePrompt(int i, const QString &position)
{
    return position + QString::fromUtf16(kOrdinal) + QString::fromUtf16(i == 0 ? kFront : kBack)
           + QString::fromUtf16(kTwoDigits);
}

QString CDlgLoingCard::MakeAnswer(const QString positions[2], const QString &first, const QString &second)
{
    // Pads a number to two digits but never shortens it: "5" becomes "05". Positions "07" and "19"
    // with the entries "5" and "42" give "07:05,19:42".
    const auto digits = [](const QString &text) {
        return QStringLiteral("%1").arg(StrToInt(text), 2, 10, QLatin1Char('0'));
    };
    return positions[0] + u':' + digits(first) + u',' + positions[1] + u':' + digits(second);
}

QLabel *CDlgLoingCard::MakeLabel(int id, const QString &text, const QRect &rect)
{
    auto *label = new QLabel(text, ClientArea());
    label->setObjectName(QString::number(id));
    // A prompt can hold text from the card key, which a label would otherwise show as rich text if
    // it looked like markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(rect);
    QFont font = label->font();
    font.setPointSize(kTextPoints);
    label->setFont(font);
    label->show();
    return label;
}

BOOL CDlgLoingCard::OnInitDialog()
{
    SetUpFrame(kClientSize, g_MainData.GetLangText(QStringLiteral("SECURITYCARD")));

    MakeLabel(IDC_INSTRUCTION, QString::fromUtf16(kInstruction), kInstructionRect);
    const int promptIds[2] = {IDC_FIRST_PROMPT, IDC_SECOND_PROMPT};
    const int editIds[2] = {IDC_FIRST_DIGITS, IDC_SECOND_DIGITS};
    for (int i = 0; i < 2; ++i) {
        m_strPositions[i] = MakePosition(i, m_strCardKey);
        // Only the label's text goes through OutsideLineText; m_strPositions keeps the position as
        // it was made, and that is what the answer carries.
        m_pPrompts[i] =
            MakeLabel(promptIds[i], COM_CONTROL::OutsideLineText(MakePrompt(i, m_strPositions[i])), kPromptRects[i]);
        m_pEdits[i] = new COM_CONTROL::CVEdit(ClientArea());
        m_pEdits[i]->setObjectName(QString::number(editIds[i]));
        m_pEdits[i]->setEchoMode(QLineEdit::Password);
        m_pEdits[i]->SetCueText(QString()); // the edit's search cue has no place here
        m_pEdits[i]->setTextMargins(kEditMargin, 0, kEditMargin, 0);
        m_pEdits[i]->setGeometry(kEditRects[i]);
        m_pEdits[i]->show();
    }
    m_pEdits[0]->setFocus();

    SetUpOkButton(kOkRect, QString::fromUtf16(kOkText));
    return TRUE;
}

void CDlgLoingCard::OnOK()
{
    // Without both entries there is nothing to read, so OK leaves the dialog open.
    if (!m_pEdits[0] || !m_pEdits[1])
        return;
    // Stored before the dialog ends, so the answer is complete when the result is reported.
    m_strAnswer = MakeAnswer(m_strPositions, m_pEdits[0]->text(), m_pEdits[1]->text());
    done(kConfirmed);
}

} // namespace DLG_UI
