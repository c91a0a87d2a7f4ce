// Changes of the organisation chart: one department or user added, changed or
// removed, applied to the registries and the organisation tree.
#include "core/UserInfo.h"
#include "protocol/XmlWork.h"

#include "core/MainData.h"
#include "core/StringUtil.h"
#include "protocol/ReplyWindows.h"

#include <memory>

namespace {

// A LOGINTYPE that leaves the node's device codes as they are made.
constexpr char kNoLoginType[] = "0";
constexpr int kKindDepartment = 0;
constexpr int kNodeDepartment = 0;

// Puts the registered node under every department with its parent key.
void InsertUnderParents(TreeCtrlItem *node)
{
    QList<TreeCtrlItem *> parents;
    g_MainData.FindGroupItems(node->m_UserInfo.m_strParentKey, parents);
    IReplyHost *host = GetReplyHost();
    for (TreeCtrlItem *parent : std::as_const(parents)) {
        if (parent == node)
            continue;
        node->m_pParent = parent;
        if (host)
            host->InsertTreeItem(node, parent);
    }
}

void DeleteFromTree(const QList<TreeCtrlItem *> &nodes)
{
    if (IReplyHost *host = GetReplyHost()) {
        for (TreeCtrlItem *node : nodes)
            host->DeleteTreeItem(node);
    }
}

} // namespace

void CXmlWork::ParseCompanyGroup()
{
    const QString mode = GetAttribute("MODE");
    const QString key = GetAttribute("KEY");
    if (mode == u"ADD") {
        auto node = std::make_unique<TreeCtrlItem>(GetAttribute("NAME"));
        USERINFO &info = node->m_UserInfo;
        info.m_strKey = key;
        info.m_strParentKey = GetAttribute("PKEY");
        info.m_nKind = kKindDepartment;
        info.m_strName = GetAttribute("NAME");
        info.m_strHeader = GetAttribute("HEADER");
        info.m_nNodeKind = kNodeDepartment;
        InsertUnderParents(g_MainData.AddGroupItem(std::move(node)));
    } else if (mode == u"MOD") {
        const QString name = GetAttribute("NAME");
        const QString header = GetAttribute("HEADER");
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindGroupItems(key, nodes);
        for (TreeCtrlItem *node : std::as_const(nodes)) {
            node->SetName(name);
            node->m_UserInfo.m_strHeader = header;
        }
        if (IReplyHost *host = GetReplyHost())
            host->InvalidateTree();
    } else if (mode == u"DEL") {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindGroupItems(key, nodes);
        DeleteFromTree(nodes);
    }
}

void CXmlWork::ParseCompanyUser()
{
    const QString mode = GetAttribute("MODE");
    const QString key = GetAttribute("KEY");
    if (mode == u"ADD") {
        auto node = std::make_unique<TreeCtrlItem>(GetAttribute("NAME"));
        USERINFO &info = node->m_UserInfo;
        info.m_strLongName = GetAttribute("LONGNAME");
        info.m_strShortName = GetAttribute("SHORTNAME");
        info.m_strName = GetAttribute("NAME");
        info.m_strNickname = GetAttribute("NICKNAME");
        info.m_strKey = key;
        info.m_strParentKey = GetAttribute("PKEY");
        info.m_strKanaName = GetAttribute("GANANAME");
        const QString loginType = GetAttribute("LOGINTYPE");
        if (loginType != QLatin1String(kNoLoginType))
            node->SetLoginDevices(loginType);
        info.m_nStatus = StrToInt(GetAttribute("STATUS"));
        info.m_strEmail = GetAttribute("EMAIL");
        info.m_strLongPosition = GetAttribute("LONGPOSITION");
        info.m_strPosition = GetAttribute("POSITION");
        info.m_strMobilePhone = GetAttribute("MOBILEPHONE");
        info.m_strPhone = GetAttribute("PHONE");
        info.m_strLocalPhone = GetAttribute("LOCALPHONE");
        info.m_nSex = StrToInt(GetAttribute("SEX"));
        info.m_strDutyName = GetAttribute("DUTY_NAME");
        info.m_strBaseGroup = GetAttribute("BASEGROUP");
        info.m_strPhotoTime = GetAttribute("PHOTOTIME");
        info.m_nKind = kKindUser;
        InsertUnderParents(g_MainData.AddUserItem(std::move(node)));
    } else if (mode == u"MOD") {
        if (!g_MainData.FindUserItem(key))
            return;
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindUserItems(key, nodes);
        for (TreeCtrlItem *node : std::as_const(nodes)) {
            USERINFO &info = node->m_UserInfo;
            node->SetName(GetAttribute("NAME"));
            info.m_strEmail = GetAttribute("EMAIL");
            info.m_strLocalPhone = GetAttribute("LOCALPHONE");
            info.m_strPosition = GetAttribute("POSITION");
            info.m_nSex = StrToInt(GetAttribute("SEX"));
            info.m_strBaseGroup = GetAttribute("BASEGROUP");
            info.m_strLongName = GetAttribute("LONGNAME");
            info.m_strShortName = GetAttribute("SHORTNAME");
            info.m_strMobilePhone = GetAttribute("MOBILE");
            node->UpdateDisplayText();
        }
    } else if (mode == u"DEL") {
        QList<TreeCtrlItem *> nodes;
        g_MainData.FindUserItems(key, nodes);
        DeleteFromTree(nodes);
    }
}
