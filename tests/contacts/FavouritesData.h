// Shared by the favourites tests: an organisation and favourites with every
// kind of node the favourites commands and editor tell apart, a request sink
// and favtab 1.
#pragma once

#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeModel.h"
#include "core/ServerInfo.h"
#include "tests/contacts/TreeTestUtil.h"
#include "tests/core/FakeWindows.h"

namespace kctest {

// A company with Sales (Ann, Bob) and its sub-department Labs (Cy, Dee); the
// favourites root with Dee directly under it and the user folder Friends
// holding a copy of Ann and a copy of the Labs department with Cy.
class CFavouritesData : public CTreeDataTest
{
public: // the tests name these through member pointers
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        m_nSavedFavTab = g_ServerInfo.m_bFavTab;
        g_ServerInfo.m_bFavTab = 1;
        g_MainData.m_pRequestSink = &m_sink;
        SetMessengerConnection(&m_sink);
        m_company = Group("A", "0", "Company");
        m_sales = Group("B", "A", "Sales");
        m_labs = Group("L", "B", "Labs");
        m_root = Group("-1", "00000000", "Favourites", USERINFO::NODE_FAVROOT, 0);
        m_friends = Group("F", "-1", "Friends", USERINFO::NODE_FAVROOT, 1);
        m_labsCopy = Group("L", "F", "Labs", USERINFO::NODE_DIRFAV);
        m_ann = User("u1", "B", "Ann");
        m_bob = User("u2", "B", "Bob", 8);
        m_cy = User("u3", "L", "Cy");
        m_deeOrg = User("u4", "L", "Dee");
        m_dee = FavouriteUser("u4", "-1", "Dee");
        m_annCopy = FavouriteUser("u1", "F", "Ann");
        m_cyCopy = FavouriteUser("u3", "L", "Cy");
    }
    static TreeCtrlItem *FavouriteUser(const QString &key, const QString &parentKey, const QString &name)
    {
        TreeCtrlItem *user = User(key, parentKey, name);
        user->m_UserInfo.m_nNodeKind = USERINFO::NODE_DIRFAV;
        user->m_UserInfo.m_nFavourite = 1;
        return user;
    }
    // Windows that show the nodes go before the nodes do.
    virtual void DropWindows() {}
    // A fresh start for the next row of a table.
    void Fresh()
    {
        TearDown();
        SetUp();
    }
    // The texts of the rows under the node's row.
    static QStringList RowTexts(const TreeCtrlItem *node)
    {
        QStringList texts;
        for (const auto &child : static_cast<const COM_CONTROL::CTreeRow *>(node->m_hItem)->children)
            texts << COM_CONTROL::CTreeModel::Text(child.get());
        return texts;
    }
    void TearDown() override
    {
        DropWindows();
        g_MainData.m_pRequestSink = nullptr;
        SetMessengerConnection(nullptr);
        g_ServerInfo.m_bFavTab = m_nSavedFavTab;
        CTreeDataTest::TearDown();
    }
    static void Select(COM_CONTROL::CSimpleTreeCtrl *tree, std::initializer_list<TreeCtrlItem *> nodes)
    {
        tree->ClearSelection();
        for (TreeCtrlItem *node : nodes)
            tree->SelectNode(node, TRUE);
    }
    static bool InTree(const TreeCtrlItem *node, const COM_CONTROL::CSimpleTreeCtrl *tree)
    {
        return node->m_hItem && node->m_pTree == tree;
    }
    static QString Caption(const TreeCtrlItem *node)
    {
        return node->m_pTree ? node->m_pTree->GetItemText(node->m_hItem) : QString();
    }
    static TreeCtrlItem *ChildNamed(const TreeCtrlItem *parent, const QString &name)
    {
        for (TreeCtrlItem *child : parent->m_arrChildren)
            if (child->m_UserInfo.m_strName == name)
                return child;
        return nullptr;
    }
    QStringList Sent() const { return m_sink.m_sent; }

    FakeRequestSink m_sink;
    int m_nSavedFavTab = 0;
    TreeCtrlItem *m_company = nullptr, *m_sales = nullptr, *m_labs = nullptr, *m_root = nullptr;
    TreeCtrlItem *m_friends = nullptr, *m_labsCopy = nullptr, *m_ann = nullptr, *m_bob = nullptr;
    TreeCtrlItem *m_cy = nullptr, *m_dee = nullptr, *m_annCopy = nullptr, *m_cyCopy = nullptr;
    TreeCtrlItem *m_deeOrg = nullptr;
};

} // namespace kctest
