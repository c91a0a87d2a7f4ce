// The security-card question and the answer to the server's device inquiry:
// positions, prompts and answers of the card dialog, and a sign-in of a user
// the peer challenges for his disks, adapters and card.
#include "shell/ShellTestUtil.h"
#include "tests/TestDirs.h"
#include "tests/common/HostileTexts.h"
#include "tests/common/StallDetector.h"

#include "controls/OutsideText.h"
#include "controls/VEdit.h"
#include "platform/DeviceInventory.h"
#include "shell/DlgLoingCard.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

using DLG_UI::CDlgLoingCard;
using kcshell::CShellFixture;

namespace {

constexpr int kDialogLimitMs = kctest::kHangMs;

// The card of a demo user, 25 four-digit codes, as the peer's directory holds it.
QStringList DemoCard(const QString &id)
{
    QFile org(kctest::SourcePath("/peer/data/org.xml"));
    if (!org.open(QIODevice::ReadOnly))
        return {};
    // The [^>]* keeps the match inside one tag, so the CARD found belongs to the element with this
    // ID; the ID has to stand before CARD in it. An unknown user captures nothing and gives an
    // empty list, just as an unreadable file does.
    const QRegularExpression user(QStringLiteral("ID=\"%1\"[^>]* CARD=\"([0-9 ]+)\"").arg(id));
    return user.match(QString::fromUtf8(org.readAll())).captured(1).split(u' ', Qt::SkipEmptyParts);
}

// What a user types for the position: the code's first two digits for the
// first position, its last two for the second.
QString Digits(const QStringList &card, const QString &position, int i)
{
    // Positions count from 1 and the list from 0: "03" reads card[2], and a code 1234 there gives
    // "12" for i = 0 and "34" for i = 1. A position outside the card, or one that is no number,
    // yields an empty text.
    const QString code = card.value(position.toInt() - 1);
    return i == 0 ? code.left(2) : code.right(2);
}

} // namespace

TEST(CardDialog, PositionsPromptsAndAnswers)
{
    if (!CMainData::Exists())
        CMainData::Create();
    const struct
    {
        // With a key, the positions are its parts around the colon; without a colon the first is
        // empty and the second is the whole text. An empty key makes the dialog draw both
        // positions itself.
        const char *key;
        // Draws for an empty key, wrapped to the 25 codes and counted from 1: 49 gives 49 % 25 + 1
        // = 25, and 25 gives "01". The zeros in the keyed cases would show as "01" if the dialog
        // drew there by mistake.
        int random[2];
        const char *positions[2];
        const char *typed[2];
        // Each half is position:digits, with the digits always two long: "5" becomes 05, "7x"
        // keeps its leading number as 07, and letters or nothing become 00.
        const char *answer;
    } cases[] = {
        {"03:17", {0, 0}, {"03", "17"}, {"5", "42"}, "03:05,17:42"},
        {"03:17", {0, 0}, {"03", "17"}, {"ab", "7x"}, "03:00,17:07"},
        {"0317", {0, 0}, {"", "0317"}, {"12", "34"}, ":12,0317:34"},
        {"", {2, 49}, {"03", "25"}, {"", "99"}, "03:00,25:99"},
        {"", {24, 25}, {"25", "01"}, {"1", "2"}, "25:01,01:02"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        int draw = 0;
        // Set before the dialog exists, so a draw at any point of its life gets this case's
        // numbers, the first and then the second.
        CDlgLoingCard::SetRandomFunction([&] { return c.random[draw++ % 2]; });
        CDlgLoingCard dialog;
        dialog.SetCardKey(QLatin1String(c.key));
        dialog.show();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(dialog.GetPosition(i), QLatin1String(c.positions[i]));
            dialog.DigitsEdit(i)->setText(QLatin1String(c.typed[i]));
            EXPECT_EQ(dialog.DigitsEdit(i)->echoMode(), QLineEdit::Password);
        }
        QTest::mouseClick(&dialog.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), CDlgLoingCard::kConfirmed);
        EXPECT_EQ(dialog.GetAnswer(), QLatin1String(c.answer));
    }
    // The function is static and holds references to the loop's locals, which are gone by now;
    // left in place, the next dialog to draw would read dead variables.
    CDlgLoingCard::SetRandomFunction({});
    EXPECT_EQ(CDlgLoingCard::MakePrompt(0, QStringLiteral("03")), QStringLiteral("03번째 앞 두자리"));
    EXPECT_EQ(CDlgLoingCard::MakePrompt(1, QStringLiteral("17")), QStringLiteral("17번째 뒤 두자리"));
}

// The card's positions come from the server: whatever it sends, each prompt
// is one line of no more than a label keeps, shown in no long turn, while
// the answer still names the positions as they came.
TEST(CardDialog, PromptsKeepOneLineOfAnyPositionTheServerSent)
{
    if (!CMainData::Exists())
        CMainData::Create();
    kctest::StallDetector stall;
    for (const kctest::CHostileText &hostile : kctest::HostileTexts()) {
        SCOPED_TRACE(hostile.what);
        CDlgLoingCard dialog;
        dialog.SetCardKey(hostile.text + u':' + hostile.text);
        stall.Reset();
        dialog.show();
        // Drawing into a picture forces layout and painting now, so their cost falls before the
        // check of the longest turn.
        dialog.grab();
        EXPECT_LT(stall.LongestMs(), kctest::kHangTurnMs) << stall.LongestTurn().toStdString();
        for (int i = 0; i < 2; ++i) {
            const QString prompt = dialog.PromptLabel(i)->text();
            EXPECT_LE(prompt.size(), COM_CONTROL::kMaxOutsideLineUnits);
            EXPECT_FALSE(prompt.contains(u'\n'));
        }
        // Only the prompt is shortened. The position taken from the key stays whole, since the
        // answer has to repeat it.
        EXPECT_EQ(CDlgLoingCard::MakePosition(1, hostile.text + u':' + hostile.text), hostile.text);
    }
}

// Runs once for each language of the instantiation below. The title follows the language, while
// the instruction and prompts are expected in Korean in both.
class CardDialogLook : public kcshell::CLanguageTest
{};

TEST_P(CardDialogLook, ShowsEveryTextWhole)
{
    CDlgLoingCard dialog;
    dialog.SetCardKey(QStringLiteral("07:21"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kctest::kHangMs));
    EXPECT_EQ(dialog.windowTitle(), g_MainData.GetLangText(QStringLiteral("SECURITYCARD")));
    // A text missing from the language table could make both sides of the comparison above empty
    // and equal.
    EXPECT_FALSE(dialog.windowTitle().isEmpty());
    auto *instruction = dialog.ClientArea()->findChild<QLabel *>(QStringLiteral("33147"));
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->text(), QStringLiteral("보안카드의 해당번호를 입력하세요."));
    EXPECT_EQ(dialog.PromptLabel(0)->text(), QStringLiteral("07번째 앞 두자리"));
    const QRect client = dialog.ClientArea()->rect();
    for (QLabel *label : dialog.ClientArea()->findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        // Measures the text as a single line, so a label passes only if it needs no wrapping.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "cut text";
        // A widget's geometry is relative to its parent, so this comparison holds for labels
        // placed directly in the client area.
        EXPECT_TRUE(client.contains(label->geometry()));
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(dialog.PromptLabel(i)->geometry().intersects(dialog.DigitsEdit(i)->geometry()));
        EXPECT_TRUE(client.contains(dialog.DigitsEdit(i)->geometry()));
        EXPECT_TRUE(dialog.DigitsEdit(i)->GetDisplayedCue().isEmpty());
    }
    EXPECT_TRUE(client.contains(dialog.OkButton().geometry()));
    // Saving does not create directories. The language in the file name keeps one run from
    // overwriting the other's picture.
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    dialog.grab().save(kctest::BinaryPath("/screenshots/card-%1.png").arg(QLatin1String(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Languages, CardDialogLook, ::testing::Values("en", "ko"));

// Signs in against the peer with a made-up device tree in place of the machine's own. A test that
// expects the card dialog must call AnswerCard before logging in, because the dialog blocks in its
// own loop.
class CardChallengeTest : public CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        // One mounted USB stick with a FAT volume "1234-ABCD" (serial 305441741).
        const QString sys = m_machine.filePath(QStringLiteral("sys"));
        const QString disk = sys + QStringLiteral("/devices/pci0000:00/usb1/1-4/host7/block/sdb");
        // Makes the whole chain of directories down to the partition. Write creates none, so this
        // has to come before the files below.
        QDir().mkpath(disk + QStringLiteral("/sdb1"));
        Write(sys + QStringLiteral("/devices/pci0000:00/usb1/1-4/idVendor"), "0951");
        Write(sys + QStringLiteral("/devices/pci0000:00/usb1/1-4/idProduct"), "1666");
        Write(disk + QStringLiteral("/removable"), "1");
        Write(disk + QStringLiteral("/sdb1/partition"), "1");
        Write(disk + QStringLiteral("/sdb1/dev"), "8:17");
        QDir().mkpath(sys + QStringLiteral("/block"));
        QFile::link(disk, sys + QStringLiteral("/block/sdb"));
        QDir().mkpath(m_machine.filePath(QStringLiteral("disk/by-uuid")));
        // The name read as hexadecimal, 0x1234ABCD, is the serial 305441741. Nothing exists at the
        // target, so only the link's text, ending in sdb1, can tie the volume to the partition.
        QFile::link(QStringLiteral("../../sdb1"), m_machine.filePath(QStringLiteral("disk/by-uuid/1234-ABCD")));
        Write(m_machine.filePath(QStringLiteral("mounts")), "/dev/sdb1 /media/u/KEY vfat rw 0 0\n");
        platform::CDeviceRoots roots;
        roots.m_strSys = sys;
        roots.m_strDiskById = m_machine.filePath(QStringLiteral("disk"));
        roots.m_strMounts = m_machine.filePath(QStringLiteral("mounts"));
        CQuillonDlg::SetDeviceRoots(roots);
    }
    void TearDown() override
    {
        // The roots are static and outlive the fixture, while m_machine deletes its directory with
        // it; later tests must not be left pointing there.
        CQuillonDlg::SetDeviceRoots({});
        CShellFixture::TearDown();
    }

    // Returns void because ASSERT_TRUE needs that; a failure leaves this helper only, and the
    // caller goes on.
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Watches for the card dialog (which runs its own loop inside the dispatch)
    // and hands it to act, which ends it.
    void AnswerCard(std::function<void(CDlgLoingCard &)> act)
    {
        m_watch.setInterval(20);
        // The dialog's own loop also serves timers, which is how the poll gets in while the
        // dispatch is blocked. act is copied, but whatever it captured by reference must live
        // until the dialog is answered.
        QObject::connect(&m_watch, &QTimer::timeout, [this, act] {
            // Another modal window, such as a message box, casts to null and the poll simply goes
            // on.
            auto *dialog = qobject_cast<CDlgLoingCard *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped first, so that events run inside act cannot fire the timer again and answer
            // the same dialog twice. One call of AnswerCard therefore serves one dialog.
            m_watch.stop();
            act(*dialog);
            // Counted after act returns, so a test that sees 1 knows the dialog has already been
            // dealt with.
            ++m_nAnswered;
        });
        m_watch.start();
    }

    QTimer m_watch;
    int m_nAnswered = 0;
    QTemporaryDir m_machine;
};

TEST_F(CardChallengeTest, DavidAnswersTheCardAndReportsHisDevices)
{
    ASSERT_TRUE(StartPeer());
    const QStringList card = DemoCard(QStringLiteral("david"));
    // Digits would quietly type nothing for a missing code, so a card that was not read whole
    // stops the test here.
    ASSERT_EQ(card.size(), 25);
    MakeOwner();
    QString positions[2];
    AnswerCard([&](CDlgLoingCard &dialog) {
        for (int i = 0; i < 2; ++i) {
            // Kept for comparison with the inquiry the peer logged, which shows that the dialog
            // used the server's positions and drew none.
            positions[i] = dialog.GetPosition(i);
            QTest::keyClicks(dialog.DigitsEdit(i), Digits(card, positions[i], i));
        }
        QTest::mouseClick(&dialog.OkButton(), Qt::LeftButton);
    });
    TypeAndLogin(QStringLiteral("david"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_nAnswered << m_boxes.join(u'\n').toStdString();
    EXPECT_TRUE(m_boxes.isEmpty());

    // The positions were the peer's card key; the answer went back with both lists.
    const QStringList sent = m_peer.Documents(QStringLiteral("sent"), QStringLiteral("u203"));
    // The log is named from the peer's side: the inquiry is among what it sent, the answer among
    // what it received.
    const auto inquiry =
        std::find_if(sent.begin(), sent.end(), [](const QString &d) { return d.contains(u"LOGINREQ"); });
    ASSERT_NE(inquiry, sent.end());
    EXPECT_TRUE(inquiry->contains(QStringLiteral("CARDKEY=\"%1:%2\"").arg(positions[0], positions[1])));
    const QStringList received = m_peer.Documents(QStringLiteral("received"), QStringLiteral("u203"));
    const auto answer =
        std::find_if(received.begin(), received.end(), [](const QString &d) { return d.contains(u"LOGINRES"); });
    ASSERT_NE(answer, received.end());
    // Serial, vendor and product run together, and a comma closes the entry even when it is the
    // only one.
    EXPECT_TRUE(answer->contains(QStringLiteral("USB=\"305441741VID_0951PID_1666,\""))) << answer->toStdString();
    // Adapters differ from machine to machine, so the expected list is asked of the platform at
    // run time.
    EXPECT_TRUE(answer->contains(QStringLiteral("MAC=\"%1\"").arg(platform::GetMacList()))) << answer->toStdString();
    EXPECT_TRUE(m_peer.Rejects().isEmpty()) << m_peer.Rejects().join(u'\n').toStdString();
}

TEST_F(CardChallengeTest, ClosedCardDialogSendsNoAnswer)
{
    ASSERT_TRUE(StartPeer());
    MakeOwner();
    AnswerCard([](CDlgLoingCard &dialog) { dialog.reject(); });
    TypeAndLogin(QStringLiteral("david"), QStringLiteral("demo"));
    ASSERT_TRUE(kctest::WaitFor([&] { return m_nAnswered == 1; }, kDialogLimitMs));
    // An answer that must not come cannot be waited for; the pause gives a wrongly sent one time
    // to reach the peer before the count.
    QTest::qWait(300);
    EXPECT_EQ(CountReceived(QStringLiteral("*"), QStringLiteral("LOGINRES")), 0);
    EXPECT_EQ(CQuillonDlg::GetStatus(), 0);
    EXPECT_EQ(m_pOwner->GetMainPanel(), nullptr);
}

TEST_F(CardChallengeTest, AnInquiryWithEveryFlagOffIsAnsweredWithThreeEmptyTexts)
{
    ASSERT_TRUE(StartPeer());
    // Has to be switched on before the login, since the inquiry comes during it.
    ASSERT_EQ(m_peer.Control(QStringLiteral("emptyloginreq on")).last(), QStringLiteral("OK"));
    MakeOwner();
    TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
    ASSERT_TRUE(WaitSignedIn()) << m_boxes.join(u'\n').toStdString();
    const QStringList received = m_peer.Documents(QStringLiteral("received"), QStringLiteral("u101"));
    const auto answer =
        std::find_if(received.begin(), received.end(), [](const QString &d) { return d.contains(u"LOGINRES"); });
    ASSERT_NE(answer, received.end());
    // The three attributes must still be present, side by side in this order, with empty texts;
    // leaving them out would fail.
    EXPECT_TRUE(answer->contains(QStringLiteral("USB=\"\" MAC=\"\" CARD=\"\""))) << answer->toStdString();
    EXPECT_EQ(m_nAnswered, 0); // no card dialog
}
