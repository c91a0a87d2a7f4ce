// The state every protocol test starts from: a fresh application data wired
// to fake windows, with a known own user, settings and language, no
// server-time offset, no zip switch and no file log.
#pragma once

#include "core/AppDataFixture.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/RequestsOut.h"

#include <gtest/gtest.h>

namespace kctest {

class ProtocolFixture : public AppDataTest
{
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        g_MainData.m_MyInfo = USERINFO();
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("u0");
        g_MainData.m_nServerTimeOffset = 0;
        g_MainData.m_strLanguage = QStringLiteral("ko");
        CMainSetting &setting = g_MainData.m_Setting;
        setting.m_nTreeItemSort = 1;
        setting.m_strChatFont = QStringLiteral("Face");
        setting.m_strChatFontSize = QStringLiteral("10");
        setting.m_strChatFontColor = QStringLiteral("RGB(0,0,0)");
        setting.m_strChatCf = QStringLiteral("cf");
        setting.m_strChatCfSize = QStringLiteral("12");
        g_ServerInfo.m_bZip = 0;
        g_ServerInfo.m_bSaveLog = 0;
        ForgetRequestsOut();
    }

    // As if this client had sent `count` requests that the answers of the
    // kind answer: only then are such answers read.
    static void Asked(AskedAnswer kind, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            NoteRequestOut(kind);
    }

    void TearDown() override
    {
        ForgetRequestsOut();
        g_ServerInfo.m_bZip = 0;
        g_ServerInfo.m_bSaveLog = 0;
        AppDataTest::TearDown();
    }
};

} // namespace kctest
