// The autostart entry's Exec line must start the program at its path, whatever
// characters the path holds: read back with the desktop entry format's own rules.
#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

constexpr char kEntry[] = "kestrunchat-test.desktop";

// The Exec value as a launcher reads it: the string's escapes first, then the
// quoting, then "%%" as a literal "%". Only the one quoted argument is handled.
QString ProgramOfExec(const QString &value)
{
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'\\')
            ++i;
        unescaped += value[i];
    }
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return {};
    QString program;
    for (int i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == u'\\' && i + 2 < unescaped.size())
            ++i;
        else if (unescaped[i] == u'%' && unescaped[i + 1] == u'%')
            ++i;
        else if (unescaped[i] == u'%' || unescaped[i] == u'"')
            return {}; // a field code or a quote that ends the argument early
        program += unescaped[i];
    }
    return program;
}

TEST(Autostart, ExecLineStartsTheProgramWhateverItsPathHolds)
{
    const QString paths[] = {
        QStringLiteral("/opt/kestrun/kestrunchat"),
        QStringLiteral("/home/kim/My Apps/kestrunchat"),
        QStringLiteral("/home/kim/100%/kestrunchat"),
        QStringLiteral("/home/kim/a\\b/\"quoted\"/$HOME/`x`/kestrunchat"),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(platform::WriteAutostartEntry(QLatin1String(kEntry), QStringLiteral("Kestrun"), path));
        QFile file(QDir(platform::GetAutostartFolder()).filePath(QLatin1String(kEntry)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(QLatin1String("Exec=")))
                exec = line.mid(5);
        }
        EXPECT_EQ(ProgramOfExec(exec), path) << exec.toStdString();
    }
    platform::RemoveAutostartEntry(QLatin1String(kEntry));
}

} // namespace
