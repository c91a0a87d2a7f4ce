// Presence of a whole organisation: one keep-alive answer's list, as the
// worker reads it, applied by ApplyPresenceList (the user-interface thread's
// share, the groups' recount included) to 20,000 users in 1,500 departments
// (a thousand of them also in the favourites) in the client's own trees,
// beside the per-entry scan of the user array that finding every node of a
// key by walking the array would cost; and key lookups beside a plain hash
// lookup per user.
#include "contacts/SimpleTreeCtrl.h"
#include "contacts/TreeBuilder.h"
#include "core/MainData.h"
#include "protocol/PresenceApplier.h"

#include "BenchOrg.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QObject>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kUsers = 20000;
constexpr int kDepartments = 1500;
constexpr int kDivisions = 15;         // top departments; the rest lie below them
constexpr int kFavouriteCopies = 1000; // users that also stand in the favourites
constexpr int kChatWindows = 10;       // open chat windows (second run), each with a few members
constexpr int kMembersPerWindow = 6;
constexpr int kLookups = 10000;
// The user-interface thread's budget for one presence list, in milliseconds.
constexpr double kApplyGoalMs = 5;

// A chat window as the presence walk sees it: a member list to ask and repaint.
class CBenchChat : public QObject, public IChatWindow
{
public:
    explicit CBenchChat(QStringList members) : m_arrMembers(std::move(members)) {}
    QObject *GetObject() override { return this; }
    QString GetRoomKey() const override { return QString(); }
    CListTalkBoxItem *GetRoomItem() const override { return nullptr; }
    void BindRoom() override {}
    void UnbindRoom() override {}
    void SetMaxNumber(int) override {}
    void SetMinNumber(int) override {}
    void RefreshTitle() override {}
    void SetAlarmState(BOOL) override {}
    void ShowWindow(int) override {}
    void SetForegroundWindow() override {}
    BOOL IsWindowVisible() const override { return TRUE; }
    int GetKeepHidden() const override { return 0; }
    void ResetFlash() override {}
    UINT_PTR SetTimer(UINT_PTR id, UINT) override { return id; }
    QStringList GetMemberKeys() const override { return m_arrMembers; }
    BOOL IsMember(const QString &userKey) const override { return m_arrMembers.contains(userKey); }
    void AddMember(const QString &, const QString &, const QString &) override {}
    void RepaintMemberList() override { ++m_nRepaints; }
    void WriteMessage(TreeCtrlItem *, CHATMESSAGE *, int, const CHATALERT &) override {}
    void MarkAllRead(int) override {}
    void SetReadMark(const ChatNumber &, const QString &, qint64) override {}
    QString GetLastMessageTime() const override { return QString(); }
    void OnCaptureView(const QByteArray &, int, int, const QString &) override {}
    void OnCaptureDraw(const QByteArray &, const QString &, int, int) override {}
    BOOL HasActiveTransfer() const override { return FALSE; }
    BOOL HasPendingOffer() const override { return FALSE; }

    QStringList m_arrMembers;
    int m_nRepaints = 0;
};

using CPresence = CPresenceEntry;

QString UserKey(int i)
{
    return QStringLiteral("U%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The organisation: divisions, departments below them, users spread over the
// departments, favourites copies under the favourites root; put in the
// client's own organisation and favourites trees, as the sign-in puts them.
void BuildOrganisation(COM_CONTROL::CSimpleTreeCtrl *org, COM_CONTROL::CSimpleTreeCtrl *favourites)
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
    auto root = std::make_unique<TreeCtrlItem>(QStringLiteral("Favourites"));
    root->m_UserInfo.m_strKey = QStringLiteral("-1");
    root->m_UserInfo.m_strParentKey = QStringLiteral("00000000");
    root->m_UserInfo.m_nNodeKind = USERINFO::NODE_FAVROOT;
    g_MainData.AddGroupItem(std::move(root));
    // A user stands in the favourites once at most: the copies are of
    // distinct users, drawn after the users are placed.
    std::vector<int> favouriteUsers(kUsers);
    std::iota(favouriteUsers.begin(), favouriteUsers.end(), 0);
    for (int u = 0; u < kUsers + kFavouriteCopies; ++u) {
        const bool bCopy = u >= kUsers;
        if (u == kUsers)
            std::shuffle(favouriteUsers.begin(), favouriteUsers.end(), random);
        const int user = bCopy ? favouriteUsers[size_t(u - kUsers)] : u;
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("User %1").arg(user));
        node->m_UserInfo.m_nKind = 1;
        node->m_UserInfo.m_strKey = UserKey(user);
        node->m_UserInfo.m_nFavourite = bCopy ? 1 : 0;
        node->m_UserInfo.m_strParentKey =
            bCopy ? QStringLiteral("-1") : QStringLiteral("D%1").arg(random() % kDepartments);
        g_MainData.AddUserItem(std::move(node));
    }
    COM_CONTROL::CTreeBuilder::BuildTrees(org, favourites, QString(), 1);
}

void OpenChatWindows(std::vector<std::unique_ptr<CBenchChat>> &windows, int count)
{
    for (int w = 0; w < count; ++w) {
        QStringList members;
        for (int m = 0; m < kMembersPerWindow; ++m)
            members.append(UserKey((w * 997 + m * 131) % kUsers));
        windows.push_back(std::make_unique<CBenchChat>(members));
        g_MainData.m_arrChatDlgs.append(windows.back().get());
    }
}

// The keep-alive answer's presence list: "key:status:devices|" per user.
QString LiveList(int round)
{
    QString list;
    for (int u = 0; u < kUsers; ++u) {
        const int status = (u + round) % 3 == 0 ? 0 : 1 + (u + round) % 8;
        list += UserKey(u) + QLatin1Char(':') + QString::number(status) + QLatin1Char(':')
                + ((u + round) % 4 == 0 ? QStringLiteral("1,4") : QStringLiteral("1")) + QLatin1Char('|');
    }
    return list;
}

// Read as the presence applier's worker reads it, beside the list it read
// before (when given), whose key texts it shares.
QList<CPresence> ParseLiveList(const QString &list, const QList<CPresence> *previous = nullptr)
{
    QList<CPresence> entries;
    ParsePresenceList(list, QString::number(kUsers), entries, previous);
    return entries;
}

// The same per-node work, each key's nodes found by walking the user array.
void ApplyByScan(const QList<CPresence> &entries)
{
    g_MainData.ResetAllUserStatus();
    for (const CPresence &entry : entries) {
        QList<TreeCtrlItem *> nodes;
        for (TreeCtrlItem *node : g_MainData.m_arrUsers) {
            if (node->m_UserInfo.m_strKey == entry.m_strKey)
                nodes.append(node);
        }
        for (TreeCtrlItem *node : nodes) {
            if (!node->m_hItem)
                continue;
            const bool bChanged = node->m_UserInfo.m_nStatus != entry.m_nStatus;
            node->m_UserInfo.m_nStatus = entry.m_nStatus;
            node->SetLoginDevices(entry.m_strDevices);
            node->m_pTree->SetItemText(node->m_hItem, node->m_pTree->GetItemText(node->m_hItem));
            if (bChanged) {
                for (IChatWindow *window : std::as_const(g_MainData.m_arrChatDlgs)) {
                    if (window->IsMember(entry.m_strKey))
                        window->RepaintMemberList();
                }
            }
        }
    }
}

class PresenceFixture : public benchmark::Fixture
{
public:
    void SetUp(benchmark::State &state) override
    {
        m_org = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        m_fav = std::make_unique<COM_CONTROL::CSimpleTreeCtrl>();
        BuildOrganisation(m_org.get(), m_fav.get());
        m_panel = std::make_unique<benchorg::CBenchPanel>(m_org.get());
        g_MainData.m_pMainDlg = m_panel.get();
        OpenChatWindows(m_windows, state.range(0));
        m_entries[0] = ParseLiveList(LiveList(0));
        m_entries[1] = ParseLiveList(LiveList(1), &m_entries[0]);
    }
    void TearDown(benchmark::State &) override
    {
        g_MainData.m_arrChatDlgs.clear();
        m_windows.clear();
        g_MainData.m_pMainDlg = nullptr;
        m_panel.reset();
        m_org.reset();
        m_fav.reset();
        g_MainData.RemoveUserData();
    }

    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> m_org;
    std::unique_ptr<COM_CONTROL::CSimpleTreeCtrl> m_fav;
    std::unique_ptr<benchorg::CBenchPanel> m_panel;
    std::vector<std::unique_ptr<CBenchChat>> m_windows;
    QList<CPresence> m_entries[2];
};

BENCHMARK_DEFINE_F(PresenceFixture, ApplyPresenceList)(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state)
        ApplyPresenceList(m_entries[round++ % 2]);
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK_REGISTER_F(PresenceFixture, ApplyPresenceList)->Arg(0)->Arg(kChatWindows)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(PresenceFixture, ApplyLiveListByScan)(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state)
        ApplyByScan(m_entries[round++ % 2]);
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK_REGISTER_F(PresenceFixture, ApplyLiveListByScan)
    ->Arg(kChatWindows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_DEFINE_F(PresenceFixture, ParseLiveList)(benchmark::State &state)
{
    const QString list = LiveList(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseLiveList(list));
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK_REGISTER_F(PresenceFixture, ParseLiveList)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(PresenceFixture, FindUserItemsIndexed)(benchmark::State &state)
{
    std::mt19937 random(7);
    QStringList keys;
    for (int i = 0; i < kLookups; ++i)
        keys.append(UserKey(int(random() % kUsers)));
    for (auto _ : state) {
        for (const QString &key : std::as_const(keys)) {
            QList<TreeCtrlItem *> nodes;
            g_MainData.FindUserItems(key, nodes);
            benchmark::DoNotOptimize(nodes.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK_REGISTER_F(PresenceFixture, FindUserItemsIndexed)->Arg(0)->Unit(benchmark::kMicrosecond);

// Yardstick of the machine: one plain hash lookup per user, nothing else.
void BM_HashLookupYardstick(benchmark::State &state)
{
    QHash<QString, int> hash;
    QStringList keys;
    for (int u = 0; u < kUsers; ++u) {
        keys.append(UserKey(u));
        hash.insert(keys.last(), u);
    }
    for (auto _ : state) {
        int sum = 0;
        for (const QString &key : std::as_const(keys))
            sum += hash.value(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_HashLookupYardstick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CMainData::Create();
    return benchratio::Run(argc, argv, [](const benchratio::CReporter &reporter) {
        reporter.PrintResult("presence list of 20,000 users, ApplyPresenceList vs a hash lookup per user",
                             "PresenceFixture/ApplyPresenceList/0", {"BM_HashLookupYardstick"}, 1e3, "ms");
        reporter.PrintGoal(
            "GOAL presence list of 20,000 users, ApplyPresenceList with 10 chat windows open (ratio >= 1.00)",
            "PresenceFixture/ApplyPresenceList/10", kApplyGoalMs, 1e3, "ms");
        reporter.PrintResult("user key lookups vs a plain hash lookup", "PresenceFixture/FindUserItemsIndexed/0",
                             {"BM_HashLookupYardstick"}, 1e6 / kLookups, "us/key");
    });
}
