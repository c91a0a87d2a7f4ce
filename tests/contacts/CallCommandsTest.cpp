// The main panel's voice and video call commands and incoming calls: the
// device and server checks, and the call window they open through the factory.
#include "contacts/DlgMain.h"
#include "contacts/SimpleTreeCtrl.h"
#include "controls/DlgMessageBox.h"
#include "core/CallWindowHost.h"
#include "core/ServerInfo.h"
#include "tests/contacts/FavouritesData.h"

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <QTimer>

namespace {

using DLG_UI::CDlgMain;

// Stands in for the real call windows. Each request is kept in m_opened in the order made, so a
// test can check caller, callee, role and video flag without a window being built.
class CRecordingCallFactory : public ICallWindowFactory
{
public:
    struct Opened
    {
        QString sipKey, fromKey, toKey;
        int role, video;
    };
    ICallWindow *OpenCallWindow(const QString &sipKey, const QString &fromKey, const QString &toKey, int role,
                                int video) override
    {
        m_opened.append({sipKey, fromKey, toKey, role, video});
        // The request is recorded before the outcome is chosen, so m_opened counts attempts,
        // failed ones too. The factory's own address serves only as a non-null answer.
        return m_bAvailable ? reinterpret_cast<ICallWindow *>(this) : nullptr; // never dereferenced
    }
    QList<Opened> m_opened;
    bool m_bAvailable = true;
};

class CallCommandsTest : public kctest::CFavouritesData
{
protected:
    void SetUp() override
    {
        CFavouritesData::SetUp();
        g_MainData.LoadLanguage(QLocale(QLocale::English));
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
        // Both devices have a name from the start, so the checks pass unless a test clears one.
        g_MainData.m_Setting.m_strAudioInput = QStringLiteral("mic");
        g_MainData.m_Setting.m_strVideoName = QStringLiteral("cam");
        // The server data is global and outlives the test, so the old address and port are kept
        // for TearDown to put back.
        m_sipIp = g_ServerInfo.m_strSipIp;
        m_sipPort = g_ServerInfo.m_strSipPort;
        g_ServerInfo.m_strSipIp = QStringLiteral("127.0.0.1");
        g_ServerInfo.m_strSipPort = QStringLiteral("5060");
        g_ServerInfo.m_strTitle = QStringLiteral("Kestrun Messenger");
        SetCallWindowFactory(&m_factory);
        m_pPanel = std::make_unique<CDlgMain>(&m_owner);
        // Pick clicks at a row's place on screen, so the panel needs a size, has to be shown and
        // must have its trees built first.
        m_pPanel->resize(300, 700);
        m_pPanel->show();
        m_pPanel->BuildTrees(QString());
    }
    void TearDown() override
    {
        // The global factory pointer leads to a member of this fixture and must be withdrawn
        // before the fixture goes.
        SetCallWindowFactory(nullptr);
        g_ServerInfo.m_strSipIp = m_sipIp;
        g_ServerInfo.m_strSipPort = m_sipPort;
        g_ServerInfo.m_strTitle.clear();
        CFavouritesData::TearDown();
    }
    void DropWindows() override { m_pPanel.reset(); }
    // Selects a person by a real mouse click, which also sets the tree's anchor. The groups above
    // the node are opened first, from its parent up to the top, so that the row is laid out and
    // has a place to click.
    void Pick(TreeCtrlItem *node)
    {
        COM_CONTROL::CSimpleTreeCtrl *tree = m_pPanel->GetOrgTree();
        tree->ClearSelection();
        for (TreeCtrlItem *parent = node->m_pParent; parent; parent = parent->m_pParent)
            tree->ExpandNode(parent);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->NodeRect(node).center());
    }
    // Runs the command, answering every message box it shows; the texts shown,
    // each of which must carry the program's title.
    QStringList Run(WORD id)
    {
        QStringList shown;
        // A message box runs its own event loop inside OnCallCommand, so code after that call
        // could not close it. This timer fires within that loop, every 20 ms, and stops when Run
        // returns.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&shown] {
            // With no modal widget open the cast gives null and the tick does nothing.
            if (auto *box = dynamic_cast<CDlgMessageBox *>(QApplication::activeModalWidget())) {
                shown << box->m_strText;
                EXPECT_EQ(box->m_strCaption, QStringLiteral("Kestrun Messenger")) << box->m_strText.toStdString();
                box->done(1);
            }
        });
        answerer.start(20);
        // The command counts as handled even when the call is refused, so true is expected in the
        // failing cases as well.
        EXPECT_TRUE(m_pPanel->OnCallCommand(id));
        return shown;
    }
    kctest::FakeOwnerWindow m_owner;
    // Declared after m_owner and so destroyed before it, as the panel is built with that owner's
    // address.
    std::unique_ptr<CDlgMain> m_pPanel;
    CRecordingCallFactory m_factory;
    QString m_sipIp, m_sipPort;
};

TEST_F(CallCommandsTest, VoiceAndVideoCallThePickedUser)
{
    Pick(m_ann);
    ASSERT_EQ(m_pPanel->GetOrgTree()->GetAnchor(), m_ann);
    // With devices and server in place neither command shows a notice. 32903 opens a window with
    // video 0, 32906 one with video 1.
    EXPECT_TRUE(Run(32903).isEmpty());
    EXPECT_TRUE(Run(32906).isEmpty());
    ASSERT_EQ(m_factory.m_opened.size(), 2);
    EXPECT_EQ(m_factory.m_opened[0].fromKey, "me");
    EXPECT_EQ(m_factory.m_opened[0].toKey, "u1");
    EXPECT_EQ(m_factory.m_opened[0].role, kCallRoleCaller);
    EXPECT_EQ(m_factory.m_opened[0].video, 0);
    EXPECT_EQ(m_factory.m_opened[1].video, 1);
    // 33904 is no call command, so the panel must return false for it. It is called directly
    // because Run expects true.
    EXPECT_FALSE(m_pPanel->OnCallCommand(32904 + 1000)); // other commands are not calls
}

TEST_F(CallCommandsTest, MissingDevicesServerOrSoftphoneAreReported)
{
    Pick(m_ann);
    // Without a microphone the call is refused: one notice and no window.
    g_MainData.m_Setting.m_strAudioInput.clear();
    EXPECT_EQ(Run(32903), QStringList{"Check AudioDevice Setting"});
    EXPECT_TRUE(m_factory.m_opened.isEmpty());
    g_MainData.m_Setting.m_strAudioInput = QStringLiteral("mic");
    g_MainData.m_Setting.m_strVideoName.clear();
    EXPECT_EQ(Run(32906), QStringList{"Check VideoDevice Setting"}); // and the call goes on
    EXPECT_EQ(m_factory.m_opened.size(), 1);
    const QString notAvailable = g_MainData.GetLangText(QStringLiteral("SIP_NOTAVAILABLE"));
    // An empty server address stops the call before the factory is asked, so the count stays at 1.
    g_ServerInfo.m_strSipIp.clear();
    EXPECT_EQ(Run(32903), QStringList{notAvailable});
    EXPECT_EQ(m_factory.m_opened.size(), 1);
    g_ServerInfo.m_strSipIp = QStringLiteral("127.0.0.1");
    // Now the server is known but the factory returns null. The user gets the same text as for a
    // missing server.
    m_factory.m_bAvailable = false;
    EXPECT_EQ(Run(32903), QStringList{notAvailable});
}

// The device notices speak the language of the other windows.
TEST_F(CallCommandsTest, DeviceNoticesAreInTheChosenLanguage)
{
    const struct
    {
        const char *language;
        QString audio;
        QString video;
    } rows[] = {
        {"en", QStringLiteral("Check AudioDevice Setting"), QStringLiteral("Check VideoDevice Setting")},
        {"ko", QStringLiteral("오디오 장치 설정을 확인하세요."), QStringLiteral("비디오 장치 설정을 확인하세요.")},
    };
    Pick(m_ann);
    for (const auto &row : rows) {
        // Load takes no argument, so the language has to be set before it is called.
        g_MainData.m_LangTable.m_strLanguage = QLatin1String(row.language);
        g_MainData.m_LangTable.Load();
        g_MainData.m_Setting.m_strAudioInput.clear();
        EXPECT_EQ(Run(32903), QStringList{row.audio}) << row.language;
        // The microphone is put back so that the video run can complain only about the camera.
        g_MainData.m_Setting.m_strAudioInput = QStringLiteral("mic");
        g_MainData.m_Setting.m_strVideoName.clear();
        EXPECT_EQ(Run(32906), QStringList{row.video}) << row.language;
        g_MainData.m_Setting.m_strVideoName = QStringLiteral("cam");
    }
    // The language table is global, so English is restored for whatever runs next.
    g_MainData.LoadLanguage(QLocale(QLocale::English));
}

TEST_F(CallCommandsTest, IncomingCallOfAKnownUserOpensTheCalleeWindow)
{
    // A caller whose key is not among the known users opens no window.
    m_pPanel->ShowIncomingCall("K1", "nobody", "1");
    EXPECT_TRUE(m_factory.m_opened.isEmpty());
    // For an incoming call the own user is the callee: "u2" becomes fromKey, "me" becomes toKey,
    // and the text "1" arrives as video 1.
    m_pPanel->ShowIncomingCall("K1", "u2", "1");
    ASSERT_EQ(m_factory.m_opened.size(), 1);
    EXPECT_EQ(m_factory.m_opened[0].sipKey, "K1");
    EXPECT_EQ(m_factory.m_opened[0].fromKey, "u2");
    EXPECT_EQ(m_factory.m_opened[0].toKey, "me");
    EXPECT_EQ(m_factory.m_opened[0].role, kCallRoleCallee);
    EXPECT_EQ(m_factory.m_opened[0].video, 1);
}

} // namespace
