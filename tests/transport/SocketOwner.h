// A socket that records what it is told, for the socket library's tests.
#pragma once

#include "transport/AsyncSocketEx.h"
#include "transport/AsyncSocketExLayer.h"

#include <QByteArray>
#include <functional>
#include <vector>

namespace kctest {

struct CLayerNotice
{
    COM_SOCKET::CAsyncSocketExLayer *layer;
    int kind;
    int code;
    LPARAM param;
    QByteArray text; // the param's text for notices that carry one
};

class CSocketOwner : public COM_SOCKET::CAsyncSocketEx
{
public:
    void OnConnect(int nErrorCode) override
    {
        m_connects.push_back(nErrorCode);
        if (m_onConnect)
            m_onConnect(nErrorCode);
    }
    void OnClose(int nErrorCode) override { m_closes.push_back(nErrorCode); }
    void OnSend(int nErrorCode) override { m_sends.push_back(nErrorCode); }
    void OnAccept(int nErrorCode) override { m_accepts.push_back(nErrorCode); }
    void OnReceive(int nErrorCode) override
    {
        m_receives.push_back(nErrorCode);
        if (m_readOnReceive)
            ReadAll();
    }
    void OnReceiveBytes(int nErrorCode, int nCount) override
    {
        m_receiveBytes.push_back({nErrorCode, nCount});
        if (m_readOnReceive)
            ReadAll();
    }
    int OnLayerCallback(COM_SOCKET::CAsyncSocketExLayer *pLayer, int nType, int nCode, LPARAM nParam) override
    {
        CLayerNotice notice{pLayer, nType, nCode, nParam, QByteArray()};
        if (nType == 1 && m_textCodes(pLayer, nCode) && nParam)
            notice.text = QByteArray(reinterpret_cast<const char *>(nParam));
        m_notices.push_back(notice);
        // Disturbs the last error: the layer must restore it.
        platform::WSASetLastError(WSAEBADF);
        return m_answer ? m_answer(notice) : 1;
    }

    void ReadAll()
    {
        char buffer[4096];
        for (;;) {
            const int n = Receive(buffer, sizeof(buffer));
            if (n <= 0)
                break;
            m_received.append(buffer, n);
        }
    }

    // Notices of this kind and code.
    std::vector<CLayerNotice> Notices(int kind, int code) const
    {
        std::vector<CLayerNotice> found;
        for (const CLayerNotice &n : m_notices) {
            if (n.kind == kind && n.code == code)
                found.push_back(n);
        }
        return found;
    }

    std::vector<int> m_connects, m_closes, m_sends, m_accepts, m_receives;
    std::vector<std::pair<int, int>> m_receiveBytes;
    std::vector<CLayerNotice> m_notices;
    QByteArray m_received;
    bool m_readOnReceive = true;
    std::function<void(int)> m_onConnect;
    std::function<int(const CLayerNotice &)> m_answer;
    // Which layer notices carry text (set by the test for its layer kind).
    std::function<bool(COM_SOCKET::CAsyncSocketExLayer *, int)> m_textCodes = [](auto *, int) { return false; };
};

} // namespace kctest
