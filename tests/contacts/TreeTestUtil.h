// Shared by the tree tests: a fresh application data per test and helpers
// that enter departments, folders and users into its registries.
#pragma once

#include "core/MainData.h"

#include <gtest/gtest.h>

namespace kctest {

class CTreeDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CMainData::Exists())
            CMainData::Create();
        g_MainData.RemoveUserData();
        g_MainData.m_Setting.m_nOnlineView = 0;
        g_MainData.m_Setting.m_nTreeItemView = 1;
    }
    void TearDown() override { g_MainData.RemoveUserData(); }

    static TreeCtrlItem *Group(const QString &key, const QString &parentKey, const QString &name, int nodeKind = 0,
                               int folder = 0)
    {
        auto node = std::make_unique<TreeCtrlItem>(name);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_strParentKey = parentKey;
        node->m_UserInfo.m_nNodeKind = nodeKind;
        node->m_UserInfo.m_nFolder = folder;
        return g_MainData.AddGroupItem(std::move(node));
    }
    // Every group, then every user, under the parent the registries find.
    template <class Tree>
    static void InsertAll(Tree &tree)
    {
        for (TreeCtrlItem *group : g_MainData.m_arrGroups)
            tree.InsertTreeItem(group, g_MainData.FindParentGroup(group));
        for (TreeCtrlItem *user : g_MainData.m_arrUsers)
            tree.InsertTreeItem(user, g_MainData.FindParentGroup(user));
    }
    static TreeCtrlItem *User(const QString &key, const QString &parentKey, const QString &name, int status = 1)
    {
        auto node = std::make_unique<TreeCtrlItem>(name);
        node->m_UserInfo.m_strKey = key;
        node->m_UserInfo.m_strParentKey = parentKey;
        node->m_UserInfo.m_nKind = 1;
        node->m_UserInfo.m_nStatus = status;
        node->m_UserInfo.m_strPcDevice = QStringLiteral("1");
        return g_MainData.AddUserItem(std::move(node));
    }
};

} // namespace kctest
