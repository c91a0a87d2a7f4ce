#include "core/TreeCtrlItem.h"

#include "core/MainData.h"
#include "core/NodePool.h"
#include "core/StringUtil.h"

#include <array>

namespace {

// Device code of a mobile login; every other non-empty code is a PC login.
constexpr char16_t kMobileDevice[] = u"4";
// Code of "no device".
constexpr char16_t kNoDevice[] = u"0";
// Header text of a node that has none from the server.
constexpr char kNewHeader[] = "-1";
// Only the first two comma fields of a login type are read.
constexpr int kLoginTypeFields = 2;

// Tree display modes (TREEITEMVIEW); any other value shows the name and nickname.
enum : int {
    VIEW_POSITION = 2,
    VIEW_POSITION_NICK = 3,
    VIEW_PHONE_POSITION = 4,
    VIEW_PHONE = 5,
    VIEW_NAME = 6,
    VIEW_DUTY = 7,
    VIEW_DUTY_POSITION = 8,
};

// "  [" field "]" when the field is not empty.
void AppendPart(QString &text, const QString &field)
{
    if (!field.isEmpty())
        text += QStringLiteral("  [") + field + QLatin1Char(']');
}

// The one-digit codes every login type uses, shared by all nodes: applying a
// keep-alive answer allocates nothing, and an unchanged code is told by its
// pointer.
const QString *SharedDigit(QStringView code)
{
    // Texts of static data: a node takes and lets go of one without the
    // atomic count a text of the heap keeps, which the first answer after a
    // sign-in, setting every user's codes, would step 40,000 times.
    static const std::array<QString, 10> kDigits = {
        QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
        QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")};
    if (code.size() == 1 && code.at(0) >= u'0' && code.at(0) <= u'9')
        return &kDigits[size_t(code.at(0).unicode() - u'0')];
    return nullptr;
}

// digit is SharedDigit(code), looked up once by the caller. The first answer
// after a sign-in sets the codes of every user: a one-character code (every
// code a login type has) is compared here, not through the library's call.
bool SameCode(const QString &field, QStringView code, const QString *digit)
{
    if (digit && HoldsSameCharacters(field, *digit))
        return true;
    if (field.size() != code.size())
        return false;
    return code.size() == 1 ? field.front() == code.front() : field == code;
}

void SetCode(QString &field, QStringView code, const QString *digit)
{
    // Taken by a swap: the copy of a text of static data and the swap are
    // inline, where the assignment is a call of the library's, made 40,000
    // times by that first answer.
    QString text = digit ? *digit : code.toString();
    field.swap(text);
}

// Assigns only a different text.
void AssignCode(QString &field, QStringView code)
{
    const QString *digit = SharedDigit(code);
    if (!SameCode(field, code, digit))
        SetCode(field, code, digit);
}

} // namespace

ITreeView::~ITreeView()
{
    if (CMainData::Exists())
        g_MainData.DetachTree(this);
}

TreeCtrlItem::TreeCtrlItem(const QString &name)
{
    m_UserInfo.m_strName = name;
    AssignCode(m_UserInfo.m_strPcDevice, kNoDevice);
    AssignCode(m_UserInfo.m_strMobileDevice, kNoDevice);
    m_UserInfo.m_strHeader = QString::fromLatin1(kNewHeader);
}

quint32 CTreeChildren::KeyHash(const QString &key)
{
    return quint32(qHash(key));
}

void CTreeChildren::append(TreeCtrlItem *child)
{
    const quint32 hash = KeyHash(child->m_UserInfo.m_strKey);
    child->m_nKeyHash = hash;
    m_list.append(child);
    if (!m_byKey.isEmpty()) {
        m_byKey.insert(child->m_UserInfo.m_strKey, child);
    } else if (m_list.size() > kUnindexedChildren) {
        // The index starts once a scan would cost more than it; a small group
        // (most departments) keeps none, which saves its memory.
        m_keyHashes = QList<quint32>();
        m_byKey.reserve(m_list.size());
        for (TreeCtrlItem *held : std::as_const(m_list))
            m_byKey.insert(held->m_UserInfo.m_strKey, held);
    } else {
        m_keyHashes.append(hash);
    }
    if (child->m_UserInfo.m_nKind == 0)
        ++m_nGroups;
}

bool CTreeChildren::removeOne(const TreeCtrlItem *child)
{
    const qsizetype index = m_list.indexOf(child);
    if (index < 0)
        return false;
    TreeCtrlItem *held = m_list.takeAt(index);
    if (m_byKey.isEmpty()) {
        m_keyHashes.removeAt(index);
    } else if (m_byKey.remove(held->m_UserInfo.m_strKey, held) == 0) {
        // Under the key it was added with; a key changed since is looked for.
        for (auto it = m_byKey.begin(); it != m_byKey.end(); ++it) {
            if (it.value() == held) {
                m_byKey.erase(it);
                break;
            }
        }
    }
    if (held->m_UserInfo.m_nKind == 0 && m_nGroups > 0)
        --m_nGroups;
    return true;
}

void CTreeChildren::clear()
{
    m_list.clear();
    m_keyHashes.clear();
    m_byKey.clear();
    m_nGroups = 0;
}

bool CTreeChildren::contains(const TreeCtrlItem *child) const
{
    return m_list.contains(child);
}

qsizetype CTreeChildren::indexOf(const TreeCtrlItem *child) const
{
    return m_list.indexOf(child);
}

bool CTreeChildren::HasUser(const QString &key) const
{
    if (m_byKey.isEmpty()) {
        const quint32 hash = KeyHash(key);
        for (qsizetype i = 0; i < m_keyHashes.size(); ++i) {
            if (m_keyHashes[i] != hash)
                continue;
            const TreeCtrlItem *child = m_list[i];
            if (child->m_UserInfo.m_nKind != 0 && child->m_UserInfo.m_strKey == key)
                return true;
        }
        return false;
    }
    for (auto [it, end] = m_byKey.equal_range(key); it != end; ++it) {
        const TreeCtrlItem *child = it.value();
        if (child->m_UserInfo.m_nKind != 0 && child->m_UserInfo.m_strKey == key)
            return true;
    }
    return false;
}

TreeCtrlItem *CTreeChildren::FirstGroup() const
{
    if (m_nGroups == 0)
        return nullptr;
    for (TreeCtrlItem *child : m_list) {
        if (child->m_UserInfo.m_nKind == 0)
            return child;
    }
    return nullptr;
}

TreeCtrlItem::~TreeCtrlItem() = default;

void *TreeCtrlItem::operator new(std::size_t size)
{
    return CNodePool::Allocate(size);
}

void TreeCtrlItem::operator delete(void *memory, std::size_t size)
{
    CNodePool::Release(memory, size);
}

void TreeCtrlItem::CopyFrom(const TreeCtrlItem &other)
{
    m_UserInfo = other.m_UserInfo;
    m_hItem = other.m_hItem;
    m_pParent = other.m_pParent;
    m_pTree = other.m_pTree;
    m_nTotal = other.m_nTotal;
    m_nOnline = other.m_nOnline;
    m_bExpanded = other.m_bExpanded;
}

void TreeCtrlItem::ReadLoginDevices(QStringView text, QStringView &pc, QStringView &mobile)
{
    pc = kNoDevice;
    mobile = kNoDevice;
    if (text.isEmpty() || text == QStringView(kNoDevice))
        return;
    qsizetype from = 0;
    for (int n = 1; n <= kLoginTypeFields && from <= text.size(); ++n) {
        qsizetype end = text.indexOf(QLatin1Char(','), from);
        if (end < 0)
            end = text.size();
        const QStringView code = text.mid(from, end - from);
        from = end + 1;
        if (code.isEmpty())
            continue;
        if (code == QStringView(kMobileDevice))
            mobile = code;
        else
            pc = code;
    }
}

void TreeCtrlItem::SetLoginDevices(const QString &loginType)
{
    // Runs for every user of every keep-alive answer: works on views and
    // touches a field only when its code changes.
    QStringView pc;
    QStringView mobile;
    ReadLoginDevices(loginType, pc, mobile);
    AssignCode(m_UserInfo.m_strPcDevice, pc);
    AssignCode(m_UserInfo.m_strMobileDevice, mobile);
}

bool TreeCtrlItem::SetPresence(int status, QStringView pc, QStringView mobile)
{
    USERINFO &info = m_UserInfo;
    const QString *pcDigit = SharedDigit(pc);
    const QString *mobileDigit = SharedDigit(mobile);
    const bool bSamePc = SameCode(info.m_strPcDevice, pc, pcDigit);
    const bool bSameMobile = SameCode(info.m_strMobileDevice, mobile, mobileDigit);
    if (info.m_nStatus == status && bSamePc && bSameMobile)
        return false;
    info.m_nStatus = status;
    if (!bSamePc)
        SetCode(info.m_strPcDevice, pc, pcDigit);
    if (!bSameMobile)
        SetCode(info.m_strMobileDevice, mobile, mobileDigit);
    return true;
}

void TreeCtrlItem::SetName(const QString &name)
{
    m_UserInfo.m_strName = name;
}

QString TreeCtrlItem::GetDisplayText() const
{
    const USERINFO &info = m_UserInfo;
    int mode = 0;
    bool bNickView = false;
    if (CMainData::Exists()) {
        mode = g_MainData.m_Setting.m_nTreeItemView;
        bNickView = g_MainData.m_Setting.m_bNickView == 1;
    }
    const QString nickname = bNickView ? info.m_strNickname : QString();
    QString text = info.m_strName;
    switch (mode) {
    case VIEW_POSITION:
        AppendPart(text, info.m_strPosition);
        break;
    case VIEW_POSITION_NICK:
        AppendPart(text, info.m_strPosition);
        AppendPart(text, nickname);
        break;
    case VIEW_PHONE_POSITION:
        AppendPart(text, info.m_strLocalPhone);
        AppendPart(text, info.m_strPosition);
        break;
    case VIEW_PHONE:
        AppendPart(text, info.m_strLocalPhone);
        break;
    case VIEW_NAME:
        break;
    case VIEW_DUTY:
        AppendPart(text, info.m_strDutyName);
        break;
    case VIEW_DUTY_POSITION:
        AppendPart(text, info.m_strDutyName);
        AppendPart(text, info.m_strPosition);
        break;
    default:
        AppendPart(text, nickname);
        break;
    }
    return text;
}

void TreeCtrlItem::UpdateDisplayText()
{
    if (m_pTree && m_hItem)
        m_pTree->SetItemText(m_hItem, GetDisplayText());
}

QImage *TreeCtrlItem::GetPhoto()
{
    if (!m_pPhoto && CMainData::Exists())
        g_MainData.LoadUserPhoto(m_UserInfo.m_strKey, this);
    return m_pPhoto.get();
}

BOOL TreeCtrlItem::HasUserChild(const TreeCtrlItem *user) const
{
    return m_arrChildren.HasUser(user->m_UserInfo.m_strKey) ? TRUE : FALSE;
}

BOOL TreeCtrlItem::HasUserBelow() const
{
    // Breadth-first over the groups, each visited once, so a malformed tree
    // that loops back on itself still ends.
    QList<const TreeCtrlItem *> pending{this};
    QList<const TreeCtrlItem *> seen{this};
    for (qsizetype i = 0; i < pending.size(); ++i) {
        for (const TreeCtrlItem *child : pending.at(i)->m_arrChildren) {
            if (child->m_UserInfo.m_nKind != 0)
                return TRUE;
            if (!seen.contains(child)) {
                seen.append(child);
                pending.append(child);
            }
        }
    }
    return FALSE;
}

BOOL TreeCtrlItem::IsUnderFavourites() const
{
    QList<const TreeCtrlItem *> seen;
    for (const TreeCtrlItem *node = m_pParent; node && !seen.contains(node); node = node->m_pParent) {
        const int kind = node->m_UserInfo.m_nNodeKind;
        if (kind == USERINFO::NODE_DIRFAV || kind == USERINFO::NODE_FAVROOT)
            return TRUE;
        seen.append(node);
    }
    return FALSE;
}

void TreeCtrlItem::OnContextClick(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
}
