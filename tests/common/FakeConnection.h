// The messenger connection as the tests play it: up or down as a test sets
// it, every document and raw frame handed to it kept in order (and passed on
// where a test carries them to a real wire client), and the counts of what
// came in, which the keep-alive reads, set by the test.
#pragma once

#include "core/MessengerConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace kctest {

class CFakeConnection : public IMessengerConnection
{
public:
    using DocumentSink = std::function<void(const QString &)>;
    using FrameSink = std::function<void(const QByteArray &)>;

    CFakeConnection() = default;
    // Kept, and handed on to these as they are sent.
    CFakeConnection(DocumentSink onDocument, FrameSink onFrame)
        : m_fnOnDocument(std::move(onDocument)), m_fnOnFrame(std::move(onFrame))
    {}

    BOOL IsConnected() const override { return m_bConnected; }
    qint64 GetReceivedBytes() const override { return m_nReceivedBytes; }
    int GetUnhandledCount() const override { return m_nUnhandled; }
    bool IsFrameArriving() const override { return m_bFrameArriving; }
    // A document sent while the test holds the connection down is kept too:
    // the windows ask whether it is up before they send, and a test that
    // says nothing went out must see one that went out anyway.
    int SendXml(const QString &xml) override
    {
        m_sent.append(xml);
        if (m_fnOnDocument)
            m_fnOnDocument(xml);
        return int(xml.size());
    }
    int WriteRaw(const QByteArray &frame) override
    {
        m_frames.append(frame);
        if (m_fnOnFrame)
            m_fnOnFrame(frame);
        return int(frame.size());
    }

    // How many documents sent hold the text.
    int Count(const QString &needle) const
    {
        int n = 0;
        for (const QString &doc : m_sent)
            n += doc.contains(needle) ? 1 : 0;
        return n;
    }
    // The documents sent that name the element (as a start or empty tag).
    QStringList Sent(const QString &element) const
    {
        QStringList found;
        for (const QString &doc : m_sent) {
            if (doc.contains(u'<' + element + u' ') || doc.contains(u'<' + element + u'>')
                || doc.contains(u'<' + element + u'/'))
                found.append(doc);
        }
        return found;
    }

    BOOL m_bConnected = TRUE;
    qint64 m_nReceivedBytes = 0;   // grows with what came in, as the keep-alive reads it
    int m_nUnhandled = 0;          // frames in that the windows have not handled
    bool m_bFrameArriving = false; // a frame begun and not complete yet
    QStringList m_sent;            // documents, in order
    QList<QByteArray> m_frames;    // raw frames (captures, strokes), in order

private:
    DocumentSink m_fnOnDocument;
    FrameSink m_fnOnFrame;
};

} // namespace kctest
