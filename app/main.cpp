// The kestrunchat program: wires the layers and runs the owner window.
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/HttpClient.h"
#include "shell/QuillonDlg.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrunChat"));
    platform::CHttpClient::GlobalInit();
    CMainData::Create();
    g_MainData.m_Setting.Load();
    g_MainData.LoadLanguage();
    g_MainData.m_strDomain = g_MainData.m_Setting.m_strDomain;
    if (!g_MainData.m_strDomain.isEmpty() && !g_ServerInfo.GetServerInfo())
        CQuillonDlg::MessageBox(g_MainData.GetLangText(QStringLiteral("IDS_FAULT_DOMAIN")), QStringLiteral("Connect"));
    g_MainData.m_nServerPort = g_ServerInfo.m_nServerPort;

    CQuillonDlg owner;
    owner.resize(360, 650);
    owner.OnInitDialog();
    owner.show();
    QApplication::setQuitOnLastWindowClosed(false);
    return app.exec();
}
