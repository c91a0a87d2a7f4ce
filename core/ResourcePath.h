// The program folder and the paths of the skin pictures beside it, by
// picture category. Windows derive from it or build one where they paint.
#pragma once

#include <QString>

// Skin folder "control": the buttons, check boxes and pictures shared by the windows.
inline constexpr int kControlCategory = 12;
// Skin folder "wisper": the pictures of the memo windows and the guest list.
inline constexpr int kMemoCategory = 13;
// Skin folder "status": the presence pictures of the trees, menus and lists.
inline constexpr int kStatusCategory = 3;
// Skin folder "captureview": the capture window's and selection frame's pictures.
inline constexpr int kCaptureViewCategory = 15;
// Skin folder of the file-type icons by extension.
inline constexpr int kFileTypeCategory = 16;

namespace COM_CONTROL {

class CGetResourcePath
{
public:
    CGetResourcePath();
    // For a program file other than the running one (tests, tools).
    explicit CGetResourcePath(const QString &programFile);

    // The program folder, ending with "/".
    QString GetAppFolder() const;
    // Program folder + "image/<category folder>/" + fileName; empty for a
    // category without a folder. File-type icons (16) fall back to the
    // default icon when the file is missing.
    QString GetImagePath(int category, const QString &fileName) const;

private:
    static QString ProgramFolder();

    QString m_strAppFolder;
};

// The file-type icon for a file of this name, by its extension; the default
// icon for a name without one or of a type without an icon.
QString FileTypeIconPath(const QString &fileName);

} // namespace COM_CONTROL
