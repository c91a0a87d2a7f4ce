// The real client, wired as the program wires it, signed in as alice to
// kestrun-peer, with the peer's control port speaking as the server: what the
// tests of answers and reports a server makes up start from.
#pragma once

#include "shell/ShellTestUtil.h"

#include "shell/ProgramWiring.h"

#include "common/TestUtil.h"
#include "contacts/ListTalkBox.h"

namespace kclyingpeer {

constexpr char kAliceKey[] = "u101";
constexpr char kMinjunKey[] = "u102";
constexpr char kRoomKey[] = "r1"; // alice's room with minjun in the demo data

class CLyingPeerFixture : public kcshell::CShellFixture
{
protected:
    void SetUp() override
    {
        CShellFixture::SetUp();
        kcshell::UseLanguage("en");
        WireProgram(); // the program's own factories and connection
        ASSERT_TRUE(StartPeer());
        MakeOwner();
        TypeAndLogin(QStringLiteral("alice"), QStringLiteral("demo"));
        ASSERT_TRUE(WaitSignedIn());
        COM_CONTROL::CListTalkBox *list = m_pOwner->GetTalkList();
        ASSERT_TRUE(kctest::WaitFor([list] { return list->FindItem(QLatin1String(kRoomKey)) != nullptr; },
                                    kcshell::kSignInLimitMs));
    }

    void TearDown() override
    {
        if (m_pOwner)
            m_pOwner->Logout(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainData.m_pChatDlgFactory = nullptr;
        CShellFixture::TearDown();
    }

    // Sends alice a document as the server, its section around the element.
    bool Inject(const QString &section, const QString &element)
    {
        const QString doc = QStringLiteral("<XML><VER>20150915</VER><%1>%2</%1></XML>").arg(section, element);
        const QStringList answer = m_peer.Control(QStringLiteral("inject64 ") + QLatin1String(kAliceKey) + u' '
                                                  + QString::fromLatin1(doc.toUtf8().toBase64()));
        return !answer.isEmpty() && answer.last().startsWith(QStringLiteral("OK"));
    }
};

} // namespace kclyingpeer
