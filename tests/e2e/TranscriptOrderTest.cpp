// The order of a room's transcript across a server restart, through the
// program as it is wired: alice in this process, minjun a second run of this
// program (its own home and application data) driven by commands on its
// input. Both chat, the server is killed, each writes one message while it is
// away, and the server starts again: once both messages are stored, both
// windows list the room's rows in the server's order, each date line between
// the two days it parts and each member's line at its place.
#include "shell/ShellTestUtil.h"

#include "chat/ChatDlg.h"
#include "chat/ChatTimeText.h"
#include "chat/ChatViewDefs.h"
#include "chat/QChatView.h"
#include "e2e/RoomWindow.h"
#include "e2e/SecondClient.h"
#include "shell/ProgramWiring.h"

#include <QTest>

namespace kcorder {

namespace {

constexpr char kOrderRoomKey[] = "r1"; // alice's room with minjun in the demo data
// One step of either client, and a second client's start (sign-in, page, room).
constexpr int kOrderStepMs = kctest::kHangMs;
constexpr int kOrderClientStartMs = kctest::kHangMs;
// Both clients' retries while the server is away and once it is back.
constexpr int kOrderReconnectLimitMs = kctest::kHangMs;
constexpr char kOrderServerVariable[] = "KC_ORDER_CLIENT_SERVER";
constexpr char kOrderMinjunFilter[] = "TranscriptOrderTest.DISABLED_Minjun";
// How long minjun's client waits for its next command before it gives up.
constexpr int kOrderCommandLimitMs = 180000;
constexpr QChar kField = u'\t';
constexpr char kFirstNumber[] = "1"; // a room's first message

// One item of a transcript as the checks read it.
struct COrderItem
{
    int kind = 0;
    QString number; // empty for a line without one, or an own message still waiting
    qint64 time = 0;
    QString text;
};

// One row of the server's history.
struct COrderRow
{
    QString kind; // TALK, ROOMIN or ROOMOUT
    QString number;
    qint64 time = 0;
    QString text;
};

QStringList WriteItems(DLG_UI::CChatDlg *chat)
{
    QStringList lines;
    const COM_CONTROL::CChatViewModel &model = chat->ChatView()->Model();
    for (int i = 0; i < model.GetItemCount(); ++i) {
        const COM_CONTROL::CHATITEM *item = model.GetItem(i);
        lines.append(QString::number(item->mKind) + kField + ChatNumberText(item->mNumber) + kField
                     + QString::number(item->mTime) + kField + (item->mCut == 1 ? item->mFullText : item->mText));
    }
    return lines;
}

QList<COrderItem> ReadItems(const QStringList &lines)
{
    QList<COrderItem> items;
    for (const QString &line : lines) {
        const QStringList fields = line.split(kField);
        items.append(
            {fields.value(0).toInt(), fields.value(1), fields.value(2).toLongLong(), fields.mid(3).join(kField)});
    }
    return items;
}

bool IsMessage(const COrderItem &item)
{
    return item.kind == COM_CONTROL::CHATKIND_RECEIVE_TEXT || item.kind == COM_CONTROL::CHATKIND_SEND_TEXT;
}

// Whether the window's item stands for the server's row.
bool Matches(const COrderItem &item, const COrderRow &row)
{
    if (row.kind == u"TALK")
        return IsMessage(item) && item.number == row.number && item.text == row.text;
    return item.kind == COM_CONTROL::CHATKIND_SYSTEM && item.time == row.time;
}

// What is out of place in the window: its rows must be the server's last
// ones in the server's order, up to the newest, and a date line must stand
// exactly where the day changes (or first, above the oldest row, and above
// the room's first message, which always has one).
QStringList OrderFaults(const QList<COrderItem> &items, const QList<COrderRow> &rows)
{
    QStringList faults;
    QList<COrderItem> shown;
    for (const COrderItem &item : items) {
        if (item.kind != COM_CONTROL::CHATKIND_DATE_LINE)
            shown.append(item);
    }
    qsizetype start = 0;
    while (!shown.isEmpty() && start < rows.size() && !Matches(shown.first(), rows[start]))
        ++start;
    if (shown.isEmpty() || start == rows.size())
        return {QStringLiteral("the window's first row is none of the server's")};
    if (rows.size() - start != shown.size())
        faults.append(QStringLiteral("%1 rows shown from the first, the server has %2")
                          .arg(shown.size())
                          .arg(rows.size() - start));
    for (qsizetype i = 0; i < shown.size() && start + i < rows.size(); ++i) {
        if (!Matches(shown[i], rows[start + i]))
            faults.append(QStringLiteral("row %1 shows \"%2\" (%3) where the server has \"%4\" (%5)")
                              .arg(i)
                              .arg(shown[i].text, shown[i].number, rows[start + i].text, rows[start + i].number));
    }
    const COrderItem *previous = nullptr;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const COrderItem &item = items[i];
        const bool dateLine = item.kind == COM_CONTROL::CHATKIND_DATE_LINE;
        if (dateLine) {
            const COrderItem *next = i + 1 < items.size() ? &items[i + 1] : nullptr;
            const bool firstMessage = next && IsMessage(*next) && next->number == QLatin1String(kFirstNumber);
            if (!next || next->kind == COM_CONTROL::CHATKIND_DATE_LINE
                || ChatDayText(next->time) != ChatDayText(item.time)
                || (previous && ChatDayText(previous->time) == ChatDayText(item.time) && !firstMessage))
                faults.append(
                    QStringLiteral("date line %1 at item %2 parts no two days").arg(ChatDayText(item.time)).arg(i));
            continue;
        }
        if (previous && ChatDayText(previous->time) != ChatDayText(item.time)
            && items[i - 1].kind != COM_CONTROL::CHATKIND_DATE_LINE)
            faults.append(QStringLiteral("no date line before item %1 (\"%2\")").arg(i).arg(item.text));
        previous = &item;
    }
    return faults;
}

// The numbers of the messages shown, in the window's order.
QStringList Numbers(const QList<COrderItem> &items)
{
    QStringList numbers;
    for (const COrderItem &item : items) {
        if (IsMessage(item))
            numbers.append(item.number);
    }
    return numbers;
}

// The window shows each text as a message the server numbered.
bool ShowsStored(DLG_UI::CChatDlg *chat, const QStringList &texts)
{
    const QList<COrderItem> items = ReadItems(WriteItems(chat));
    return std::all_of(texts.begin(), texts.end(), [&](const QString &text) {
        return std::any_of(items.begin(), items.end(), [&](const COrderItem &item) {
            return IsMessage(item) && item.text == text && !item.number.isEmpty();
        });
    });
}

// Types the line into the window's editor and sends it with Return.
bool Type(DLG_UI::CChatDlg *chat, const QString &text)
{
    QWidget *editor = chat->Editor();
    if (!kctest::WaitFor([editor] { return editor->isEnabled(); }, kOrderStepMs))
        return false;
    editor->setFocus();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}

} // namespace

class TranscriptOrderTest : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        WireProgram();
        CQuillonDlg::SetReconnectTimes(kcshell::QuickReconnectTimes());
        kcshell::UseLanguage("en");
    }

    void TearDown() override
    {
        m_minjun.Stop();
        if (HasFailure())
            std::fprintf(stderr, "--- minjun's client:\n%s\n", m_minjun.Output().constData());
        if (m_pOwner)
            m_pOwner->Logout(0);
        g_MainData.DeleteAllChatDlgs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CQuillonDlg::SetReconnectTimes(CReconnectTimes{});
        CShellFixture::TearDown();
    }

    DLG_UI::CChatDlg *SignInWithRoom(const QString &id, const QString &server)
    {
        MakeOwner();
        TypeAndLogin(id, QStringLiteral("demo"), server);
        if (!WaitSignedIn())
            return nullptr;
        return kce2e::OpenRoomFromTalkList(*m_pOwner, QLatin1String(kOrderRoomKey), kcshell::kSignInLimitMs);
    }

    QList<COrderRow> ServerRows()
    {
        QList<COrderRow> rows;
        for (const QString &line : m_peer.Control(QStringLiteral("rows ") + QLatin1String(kOrderRoomKey))) {
            const QStringList words = line.split(u' ');
            // A member's line has no text: the control line ends with its user key.
            if (words.size() >= 5 && words[0] == u"W")
                rows.append({words[1], words[1] == u"TALK" ? words[2] : QString(), words[3].toLongLong(),
                             QString::fromUtf8(QByteArray::fromBase64(words.value(5).toLatin1()))});
        }
        return rows;
    }

    // Minjun's side.
    void RunMinjun();

    kce2e::CSecondClient m_minjun;
};

TEST_F(TranscriptOrderTest, MessagesWrittenOnBothSidesWhileTheServerRestartsShowInItsOrderInBothWindows)
{
    ASSERT_TRUE(StartPeer());
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("alice"), PeerServer());
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    ASSERT_TRUE(m_minjun.Start(QLatin1String(kOrderMinjunFilter), {{QLatin1String(kOrderServerVariable), PeerServer()}},
                               kOrderClientStartMs));

    // They chat.
    ASSERT_TRUE(Type(chat, QStringLiteral("before-alice")));
    ASSERT_EQ(m_minjun.Ask(QStringLiteral("type before-minjun"), QStringLiteral("typed")).size(), 1);
    const QStringList before = {QStringLiteral("before-alice"), QStringLiteral("before-minjun")};
    ASSERT_TRUE(kctest::WaitFor([&] { return ShowsStored(chat, before); }, kOrderStepMs));
    ASSERT_EQ(
        m_minjun.Ask(QStringLiteral("stored ") + before.join(u' '), QStringLiteral("stored"), kOrderStepMs * 2).size(),
        2);

    // The server goes; each writes while it is away; it comes back.
    m_peer.Kill();
    ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 0; }, kcshell::kSignInLimitMs));
    ASSERT_EQ(m_minjun.Ask(QStringLiteral("offline"), QStringLiteral("offline"), kcshell::kSignInLimitMs).size(), 1);
    ASSERT_TRUE(Type(chat, QStringLiteral("offline-alice")));
    ASSERT_EQ(m_minjun.Ask(QStringLiteral("type offline-minjun"), QStringLiteral("typed")).size(), 1);
    ASSERT_TRUE(m_peer.Restart());
    const QStringList offline = {QStringLiteral("offline-alice"), QStringLiteral("offline-minjun")};
    EXPECT_TRUE(kctest::WaitFor([&] { return ShowsStored(chat, offline); }, kOrderReconnectLimitMs));
    const QStringList stored =
        m_minjun.Ask(QStringLiteral("stored ") + offline.join(u' '), QStringLiteral("stored"), kOrderReconnectLimitMs);
    ASSERT_EQ(stored.size(), 2);

    const QList<COrderRow> rows = ServerRows();
    const QList<COrderItem> alice = ReadItems(WriteItems(chat));
    const QList<COrderItem> minjun =
        ReadItems(QString::fromUtf8(QByteArray::fromBase64(stored[1].toLatin1())).split(u'\n'));
    const QStringList aliceFaults = OrderFaults(alice, rows);
    EXPECT_TRUE(aliceFaults.isEmpty()) << aliceFaults.join(u'\n').toStdString() << "\nin alice's window:\n"
                                       << WriteItems(chat).join(u'\n').toStdString();
    const QStringList minjunFaults = OrderFaults(minjun, rows);
    EXPECT_TRUE(minjunFaults.isEmpty())
        << minjunFaults.join(u'\n').toStdString() << "\nin minjun's window:\n"
        << QString::fromUtf8(QByteArray::fromBase64(stored[1].toLatin1())).toStdString();
    const QStringList aliceNumbers = Numbers(alice);
    const QStringList minjunNumbers = Numbers(minjun);
    EXPECT_EQ(aliceNumbers.mid(aliceNumbers.size() - 4), minjunNumbers.mid(minjunNumbers.size() - 4));
}

// Minjun's client: signed in with the room open, it answers "type TEXT"
// (typed into the window and sent, or queued while the server is away:
// "typed"), "offline" (its connection is gone: "offline"), "stored TEXT..."
// (each text shows as a message the server numbered: "stored" and the
// transcript, one item a line in Base64) and "quit".
void TranscriptOrderTest::RunMinjun()
{
    DLG_UI::CChatDlg *chat = SignInWithRoom(QStringLiteral("minjun"), qEnvironmentVariable(kOrderServerVariable));
    ASSERT_NE(chat, nullptr) << m_boxes.join(u'\n').toStdString();
    kce2e::Reply(QStringLiteral("ready"));
    kce2e::CCommandInput input;
    for (QString line; !(line = input.Next(kOrderCommandLimitMs)).isEmpty() && line != u"quit";) {
        const QString command = line.section(u' ', 0, 0);
        const QStringList arguments = line.section(u' ', 1).split(u' ', Qt::SkipEmptyParts);
        if (command == u"type") {
            ASSERT_TRUE(Type(chat, arguments.join(u' ')));
            kce2e::Reply(QStringLiteral("typed"));
        } else if (command == u"offline") {
            ASSERT_TRUE(kctest::WaitFor([&] { return m_pOwner->IsSessionUp() == 0; }, kcshell::kSignInLimitMs));
            kce2e::Reply(QStringLiteral("offline"));
        } else if (command == u"stored") {
            ASSERT_TRUE(kctest::WaitFor([&] { return ShowsStored(chat, arguments); }, kOrderReconnectLimitMs));
            kce2e::Reply(QStringLiteral("stored ")
                         + QString::fromLatin1(WriteItems(chat).join(u'\n').toUtf8().toBase64()));
        }
    }
}

TEST_F(TranscriptOrderTest, DISABLED_Minjun)
{
    if (qEnvironmentVariableIsEmpty(kOrderServerVariable))
        GTEST_SKIP() << "started by MessagesWrittenOnBothSidesWhileTheServerRestartsShowInItsOrderInBothWindows only";
    RunMinjun();
}

} // namespace kcorder
