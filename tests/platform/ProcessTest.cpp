// Starting programs with argument lists, opening targets with the desktop, and
// the replaceable starter and opener.
#include "platform/Process.h"
#include "platform/KnownFolders.h"
#include "platform/ShellOpen.h"

#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace platform;

namespace {

TEST(Process, ArgumentsReachTheProgramUntouched)
{
    // sh -c takes the first argument after the script as $0 and the rest as "$@", so this path is
    // where the script writes and the texts after it are what it prints.
    const QString out = GetDocumentsFolder() + QStringLiteral("/args.txt");
    // This file appears only if something evaluates the $(touch ...) argument instead of passing
    // it on as text.
    const QString trap = GetDocumentsFolder() + QStringLiteral("/trap");
    // The script prints each argument on a line of its own; a shell string would
    // split the blanks and run the command substitution.
    const QStringList args = {QStringLiteral("-c"),
                              QStringLiteral("printf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\""),
                              out,
                              QStringLiteral("/domain:a b"),
                              QStringLiteral("$(touch %1); echo no").arg(trap),
                              QStringLiteral("'\"|;&")};
    ASSERT_TRUE(StartProgram(QStringLiteral("/bin/sh"), args));
    // The script writes to a .tmp name and renames it at the end, so once this path exists its
    // content is complete.
    ASSERT_TRUE(kctest::WaitFor([&] { return QFileInfo::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // printf ends each line with a newline, so the split leaves an empty last piece, which is
    // skipped.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // mid(3) drops -c, the script and the output path, leaving the three texts that must come
    // back.
    EXPECT_EQ(lines, args.mid(3));
    EXPECT_FALSE(QFileInfo::exists(trap));
}

TEST(Process, MissingOrNonAbsoluteProgramsAreNotInstalled)
{
    const QString notExecutable = GetDocumentsFolder() + QStringLiteral("/plain.txt");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // In order: a file that is not there, a bare name that must not be looked up in PATH, a file
    // without execute permission, a directory and an empty name.
    const QString programs[] = {GetProgramFolder() + QStringLiteral("/qevcol"), QStringLiteral("sh"), notExecutable,
                                GetDocumentsFolder(), QString()};
    for (const QString &program : programs) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_FALSE(StartProgram(program, {QStringLiteral("/new")}));
    }
}

struct CFakeStarter : CProcessStarter
{
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &folder) override
    {
        // One flat list holds program, folder and then arguments, so a single comparison checks
        // them together.
        calls.append(QStringList{program, folder} + arguments);
        return TRUE;
    }
    QList<QStringList> calls;
};

struct CFakeOpener : CShellOpener
{
    BOOL Open(const QString &target) override
    {
        targets.append(target);
        return TRUE;
    }
    QStringList targets;
};

TEST(Process, TestsCanReplaceTheStarterAndTheOpener)
{
    CFakeStarter starter;
    CFakeOpener opener;
    SetProcessStarter(&starter);
    SetShellOpener(&opener);
    const BOOL started = StartProgram(QStringLiteral("/opt/kestrun/webdrive"), {QStringLiteral("/userkey:K1")});
    const BOOL opened = ShellOpen(QStringLiteral("http://groupware.test/mail"));
    // Both fakes live on this stack, so they are unset before the first check: a failing ASSERT
    // returns from the test and would leave pointers to dead objects behind.
    SetProcessStarter(nullptr);
    SetShellOpener(nullptr);

    EXPECT_TRUE(started);
    EXPECT_TRUE(opened);
    ASSERT_EQ(starter.calls.size(), 1);
    // The middle entry is the folder: StartProgram called without one passes an empty string.
    EXPECT_EQ(starter.calls[0],
              (QStringList{QStringLiteral("/opt/kestrun/webdrive"), QString(), QStringLiteral("/userkey:K1")}));
    EXPECT_EQ(opener.targets, QStringList{QStringLiteral("http://groupware.test/mail")});
    EXPECT_NE(&GetProcessStarter(), static_cast<CProcessStarter *>(&starter));
    EXPECT_NE(&GetShellOpener(), static_cast<CShellOpener *>(&opener));
}

TEST(ShellOpen, TargetsBecomeAddresses)
{
    struct Case
    {
        QString target;
        QString url; // empty: nothing to open
    };
    // A path becomes a file address with its .. resolved, and blanks around an address are cut
    // off; a host without a scheme, a relative path and an empty text give nothing.
    const Case cases[] = {
        {QStringLiteral("/home/kim/Messenger/Received File/a b.pdf"),
         QStringLiteral("file:///home/kim/Messenger/Received File/a b.pdf")},
        {QStringLiteral("/home/kim/Messenger/../x"), QStringLiteral("file:///home/kim/x")},
        {QStringLiteral(" https://groupware.test/cgi-bin/NEW/summary_arg.do?foo=login&key=K "),
         QStringLiteral("https://groupware.test/cgi-bin/NEW/summary_arg.do?foo=login&key=K")},
        {QStringLiteral("mailto:kim@groupware.test"), QStringLiteral("mailto:kim@groupware.test")},
        {QStringLiteral("www.groupware.test"), QString()},
        {QStringLiteral("relative/file.txt"), QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const QUrl url = ShellTargetToUrl(c.target);
        // An invalid QUrl is how ShellTargetToUrl reports that there is nothing to open.
        EXPECT_EQ(url.isValid(), !c.url.isEmpty());
        if (!c.url.isEmpty()) {
            EXPECT_EQ(url.toString(), c.url);
        }
    }
}

TEST(ShellOpen, RealOpenerRefusesWithoutADesktop)
{
    // This binary runs a core application: there is no desktop to hand anything to.
    EXPECT_FALSE(ShellOpen(GetDocumentsFolder()));
    EXPECT_FALSE(ShellOpen(QStringLiteral("not a target")));
}

} // namespace
