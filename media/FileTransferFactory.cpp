/*
 * Builds a transfer engine for each request and hands it out through a factory that lives in a
 * function-local static, so the pointer registered at installation stays valid until the program
 * exits.
 */
#include "media/FileTransferFactory.h"

#include "core/ServerInfo.h"
#include "media/FileTransferEngine.h"

COM_CONTROL::CFileTrancProgress *CFileTransferFactory::CreateTransfer(const QString &host, int port, int framing,
                                                                      platform::MessageTarget *view,
                                                                      platform::MessageTarget *window)
{
    auto *engine = new COM_CONTROL::CFileTransferEngine(host, port, framing, g_ServerInfo.m_bSsl, view, window);
    engine->SetTrustSource([] {
        // Runs at each connect, not at creation; an empty list is returned while no messenger
        // connection or list exists.
        if (!g_pMessengerSocket || !g_pMessengerSocket->m_pTrustedList)
            return COM_SOCKET::CTrustedCertList();
        return *g_pMessengerSocket->m_pTrustedList;
    });
    return engine;
}

void InstallFileTransferFactory()
{
    static CFileTransferFactory factory;
    SetFileTransferFactory(&factory);
}
