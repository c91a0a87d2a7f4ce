// A fresh g_MainData per test, wired to fake windows and a fake protocol seam.
#pragma once

#include "FakeWindows.h"

#include <gtest/gtest.h>

namespace kctest {

class AppDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainData::Destroy();
        CMainData::Create();
        g_MainData.m_pChatDlgFactory = &m_factory;
        g_MainData.m_pRequestSink = &m_sink;
        SetMessengerConnection(&m_sink);
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("me");
    }
    void TearDown() override
    {
        g_MainData.DeleteAllChatDlgs();
        RunDeferredDeletes();
        // The rooms of the test go with it, as a session's at log-out.
        m_talk.m_arrItems.clear();
        CRoomRegistry::Instance().Clear();
        SetMessengerConnection(nullptr);
        CMainData::Destroy();
    }

    // Main panel with its organisation tree and owner, and the talk list.
    void WirePanel()
    {
        m_panel.m_pTree = &m_tree;
        m_panel.m_pOwner = &m_owner;
        g_MainData.m_pMainDlg = &m_panel;
        g_MainData.m_pTalkList = &m_talk;
    }

    TreeCtrlItem *AddGroup(const QString &key, const QString &parentKey = QString(), int nodeKind = 0)
    {
        return g_MainData.AddGroupItem(MakeNode(0, key, parentKey, nodeKind));
    }
    TreeCtrlItem *AddUser(const QString &key, const QString &parentKey = QString(), int favourite = 0)
    {
        auto node = MakeNode(1, key, parentKey);
        node->m_UserInfo.m_nFavourite = favourite;
        return g_MainData.AddUserItem(std::move(node));
    }

    FakeTalkList m_talk;
    FakeTree m_tree;
    FakeOwnerWindow m_owner;
    FakeMainPanel m_panel;
    FakeRequestSink m_sink;
    FakeChatFactory m_factory;
};

} // namespace kctest
