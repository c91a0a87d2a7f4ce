// The owner window's routing of the call answers to the open call window of
// the call they concern.
#include "core/CallWindowHost.h"
#include "shell/ShellTestUtil.h"

using kcshell::CShellFixture;

namespace {

// Plays an open call window for the owner's dispatch: it is registered for as long as it lives, so
// an alarm text handed to the owner can reach it. StartCall and CloseCall just append a word to
// m_log, and a test reads there which calls came and in what order.
class CRecordingCall : public ICallWindow
{
public:
    CRecordingCall(QString from, QString to, int role)
        : m_strFrom(std::move(from)), m_strTo(std::move(to)), m_nRole(role)
    {
        RegisterCallWindow(this);
    }
    ~CRecordingCall() override { UnregisterCallWindow(this); }
    QString GetSipKey() const override { return m_strSipKey; }
    void SetSipKey(const QString &sipKey) override { m_strSipKey = sipKey; }
    QString GetFromKey() const override { return m_strFrom; }
    QString GetToKey() const override { return m_strTo; }
    int GetRole() const override { return m_nRole; }
    void StartCall() override { m_log << QStringLiteral("start"); }
    void CloseCall() override { m_log << QStringLiteral("close"); }
    QString m_strSipKey, m_strFrom, m_strTo;
    int m_nRole;
    QStringList m_log;
};

QString Alarm(const QString &body)
{
    return QStringLiteral("<XML><VER>20150915</VER><ALARM>%1</ALARM></XML>").arg(body);
}

class OwnerCallDispatchTest : public CShellFixture
{};

TEST_F(OwnerCallDispatchTest, AnswersReachTheWindowOfTheirCallOnly)
{
    MakeOwner();
    CRecordingCall first(QStringLiteral("me"), QStringLiteral("u1"), kCallRoleCaller);
    CRecordingCall second(QStringLiteral("me"), QStringLiteral("u2"), kCallRoleCaller);
    // The answers come in the reverse order of the windows, so giving a key to the first window
    // without one would fail: K2 has to find the pair me and u2.
    m_pOwner->HandleReceivedText(Alarm("<SIPRES SIPKEY=\"K2\" FROM_USERKEY=\"me\" TO_USERKEY=\"u2\"/>"));
    m_pOwner->HandleReceivedText(Alarm("<SIPRES SIPKEY=\"K1\" FROM_USERKEY=\"me\" TO_USERKEY=\"u1\"/>"));
    EXPECT_EQ(first.m_strSipKey, "K1");
    EXPECT_EQ(second.m_strSipKey, "K2");
    // In a result the other user is the sender, so from and to are swapped against the window's
    // own. RESULT 1 starts the call and 0 closes it.
    m_pOwner->HandleReceivedText(
        Alarm("<SIPRESULT SIPKEY=\"K1\" RESULT=\"1\" FROM_USERKEY=\"u1\" TO_USERKEY=\"me\"/>"));
    m_pOwner->HandleReceivedText(
        Alarm("<SIPRESULT SIPKEY=\"K2\" RESULT=\"0\" FROM_USERKEY=\"u2\" TO_USERKEY=\"me\"/>"));
    // K9 belongs to neither window. Although u1 and me are the users of the first one, a key that
    // is given decides, and the log stays at "start".
    m_pOwner->HandleReceivedText(Alarm("<SIPHANGUP SIPKEY=\"K9\" FROM_USERKEY=\"u1\" TO_USERKEY=\"me\"/>"));
    EXPECT_EQ(first.m_log, QStringList{"start"});
    EXPECT_EQ(second.m_log, QStringList{"close"});
    m_pOwner->HandleReceivedText(Alarm("<SIPCLOSE SIPKEY=\"K1\" FROM_USERKEY=\"u1\" TO_USERKEY=\"me\"/>"));
    EXPECT_EQ(first.m_log, QStringList({"start", "close"}));
}

TEST_F(OwnerCallDispatchTest, HangUpWithoutKeyIsMatchedByTheTwoUsers)
{
    MakeOwner();
    CRecordingCall callee(QStringLiteral("u1"), QStringLiteral("me"), kCallRoleCallee);
    callee.m_strSipKey = QStringLiteral("K5");
    m_pOwner->HandleReceivedText(Alarm("<SIPHANGUP SIPKEY=\"\" FROM_USERKEY=\"u2\" TO_USERKEY=\"me\"/>"));
    EXPECT_TRUE(callee.m_log.isEmpty());
    // A readiness answer is the caller's business, never the callee's.
    m_pOwner->HandleReceivedText(
        Alarm("<SIPRESULT SIPKEY=\"K5\" RESULT=\"1\" FROM_USERKEY=\"me\" TO_USERKEY=\"u1\"/>"));
    EXPECT_TRUE(callee.m_log.isEmpty());
    // With an empty key the two users decide: u1 and me are this window's pair, so it closes
    // although it holds K5.
    m_pOwner->HandleReceivedText(Alarm("<SIPHANGUP SIPKEY=\"\" FROM_USERKEY=\"u1\" TO_USERKEY=\"me\"/>"));
    EXPECT_EQ(callee.m_log, QStringList{"close"});
}

} // namespace
