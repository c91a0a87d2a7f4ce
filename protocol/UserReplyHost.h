// What the USER replies change in the main panel's favourites and in the talk
// list beyond what the application data offers. The main panel implements it
// and makes itself the host while it lives; without one those window updates
// are left out.
#pragma once

#include <QString>

class TreeCtrlItem;

class IUserReplyHost
{
public:
    virtual ~IUserReplyHost() = default;

    // Copies the node (a group with everything below it) under the favourites
    // parent and registers the copies in the application data.
    virtual void CopyToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent) = 0;
    // While the favourites editor is open: gives its folder with the key the
    // name, or creates the folder there. Nothing while it is closed.
    virtual void SetFavEditorFolder(const QString &name, const QString &folderKey) = 0;
    // Repaints the talk list, background included.
    virtual void RepaintTalkList() = 0;
};

// The host in force, null when none is wired in.
IUserReplyHost *GetUserReplyHost();
void SetUserReplyHost(IUserReplyHost *host);
