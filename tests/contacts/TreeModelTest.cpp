#include "contacts/TreeModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using COM_CONTROL::CTreeModel;
using COM_CONTROL::CTreeRow;

namespace {

// Groups at the top, each with its users; enough of them that removing most
// groups one at a time closes up the model's list of the rows it made.
constexpr int kModelGroups = 40;
constexpr int kModelUsersPerGroup = 60;

struct CFilledTreeModel
{
    // The nodes outlive the model, whose end reads the nodes of rows left.
    std::vector<std::unique_ptr<TreeCtrlItem>> groups;
    std::vector<std::unique_ptr<TreeCtrlItem>> users;
    CTreeModel model;

    CFilledTreeModel()
    {
        for (int g = 0; g < kModelGroups; ++g) {
            groups.push_back(std::make_unique<TreeCtrlItem>(QStringLiteral("G%1").arg(g)));
            model.InsertRow(groups.back().get(), QStringLiteral("G%1").arg(g), nullptr, -1);
        }
        // Users come group by group in turn, and every third one at the front
        // of its group, so that the order rows are made in is not the tree's.
        for (int u = 0; u < kModelUsersPerGroup; ++u) {
            for (int g = 0; g < kModelGroups; ++g) {
                users.push_back(std::make_unique<TreeCtrlItem>(QStringLiteral("U%1.%2").arg(g).arg(u)));
                auto *row = static_cast<CTreeRow *>(groups[size_t(g)]->m_hItem);
                model.InsertRow(users.back().get(), users.back()->m_UserInfo.m_strName, row, u % 3 == 0 ? 0 : -1);
            }
        }
    }

    std::vector<TreeCtrlItem *> All() const
    {
        std::vector<TreeCtrlItem *> all;
        for (const auto &node : groups)
            all.push_back(node.get());
        for (const auto &node : users)
            all.push_back(node.get());
        return all;
    }
};

TEST(TreeModelTest, RemovingEveryRowClearsEveryHandleWhateverWasRemovedBefore)
{
    struct Case
    {
        const char *what;
        int groupsRemoved; // the first ones, each with its users
        int usersRemoved;  // then single users of the groups left
    };
    const Case cases[] = {
        {"nothing removed before", 0, 0},
        {"a few single users", 0, 25},
        {"a few groups, too few to close up the list", 3, 0},
        {"most groups, which closes up the list", kModelGroups - 5, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CFilledTreeModel filled;
        for (int g = 0; g < c.groupsRemoved; ++g) {
            TreeCtrlItem *group = filled.groups[size_t(g)].get();
            filled.model.RemoveRow(static_cast<CTreeRow *>(group->m_hItem));
            EXPECT_EQ(group->m_hItem, nullptr);
        }
        int removed = 0;
        for (auto it = filled.users.rbegin(); it != filled.users.rend() && removed < c.usersRemoved; ++it) {
            TreeCtrlItem *user = it->get();
            if (!user->m_hItem)
                continue; // its group went
            filled.model.RemoveRow(static_cast<CTreeRow *>(user->m_hItem));
            EXPECT_EQ(user->m_hItem, nullptr);
            ++removed;
        }
        EXPECT_EQ(removed, c.usersRemoved);
        EXPECT_EQ(filled.model.TopCount(), kModelGroups - c.groupsRemoved);
        // Rows made after the removals are freed with the rest.
        TreeCtrlItem *late = filled.users.front().get();
        if (!late->m_hItem) {
            filled.model.InsertRow(late, QStringLiteral("late"), nullptr, 0);
            ASSERT_NE(late->m_hItem, nullptr);
        }

        filled.model.RemoveAll();
        EXPECT_EQ(filled.model.TopCount(), 0);
        for (const TreeCtrlItem *node : filled.All())
            EXPECT_EQ(node->m_hItem, nullptr) << node->m_UserInfo.m_strName.toStdString();

        // The model takes a tree again after it, and removes that one too.
        TreeCtrlItem *group = filled.groups.back().get();
        CTreeRow *row = filled.model.InsertRow(group, QStringLiteral("again"), nullptr, -1);
        filled.model.InsertRow(late, QStringLiteral("late"), row, -1);
        ASSERT_EQ(row->children.size(), 1u);
        EXPECT_EQ(row->children.front()->node, late);
        filled.model.RemoveAll();
        EXPECT_EQ(group->m_hItem, nullptr);
        EXPECT_EQ(late->m_hItem, nullptr);
    }
}

TEST(TreeModelTest, ANodeShownAgainElsewhereKeepsItsNewRowWhenTheOldOneGoes)
{
    TreeCtrlItem group(QStringLiteral("G"));
    TreeCtrlItem user(QStringLiteral("U"));
    CTreeModel model;
    CTreeRow *groupRow = model.InsertRow(&group, QStringLiteral("G"), nullptr, -1);
    model.InsertRow(&user, QStringLiteral("U"), groupRow, -1);
    // The node's handle moves to a second row, made later, at the top.
    CTreeRow *second = model.InsertRow(&user, QStringLiteral("U"), nullptr, -1);
    model.RemoveRow(groupRow);
    EXPECT_EQ(user.m_hItem, second);
    EXPECT_EQ(group.m_hItem, nullptr);
    model.RemoveAll();
    EXPECT_EQ(user.m_hItem, nullptr);
}

} // namespace
