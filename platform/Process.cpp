#include "platform/Process.h"

#include <QFileInfo>
#include <QProcess>

#include <atomic>

namespace platform {

namespace {

class CRealProcessStarter final : public CProcessStarter
{
public:
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &workingFolder) override
    {
        // A missing sibling program is the normal case here: report it without
        // asking QProcess to search the PATH for something of the same name.
        const QFileInfo file(program);
        if (!file.isAbsolute() || !file.isFile() || !file.isExecutable())
            return FALSE;
        return QProcess::startDetached(program, arguments, workingFolder) ? TRUE : FALSE;
    }
};

CRealProcessStarter g_realStarter;
std::atomic<CProcessStarter *> g_pStarter{nullptr};

} // namespace

CProcessStarter &GetProcessStarter()
{
    CProcessStarter *starter = g_pStarter.load();
    return starter ? *starter : g_realStarter;
}

void SetProcessStarter(CProcessStarter *starter)
{
    g_pStarter.store(starter);
}

BOOL StartProgram(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    return GetProcessStarter().StartDetached(program, arguments, workingFolder);
}

} // namespace platform
