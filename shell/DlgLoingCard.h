// The security-card question of a sign-in: two card positions, from the
// server's card key or drawn at random, and the two digits the user reads off
// the card for each; the answer goes back in USER LOGINRES.
#pragma once

#include "shell/SmallBoxDlg.h"

#include <functional>

class QLabel;

namespace COM_CONTROL {
class CVEdit;
}

namespace DLG_UI {

class CDlgLoingCard : public CSmallBoxDlg
{
    Q_OBJECT
public:
    // Template controls, as the system numbers them.
    enum {
        IDC_INSTRUCTION = 33147,
        IDC_FIRST_PROMPT = 33186,
        IDC_FIRST_DIGITS = 33184,
        IDC_SECOND_PROMPT = 33187,
        IDC_SECOND_DIGITS = 33185,
        IDC_OK = 33146,
    };
    // The modal result of a confirmed answer; anything else means no answer.
    static constexpr int kConfirmed = 88;

    // A random value; its remainder by 25 picks a card position. Tests put their own in place.
    using RandomFn = std::function<int()>;
    static void SetRandomFunction(RandomFn fn);

    CDlgLoingCard();

    // Set before the dialog runs: "07:21" names both positions; empty draws them.
    void SetCardKey(const QString &key) { m_strCardKey = key; }
    BOOL OnInitDialog() override;
    // Builds the answer from the two edits and ends the run with kConfirmed.
    void OnOK() override;
    QString GetAnswer() const { return m_strAnswer; }

    // The prompt of position i (0 first, 1 second) for a card key.
    static QString MakePosition(int i, const QString &cardKey);
    static QString MakePrompt(int i, const QString &position);
    // "07:12,21:34" from the positions and the typed digits.
    static QString MakeAnswer(const QString positions[2], const QString &first, const QString &second);

    QString GetPosition(int i) const { return m_strPositions[i]; }
    QLabel *PromptLabel(int i) const { return m_pPrompts[i]; }
    COM_CONTROL::CVEdit *DigitsEdit(int i) const { return m_pEdits[i]; }

private:
    QLabel *MakeLabel(int id, const QString &text, const QRect &rect);

    QString m_strPositions[2];
    QString m_strAnswer;
    QString m_strCardKey;
    QLabel *m_pPrompts[2] = {nullptr, nullptr};
    COM_CONTROL::CVEdit *m_pEdits[2] = {nullptr, nullptr};
};

} // namespace DLG_UI
