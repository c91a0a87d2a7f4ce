// The desktop entry that registers the program for "kestrunchat://" links,
// and what an install with a prefix of the user's choice puts in place.
#include "shell/ChatRequest.h"
#include "tests/TestDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kInstallLimitMs = 120000; // copying the program folder

// Undoes the entry's string escape, then the Exec key's quoting, then the
// doubled % of one quoted argument.
QString UnquoteExecArgument(const QString &quoted)
{
    QString unescaped;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == u'\\' && i + 1 < quoted.size())
            ++i;
        unescaped += quoted[i];
    }
    QString argument;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] == u'\\' && i + 1 < unescaped.size())
            ++i;
        else if (unescaped[i] == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%')
            ++i;
        argument += unescaped[i];
    }
    return argument;
}

QStringList EntryLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(DesktopEntryTest, RegistersTheSchemeAndPassesTheLinkAsOneArgument)
{
    const QStringList lines = EntryLines(kctest::SourcePath("/app/kestrunchat.desktop.in"));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/kestrunchat;")));
    // %u: the link arrives unquoted, as one argument; the request is what follows the scheme.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=@KC_PROGRAM_EXEC@ %u")));
    EXPECT_EQ(ExtractChatRequestText(QStringLiteral("kestrunchat://srv|alice|chat|u102")),
              QStringLiteral("srv|alice|chat|u102"));
}

TEST(DesktopEntryTest, InstallWithAPrefixPutsProgramResourcesEntryAndIconInPlace)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // A prefix with characters an Exec line must quote or escape (CMake's own
    // install takes no backslash or double quote in a prefix).
    const QString prefixPath = temporary.filePath(QStringLiteral("my apps $HOME `x` 100%"));
    ASSERT_TRUE(QDir().mkpath(prefixPath));
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), kctest::BinaryPath(""), QStringLiteral("--prefix"), prefixPath});
    ASSERT_TRUE(install.waitForFinished(kInstallLimitMs));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QDir root(prefixPath);
    const QStringList entry = EntryLines(root.filePath(QStringLiteral("share/applications/kestrunchat.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=x-scheme-handler/kestrunchat;")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Icon=kestrunchat")));
    // The entry names the installed program, under the prefix given.
    const auto exec = std::find_if(entry.begin(), entry.end(), [](const QString &l) { return l.startsWith(u"Exec="); });
    ASSERT_NE(exec, entry.end());
    ASSERT_TRUE(exec->startsWith(QStringLiteral("Exec=\"")));
    ASSERT_TRUE(exec->endsWith(QStringLiteral("\" %u")));
    const QFileInfo program(UnquoteExecArgument(exec->mid(6, exec->size() - 6 - 4)));
    EXPECT_TRUE(program.absoluteFilePath().startsWith(root.absolutePath() + u'/'));
    EXPECT_TRUE(program.isExecutable());
    EXPECT_EQ(QFileInfo(root.filePath(QStringLiteral("bin/kestrunchat"))).canonicalFilePath(),
              program.canonicalFilePath());
    // The program finds its languages and skin beside it.
    EXPECT_TRUE(QFileInfo::exists(program.dir().filePath(QStringLiteral("Lang"))));
    EXPECT_TRUE(QFileInfo::exists(program.dir().filePath(QStringLiteral("image/login_view/rogo.png"))));
    EXPECT_FALSE(QFileInfo::exists(program.dir().filePath(QStringLiteral(".gitkeep"))));
    for (const int size : {48, 128, 256}) {
        const QImage icon(root.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/kestrunchat.png").arg(size)));
        ASSERT_FALSE(icon.isNull()) << size;
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << size;               // the corner stays clear
        EXPECT_GT(icon.pixelColor(size / 2, size / 2).alpha(), 0) << size; // the mark is drawn
    }
}
