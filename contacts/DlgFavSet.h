// The favourites editor: a copy of the organisation tree beside a copy of the
// favourites tree, arrow buttons that add and remove, a folder button and a
// confirm button. Each change goes to the server at once and into the
// editor's own copies, and the main panel is told of each addition and
// removal; closing reloads the organisation list so the main panel shows
// the server's favourites again.
#pragma once

#include "controls/BmpButton.h"
#include "controls/QevDialog.h"
#include "core/TreeCtrlItem.h"

#include <QHash>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

namespace COM_CONTROL {
class CSimpleTreeCtrl;
class CStaticEx;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgFolderCreate;

class CDlgFavSet : public CQevDialog
{
    Q_OBJECT
public:
    // Control ids, as the system numbers them.
    enum {
        IDC_LABEL_ORG = 1090,
        IDC_LABEL_FAV = 1091,
        IDC_TREE_ORG = 1002,
        IDC_TREE_FAV = 1003,
        IDC_ADD = 33227,
        IDC_REMOVE = 33147,
        IDC_FOLDER = 33148,
        IDC_CONFIRM = 33146,
    };

    using HasConnectionFn = std::function<bool()>;
    using RunFolderDialogFn = std::function<int(CDlgFolderCreate &dialog)>;
    // Told of each node added or removed, by its key and kind and the key of
    // the group it went under or left.
    using AddedFn = std::function<void(const QString &key, int kind, const QString &parentKey)>;
    using RemovedFn = AddedFn;

    explicit CDlgFavSet(QWidget *parent = nullptr);
    ~CDlgFavSet() override;

    BOOL OnInitDialog() override;

    // Requests go out only while this says a connection exists.
    void SetConnectionCheck(HasConnectionFn hasConnection) { m_fnHasConnection = std::move(hasConnection); }
    // Null runs the folder dialog modally.
    void SetFolderDialogRunner(RunFolderDialogFn run) { m_fnRunFolderDialog = std::move(run); }
    // The main panel shows each addition at once, not only after the editor closes.
    void SetAddedHandler(AddedFn added) { m_fnAdded = std::move(added); }
    // And each removal, as the server was told of it.
    void SetRemovedHandler(RemovedFn removed) { m_fnRemoved = std::move(removed); }

    // Adds the organisation tree's selected nodes under the target.
    void AddSelected(TreeCtrlItem *target);
    // Takes the favourites tree's selected nodes out.
    void RemoveSelected();
    // The server created or renamed the folder: names it, or makes it under
    // the favourites root.
    void SetFolder(const QString &name, const QString &folderKey);
    void OnAddButton();
    void OnFolderButton();
    // Frees the copies, reloads the organisation list and closes the window.
    void OnClose();

    COM_CONTROL::CSimpleTreeCtrl *GetOrgTree() const { return m_pTreeOrg; }
    COM_CONTROL::CSimpleTreeCtrl *GetFavTree() const { return m_pTreeFav; }
    QPushButton *GetFolderButton() const { return m_pFolderButton; }
    int GroupCopyCount() const { return int(m_arrGroupCopy.size()); }
    int UserCopyCount() const { return int(m_arrUserCopy.size()); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

public slots:
    void reject() override;

protected:
    void OnPaint(QPainter &dc) override;

private:
    TreeCtrlItem *FindParentCopy(const TreeCtrlItem *node) const;
    bool IsUnderFavouritesRoot(const TreeCtrlItem *node) const;
    TreeCtrlItem *MakeCopy(const TreeCtrlItem *source, bool group);
    void CopyGroups();
    void CopyUsers();
    void CopyNode(const TreeCtrlItem *source, TreeCtrlItem *parent);
    void RecountUpwards(TreeCtrlItem *parent);
    void OnTreeClick(COM_CONTROL::CSimpleTreeCtrl *tree);
    void OnTreeDropUsers(TreeCtrlItem *node, const COM_CONTROL::CSimpleTreeCtrl *tree);
    void Send(const QString &xml) const;
    void SetupArrowButton(COM_CONTROL::CBmpButton *button, const char *caption);
    void SetupTree(COM_CONTROL::CSimpleTreeCtrl *tree, const char *dragFormat);

    std::vector<std::unique_ptr<TreeCtrlItem>> m_arrGroupCopy; // every group copy, owned
    std::vector<std::unique_ptr<TreeCtrlItem>> m_arrUserCopy;  // every user copy, owned
    QHash<QString, TreeCtrlItem *> m_mapFirstGroupCopy;        // key -> first group copy with it
    COM_CONTROL::CStaticEx *m_pLabelOrg = nullptr;
    COM_CONTROL::CStaticEx *m_pLabelFav = nullptr;
    COM_CONTROL::CSimpleTreeCtrl *m_pTreeOrg = nullptr;
    COM_CONTROL::CSimpleTreeCtrl *m_pTreeFav = nullptr;
    COM_CONTROL::CBmpButton *m_pAddButton = nullptr;
    COM_CONTROL::CBmpButton *m_pRemoveButton = nullptr;
    QPushButton *m_pFolderButton = nullptr;
    QPushButton *m_pConfirmButton = nullptr;
    HasConnectionFn m_fnHasConnection;
    RunFolderDialogFn m_fnRunFolderDialog;
    AddedFn m_fnAdded;
    RemovedFn m_fnRemoved;
    bool m_bClosed = false;
};

} // namespace DLG_UI
