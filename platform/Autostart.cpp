#include "platform/Autostart.h"

#include "platform/KnownFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

constexpr char kAutostartSub[] = "autostart";

bool IsBareName(const QString &fileName)
{
    return !fileName.isEmpty() && QFileInfo(fileName).fileName() == fileName && fileName != QLatin1String("..")
           && fileName != QLatin1String(".");
}

// The program as one argument of an Exec line: quoted, with the characters
// the desktop entry format reserves inside quotes escaped and "%" doubled (a
// lone one starts a field code). The value is a string, whose own escaping
// of the backslash applies on top of the quoting: a backslash in the path is
// written as four.
QString QuotedExec(const QString &programPath)
{
    QString quoted;
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

} // namespace

QString GetAutostartFolder()
{
    const QString home = qEnvironmentVariable(kKestrunHomeVariable);
    if (!home.isEmpty())
        return QDir(home).absoluteFilePath(QLatin1String(kAutostartSub));
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QLatin1String("/.config");
    return QDir(config).absoluteFilePath(QLatin1String(kAutostartSub));
}

BOOL WriteAutostartEntry(const QString &fileName, const QString &displayName, const QString &programPath)
{
    if (!IsBareName(fileName) || programPath.isEmpty())
        return FALSE;
    const QString folder = GetAutostartFolder();
    if (!QDir().mkpath(folder))
        return FALSE;
    QString name = displayName;
    name.remove(u'\n').remove(u'\r');
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, QuotedExec(programPath));
    QSaveFile file(QDir(folder).absoluteFilePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return FALSE;
    file.write(text.toUtf8());
    return file.commit() ? TRUE : FALSE;
}

void RemoveAutostartEntry(const QString &fileName)
{
    if (IsBareName(fileName))
        QFile::remove(QDir(GetAutostartFolder()).absoluteFilePath(fileName));
}

} // namespace platform
