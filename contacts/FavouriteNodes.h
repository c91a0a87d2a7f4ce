// What the favourites commands and the favourites editor both ask of a node:
// group or user, folder or not, the TARGET it is sent as, and whether a group
// holds it already; with the keys and modes of their requests.
#pragma once

#include "core/TreeCtrlItem.h"

#include <QString>

namespace COM_CONTROL {

inline constexpr char kFavRootKey[] = "-1";  // the favourites root
inline constexpr char kTopFolderKey[] = "0"; // PFOLDERKEY of every folder made
inline constexpr char kFavModeAdd[] = "ADD"; // MODE of ALARM FAVORITE
inline constexpr char kFavModeDelete[] = "DEL";

inline bool IsGroupNode(const TreeCtrlItem *node)
{
    return node->m_UserInfo.m_nKind == 0;
}

inline bool IsFolderNode(const TreeCtrlItem *node)
{
    return node && node->m_UserInfo.m_nFolder == 1;
}

// "G" for a group, "U" for any other node.
inline QString FavouriteTarget(const TreeCtrlItem *node)
{
    return IsGroupNode(node) ? QStringLiteral("G") : QStringLiteral("U");
}

// Whether a child of the group has the node's key and kind.
inline bool HasChildLike(const TreeCtrlItem *group, const TreeCtrlItem *node)
{
    const USERINFO &info = node->m_UserInfo;
    for (const TreeCtrlItem *child : group->m_arrChildren)
        if (child->m_UserInfo.m_strKey == info.m_strKey && child->m_UserInfo.m_nKind == info.m_nKind)
            return true;
    return false;
}

} // namespace COM_CONTROL
