// An organisation of many users for the benches that put it in a tree: the
// registries filled, and the main panel as the presence code sees it.
#pragma once

#include "core/MainData.h"

#include <memory>
#include <random>

namespace benchorg {

constexpr int kDepartments = 1500;
constexpr int kDivisions = 15; // top departments; the rest lie below them

// Departments with parent keys (the tree builder finds parents by key) and
// users "U000000" on spread over them.
inline void FillRegistries(int users)
{
    g_MainData.RemoveUserData();
    std::mt19937 random(42);
    for (int d = 0; d < kDepartments; ++d) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Dept %1").arg(d));
        node->m_UserInfo.m_strKey = QStringLiteral("D%1").arg(d);
        node->m_UserInfo.m_strParentKey =
            d < kDivisions ? QStringLiteral("0") : QStringLiteral("D%1").arg(random() % kDivisions);
        g_MainData.AddGroupItem(std::move(node));
    }
    for (int u = 0; u < users; ++u) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("User %1").arg(u));
        node->m_UserInfo.m_nKind = 1;
        node->m_UserInfo.m_strKey = QStringLiteral("U%1").arg(u, 6, 10, QLatin1Char('0'));
        node->m_UserInfo.m_strParentKey = QStringLiteral("D%1").arg(random() % kDepartments);
        node->m_UserInfo.m_strPcDevice = QStringLiteral("1");
        node->m_UserInfo.m_nStatus = int(random() % 9);
        g_MainData.AddUserItem(std::move(node));
    }
}

// The main panel as the presence applier sees it: the organisation tree.
class CBenchPanel : public IMainPanel
{
public:
    explicit CBenchPanel(ITreeView *tree) : m_pTree(tree) {}
    BOOL IsWindow() const override { return TRUE; }
    ITreeView *GetTree() const override { return m_pTree; }
    IOwnerWindow *GetOwnerWindow() const override { return nullptr; }
    void SetStatusButton(int) override {}
    void SetNicknameText(const QString &) override {}
    void InvalidateTop(int) override {}
    void UpdateTalkTabMark() override {}
    QString LoadTreeCache(const QString &) override { return QString(); }

private:
    ITreeView *m_pTree;
};

} // namespace benchorg
