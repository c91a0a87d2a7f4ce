// Fills the organisation and favourites trees from the application data's
// registries, with the search filter's rules: which tree a node goes to,
// which users match, which groups open and which empty groups go.
#pragma once

#include "core/TreeCtrlItem.h"

#include <QString>

namespace COM_CONTROL {

class CSimpleTreeCtrl;

class CTreeBuilder
{
public:
    // favTree may be null when favtab is 0. filter is the effective filter
    // (the panel substitutes the search box's text for an empty argument).
    static void BuildTrees(CSimpleTreeCtrl *orgTree, CSimpleTreeCtrl *favTree, const QString &filter, int favTab);

    // Whether the user matches the filter (empty matches everyone).
    static bool Matches(const TreeCtrlItem *user, const TreeCtrlItem *parent, const QString &lowerFilter,
                        const QString &filter);
};

} // namespace COM_CONTROL
