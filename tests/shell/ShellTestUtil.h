// Shared set-up of the shell tests: the application data, an owner window with
// message boxes answered by the test, and a peer on loopback.
#pragma once

#include "common/TestUtil.h"
#include "contacts/DlgMain.h"
#include "controls/VEdit.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "peer/PeerProcess.h"
#include "platform/ShellOpen.h"
#include "protocol/RequestsOut.h"
#include "shell/DlgLogin.h"
#include "shell/QuillonDlg.h"
#include "shell/ShellArrivals.h"
#include "transport/SocketConnection.h"

#include <gtest/gtest.h>

#include <memory>

namespace kcshell {

// Sign-in against the peer, with its page fetch, and the other steps of a
// test against it: a hang bound.
constexpr int kSignInLimitMs = kctest::kHangMs;

// Reconnection soon after a lost connection, also after a short session:
// for tests that cut the connection or restart the server.
constexpr UINT kQuickRetryMs = 200;
constexpr UINT kQuickRetryLimitMs = 1000;
constexpr qint64 kQuickHealthySessionMs = 100;
inline CReconnectTimes QuickReconnectTimes()
{
    return CReconnectTimes{kQuickRetryMs, kQuickRetryLimitMs, kQuickHealthySessionMs};
}

// Loads one language's texts, whatever the settings chose before.
inline void UseLanguage(const char *code)
{
    g_MainData.m_LangTable.m_strLanguage = QString::fromLatin1(code);
    g_MainData.m_LangTable.Load();
}

// A window test run once per shipped language; English again afterwards.
class CLanguageTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        UseLanguage(GetParam());
    }
    void TearDown() override { UseLanguage("en"); }
};

class CShellFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        InstallMessengerConnection(); // as the program's start-up does
        InstallShellArrivals();
        ForgetRequestsOut(); // none of an earlier test's requests is answered here
        g_MainData.m_MyInfo = USERINFO{};
        g_MainData.m_Setting.m_bAutoLogin = 0;
        g_MainData.m_arrMonitors.clear(); // no saved place moves the owner unless a test asks
        m_boxes.clear();
        // Pages the owner opens are noted, never handed to the desktop.
        platform::SetShellOpener(&m_shellOpens);
        CQuillonDlg::SetMessageBoxFunction([this](const QString &text, const QString &caption, UINT) {
            m_boxes.append(caption + u'|' + text);
            return m_nBoxAnswer;
        });
    }

    void TearDown() override
    {
        m_pOwner.reset();
        CQuillonDlg::SetMessageBoxFunction({});
        platform::SetShellOpener(nullptr);
        ForgetRequestsOut();
    }

    bool StartPeer(const QStringList &arguments = {}) { return m_peer.Start(arguments); }

    QString PeerServer() { return QStringLiteral("127.0.0.1:%1").arg(m_peer.Port("http")); }

    void MakeOwner()
    {
        m_pOwner = std::make_unique<CQuillonDlg>();
        m_pOwner->resize(400, 700);
        m_pOwner->OnInitDialog();
        m_pOwner->show();
    }

    // Types the entries and logs in; returns once the server description is
    // fetched and the connection attempt made.
    void TypeAndLogin(const QString &id, const QString &password, const QString &server = QString())
    {
        DLG_UI::CDlgLogin *login = m_pOwner->GetLoginDlg();
        ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kSignInLimitMs));
        login->ServerEdit()->setText(server.isEmpty() ? PeerServer() : server);
        login->IdEdit()->setText(id);
        login->PasswordEdit()->setText(password);
        login->OnLogin();
        ASSERT_TRUE(kctest::WaitFor([login] { return !login->IsFetching(); }, kSignInLimitMs));
    }

    bool WaitSignedIn()
    {
        return kctest::WaitFor(
            [&] {
                return m_pOwner->GetMainPanel() && m_pOwner->GetMainPanel()->isVisible()
                       && !m_pOwner->GetLoginDlg()->isVisible();
            },
            kSignInLimitMs);
    }

    int CountReceived(const QString &session, const QString &needle)
    {
        int n = 0;
        for (const QString &doc : m_peer.Documents(QStringLiteral("received"), session))
            n += doc.contains(needle) ? 1 : 0;
        return n;
    }

    struct CNotingOpener : platform::CShellOpener
    {
        BOOL Open(const QString &target) override
        {
            opened.append(target);
            return result;
        }
        QStringList opened;
        BOOL result = TRUE; // FALSE: as a desktop without a browser
    };

    CNotingOpener m_shellOpens;
    kcpeer::CPeerProcess m_peer;
    std::unique_ptr<CQuillonDlg> m_pOwner;
    QStringList m_boxes;
    int m_nBoxAnswer = 1;
};

} // namespace kcshell
