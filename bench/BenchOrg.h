// An organisation of many users for the benches that put it in a tree: the
// registries filled, and the main panel as the presence code sees it.
#pragma once

#include "core/MainData.h"

#include <QStringList>

#include <memory>
#include <random>

namespace benchorg {

constexpr int kDepartments = 1500;
constexpr int kDivisions = 15;    // top departments; the rest lie below them
constexpr int kUsersPerDept = 13; // pages of the organisation list: about 1,500 departments
constexpr int kUsersPerPage = 1000;

// Departments with parent keys (the tree builder finds parents by key) and
// users "U000000" on spread over them.
inline void FillRegistries(int users, int departments = kDepartments)
{
    g_MainData.RemoveUserData();
    std::mt19937 random(42);
    for (int d = 0; d < departments; ++d) {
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
        node->m_UserInfo.m_strParentKey = QStringLiteral("D%1").arg(random() % departments);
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

// The organisation list of that many users as the server pages it, 1,000
// users a page and 13 a department; with rootFirst the first department
// hangs below the root and the rest below it, else all below "D0".
inline QStringList MakeUserListPages(int users, bool rootFirst)
{
    const int pages = (users + kUsersPerPage - 1) / kUsersPerPage;
    QStringList out;
    for (int page = 0; page < pages; ++page) {
        QString body;
        body.reserve(kUsersPerPage * 420);
        for (int i = page * kUsersPerPage; i < qMin(users, (page + 1) * kUsersPerPage); ++i) {
            const QString dept = QStringLiteral("D%1").arg(i / kUsersPerDept);
            const QString parent = rootFirst && i < kUsersPerDept ? QStringLiteral("0") : QStringLiteral("D0");
            if (i % kUsersPerDept == 0)
                body += QStringLiteral("<DIR KEY=\"%1\" PKEY=\"%3\" NAME=\"%2 %1\" HEADER=\"00000000\"/>")
                            .arg(dept, QString::fromUtf8("영업"), parent);
            body += QStringLiteral("<ITEM KEY=\"u%1\" PKEY=\"%2\" NAME=\"%3%1\" LONGNAME=\"\" GANANAME=\"kim%1\" "
                                   "NICKNAME=\"\" DUTY_NAME=\"\" BASEGROUP=\"%2\" LONGPOSITION=\"\" POSITION=\"%4\" "
                                   "LOCALPHONE=\"%1\" PHONE=\"\" MOBILEPHONE=\"010-1234-%1\" EMAIL=\"u%1@example.com\" "
                                   "SEX=\"1\" STATUS=\"%5\" PHOTOTIME=\"1700000000000\" SIP=\"\" LOGINTYPE=\"%6\"/>")
                        .arg(i)
                        .arg(dept, QString::fromUtf8("김철수"), QString::fromUtf8("과장"))
                        .arg(i % 9)
                        .arg(i % 3 == 0 ? QStringLiteral("1,4") : QStringLiteral("0"));
        }
        out.append(
            QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"%1\" TOTAL=\"%2\">").arg(page).arg(pages - 1)
            + body + QStringLiteral("</USERLIST></USER></XML>"));
    }
    return out;
}

} // namespace benchorg
