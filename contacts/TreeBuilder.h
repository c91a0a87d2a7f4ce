// Fills the organisation and favourites trees from the application data's
// registries, with the search filter's rules: which tree a node goes to,
// which users match, which groups open and which empty groups go. A filling
// runs at once or a slice at a time, so that a company of tens of thousands
// never holds the event loop for the whole of it.
#pragma once

#include "core/TreeCtrlItem.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QString>

#include <vector>

namespace COM_CONTROL {

class CSimpleTreeCtrl;

// One filling of the trees. Each step opens the trees' update, inserts a
// bounded number of rows and closes it again, so that between steps the views
// see a whole model (the rows so far) and may paint and take input. Between
// steps the registries may gain or lose users and groups: the next step then
// starts the filling over from them as they are, so that nothing it kept of
// the nodes (its place, the groups its rows opened) outlives a freed one.
class CTreeBuild
{
public:
    // favTree may be null when favtab is 0; filter as for CTreeBuilder::BuildTrees.
    CTreeBuild(CSimpleTreeCtrl *orgTree, CSimpleTreeCtrl *favTree, const QString &filter, int favTab);
    ~CTreeBuild();
    CTreeBuild(const CTreeBuild &) = delete;
    CTreeBuild &operator=(const CTreeBuild &) = delete;

    // Inserts up to rows more rows (groups, users, or empty groups taken out
    // under a filter; the first step takes every group whatever the number),
    // or walks as many nodes for the groups' counts once every row is in,
    // ending early once the deadline has passed; true once both trees are
    // complete, counts and expansions included. While the counts are taken
    // the groups show their names alone, as they did while the rows came.
    bool Step(int rows, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool IsDone() const { return m_phase == Phase::Done; }

private:
    enum class Phase { Start, Users, Prune, Count, Done };
    void Restart();
    int InsertGroups(int rows);
    int InsertUsers(int rows);
    int PruneGroups(int rows);
    // A step's update reset each view and, with it, the rows it had opened:
    // the last step opens again every group opened so far.
    void ExpandAgain();
    // Walks the trees' groups for their counts, a part at a time (the
    // favourites tree first); true once both are walked.
    bool WalkGroups(int &rows);
    bool CountsFavourites() const { return m_nFavTab != 0 && m_pFavTree; }
    void FinishTrees();
    // Whether the step ends before its next row: its rows are taken, or its
    // time (looked at every few rows).
    bool StepOver(int rows);

    QPointer<CSimpleTreeCtrl> m_pOrgTree;
    QPointer<CSimpleTreeCtrl> m_pFavTree;
    QString m_strFilter;
    QString m_strLowerFilter;
    int m_nFavTab;
    Phase m_phase = Phase::Start;
    int m_nNext = 0;                // the next user or group of the phase
    int m_nSteps = 0;               // steps taken so far
    quint64 m_nRegistryChanges = 0; // the registries' change count the filling started from
    QDeadlineTimer m_deadline;
    int m_nStepRows = 0; // rows this step has taken
    // The groups that took a row of this filling (repeats allowed): the ones
    // whose opening the rows decided.
    std::vector<TreeCtrlItem *> m_arrParents;
};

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
