// What the owner does once a sign-in succeeded: sends the crash dumps of
// earlier runs, checks for a newer version and picks the default call devices.
#include "shell/QuillonDlg.h"

#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "shell/DlgConfigAlarm.h"
#include "shell/DumpUpload.h"
#include "shell/UpdateCheck.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

void CQuillonDlg::RunSignInChecks()
{
    UploadCrashDumps();
    DLG_UI::PickDefaultCallDevices(this);
    // The server description is read again off the user-interface thread; its
    // update block comes back here.
    QPointer<CQuillonDlg> self(this);
    const QString scheme = g_ServerInfo.GetHttpScheme();
    const QString domain = g_MainData.m_strDomain;
    QThreadPool::globalInstance()->start([self, scheme, domain] {
        QString version, fileName, fileSize;
        const BOOL read = GetServerUpdateInfo(scheme, domain, version, fileName, fileSize);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, version] {
                if (!self)
                    return;
                if (read)
                    g_ServerInfo.m_strUpdateVersion = version;
                self->OnUpdateInfo();
            },
            Qt::QueuedConnection);
    });
}

void CQuillonDlg::OnUpdateInfo()
{
    ++m_nUpdateChecks;
    if (GetStatus() == 0 || !IsNewVersionAvailable(ReadOwnFileVersion(), g_ServerInfo.m_strUpdateVersion))
        return;
    m_strOfferedVersion = g_ServerInfo.m_strUpdateVersion;
    DebugTrace(QStringLiteral("[OnSockRev] version offered: ") + m_strOfferedVersion);
    if (!RunUpdater())
        return; // no updater was started: the client runs on
    Logout(1);
    OnClose_proc();
    EndDialog(1);
}
