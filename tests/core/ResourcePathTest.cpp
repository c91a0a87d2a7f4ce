// Skin picture paths by category, and the file-type icon fallback.
#include "core/ResourcePath.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using COM_CONTROL::CGetResourcePath;

namespace {

// Creates an empty file and tells whether that worked. The handle closes when file goes out of
// scope, so the file is on disk and closed by the time the caller looks for it.
bool Touch(const QString &path)
{
    // QFile::open creates the file but not the folders above it, so image/ext has to be made
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

TEST(ResourcePath, ProgramFolderEndsWithTheSeparator)
{
    EXPECT_EQ(CGetResourcePath(QStringLiteral("/opt/app/client")).GetAppFolder(), QStringLiteral("/opt/app/"));
    EXPECT_EQ(CGetResourcePath(QStringLiteral("client")).GetAppFolder(), QStringLiteral("/"));
    EXPECT_EQ(CGetResourcePath().GetAppFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST(ResourcePath, CategoryFolders)
{
    // The index is the category number, and nullptr marks one that must give an empty path. Order
    // matters: the missing-file check below counts on 12 being "control".
    const char *folders[] = {nullptr,       "chatview", "splitterview", "status", "chatmenubutton",
                             "tabwindows",  "tabmenu",  "searchedit",   nullptr,  "listtalkbox",
                             "login_view",  "titlebar", "control",      "wisper", "tabmain",
                             "captureview", nullptr,    "voice_noti",   nullptr};
    const CGetResourcePath paths(QStringLiteral("/opt/app/client"));
    for (int category = 0; category < int(std::size(folders)); ++category) {
        if (category == 16)
            continue; // file-type icons: below
        const QString expected =
            folders[category] ? QStringLiteral("/opt/app/image/%1/online.png").arg(QLatin1String(folders[category]))
                              : QString();
        EXPECT_EQ(paths.GetImagePath(category, QStringLiteral("online.png")), expected) << category;
    }
    EXPECT_EQ(paths.GetImagePath(-1, QStringLiteral("online.png")), QString());
    // No other category looks at the disk: a missing file keeps its path.
    EXPECT_EQ(paths.GetImagePath(12, QStringLiteral("missing.png")),
              QStringLiteral("/opt/app/image/control/missing.png"));
}

TEST(ResourcePath, FileTypeIconFallsBackToTheDefaultAndStaysInItsFolder)
{
    QTemporaryDir root(QDir(qEnvironmentVariable("KESTRUN_HOME")).filePath(QStringLiteral("appXXXXXX")));
    ASSERT_TRUE(root.isValid());
    const QString ext = root.filePath(QStringLiteral("image/ext/"));
    ASSERT_TRUE(Touch(ext + QStringLiteral("zip.png")));
    // Lies two levels above image/ext, where ../../secret.png would lead. As the file exists,
    // getting the fallback shows that the path was not followed.
    ASSERT_TRUE(Touch(root.filePath(QStringLiteral("secret.png"))));
    ASSERT_TRUE(Touch(ext + QStringLiteral("ab.png")));
    // Not created on disk, so the fallback is expected as a path even when no such file exists.
    const QString fallback = ext + QStringLiteral("default_file.png");

    const CGetResourcePath paths(root.filePath(QStringLiteral("client")));
    // The expected paths are those of names stripped of separators and double dots: a/b.png is
    // looked up as ab.png and ....//zip.png as zip.png. ../../secret.png comes down to secret.png,
    // which image/ext does not hold, so it gets the default icon.
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        {"zip.png", ext + QStringLiteral("zip.png")},
        {"rar.png", fallback},
        {"", fallback}, // the folder itself is no icon
        {"../../secret.png", fallback},
        {"..\\..\\secret.png", fallback},
        {"a/b.png", ext + QStringLiteral("ab.png")},
        {"....//zip.png", ext + QStringLiteral("zip.png")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(paths.GetImagePath(16, QString::fromLatin1(c.name)), c.path) << c.name;
}
