// The sibling programs that the menus and the main window's strip start:
// where each one lies and whether it is there to be started.
#pragma once

#include <QString>

enum class ESiblingProgram {
    Postit,
    OfficeViewer,
    OfficeProxy,
    WebDrive,  // in the web disk's set-up folder
    FileVault, // in the web disk's set-up folder
};

// The program's path; empty when its folder is not known.
QString SiblingProgramPath(ESiblingProgram program);
// Whether the program is an executable file where it should lie.
bool IsSiblingProgramInstalled(ESiblingProgram program);
