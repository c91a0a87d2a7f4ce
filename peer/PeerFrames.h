// The server side of the messenger wire format: a strict reader of the
// client's frames and the writer of the server's frames in both framings.
#pragma once

#include "peer/PeerCipher.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The five digits of the six-character header allow payloads up to this size.
constexpr int kFramingZeroMaxPayload = 99998;

struct CPeerFrame
{
    enum Kind { Text, Raw };
    Kind kind = Text;
    QByteArray payload; // as received: hex, plain UTF-8 or raw packet bytes
};

// Cuts the client's byte stream into frames. Documents always come behind a
// four-byte little-endian length; raw capture and drawing frames come behind
// the header of the connection's framing. A header that cannot be right ends
// the stream: Feed returns false and Error says why.
class CPeerFrameReader
{
public:
    // With filePackets, raw frames are the file relay's "<MDS>" and "<MDQ>"
    // packets instead of capture and drawing frames.
    explicit CPeerFrameReader(int framing, bool filePackets = false) : m_nFraming(framing), m_bFilePackets(filePackets)
    {}

    bool Feed(const QByteArray &bytes, QList<CPeerFrame> &frames);
    QString Error() const { return m_strError; }
    int Buffered() const { return int(m_buffer.size()); }

private:
    // 1: one frame taken, 0: more bytes needed, -1: broken stream.
    int TakeFrame(CPeerFrame &frame);
    int TakeDigitHeaderFrame(CPeerFrame &frame);
    int TakeLengthFrame(CPeerFrame &frame);
    int Fail(const QString &why);

    bool IsRaw(const QByteArray &payload) const;

    int m_nFraming;
    bool m_bFilePackets;
    QByteArray m_buffer;
    QString m_strError;
};

bool IsRawPacket(const QByteArray &payload);

// What the client's text payload means: the UTF-8 document, deciphered when
// the wire format says the client enciphers it (always, except framing 1 on
// TLS). The TLS start text is a document like any other here.
bool DecodeClientText(const QByteArray &payload, int framing, bool tls, const CPeerCipher &cipher, QString &text,
                      QString &error);

// One server frame around a payload: four-byte length in framing 1, "%05d"
// of N + 1 and the digit in framing 0. Empty when framing 0 cannot carry it.
QByteArray BuildServerFrame(int framing, char digit, const QByteArray &payload);

// How the server sends one document on a connection.
struct CPeerSendRule
{
    int framing = 1;
    bool tls = false;
    bool zip = false;          // the client asked for compressed replies
    bool digitOneOnTls = true; // framing 0 on TLS: enciphered behind '1', else plain behind '0'
};

// The whole frame for a document, or empty (with error) when it cannot go.
QByteArray EncodeServerDocument(const QString &document, const CPeerSendRule &rule, const CPeerCipher &cipher,
                                QString &error);

// What a connection's first payloads say it is: a file relay side (its first
// payload other than the TLS start text is "<MDQ>", "<MDS>" or the text
// "FILESTART...."), a messenger client, or not known until more bytes come.
constexpr int kFirstPayloadsUnknown = -1;
constexpr int kFirstPayloadsMessenger = 0;
constexpr int kFirstPayloadsRelay = 1;
int ClassifyFirstPayloads(const QByteArray &bytes, int framing, bool tls, const CPeerCipher &cipher);
