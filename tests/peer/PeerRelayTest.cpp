// The file relay of kestrun-peer against two sides written here from the
// packet layout: how far ahead of the receiver the relay asks the sender,
// that it never asks past the end, and that packets arrive whole however the
// sender's writes are cut or joined.
#include "PeerProcess.h"
#include "common/TestUtil.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QtEndian>

using namespace kcpeer;

namespace relaytest {

// The sender's block, and the key both sides name.
constexpr int kBlock = 61440;
const QByteArray kKey = QByteArrayLiteral("R00000000000000A");
// The frame header of the peer's default framing: a four-byte length.
constexpr int kHeaderBytes = 4;
// A received "<MDQ>" shorter than this ends the file.
constexpr int kMinDataPacket = 27;
constexpr int kTagAndKeyBytes = 21;

QByteArray OffsetText(quint64 value)
{
    const QByteArray digits = QByteArray::number(value);
    return QByteArray::number(digits.size()).rightJustified(2, '0') + digits;
}

QByteArray Frame(const QByteArray &packet)
{
    QByteArray header(kHeaderBytes, '\0');
    qToLittleEndian<quint32>(quint32(packet.size()), header.data());
    return header + packet;
}

QByteArray BlockPacket(const QByteArray &file, int index)
{
    const qsizetype at = qsizetype(index) * kBlock;
    return "<MDQ>" + kKey + OffsetText(quint64(at)) + file.mid(at, kBlock);
}

QByteArray RequestPacket(quint64 length)
{
    return "<MDS>" + kKey + OffsetText(length);
}

QByteArray FileOf(qsizetype size)
{
    QByteArray file(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        file[i] = char((i * 131 + i / kBlock) & 0xff);
    return file;
}

// One side's connection to the relay, read frame by frame.
class CRawSide
{
public:
    bool Connect(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(kctest::kHangMs);
    }

    void Write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    void Send(const QByteArray &packet) { Write(Frame(packet)); }

    // The next packet, waiting for it (bounded only against a hang).
    bool Next(QByteArray &packet)
    {
        while (!Take(packet)) {
            if (!m_socket.waitForReadyRead(kctest::kHangMs))
                return false;
            m_buffer += m_socket.readAll();
        }
        return true;
    }

    // The packets that are here now, without waiting for more.
    QList<QByteArray> Arrived()
    {
        while (m_socket.waitForReadyRead(0))
            m_buffer += m_socket.readAll();
        m_buffer += m_socket.readAll();
        QList<QByteArray> packets;
        QByteArray packet;
        while (Take(packet))
            packets.append(packet);
        return packets;
    }

private:
    bool Take(QByteArray &packet)
    {
        if (m_buffer.size() < kHeaderBytes)
            return false;
        const qsizetype length = qFromLittleEndian<quint32>(m_buffer.constData());
        if (m_buffer.size() < kHeaderBytes + length)
            return false;
        packet = m_buffer.mid(kHeaderBytes, length);
        m_buffer.remove(0, kHeaderBytes + length);
        return true;
    }

public:
    // Whether the relay closed this side's connection (bounded only against a hang).
    bool Closed()
    {
        return m_socket.state() == QAbstractSocket::UnconnectedState || m_socket.waitForDisconnected(kctest::kHangMs);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

class PeerRelayTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_peer.Start()); }

    void Offer(qsizetype size)
    {
        ASSERT_TRUE(m_peer.Control(QStringLiteral("relayfile %1 %2").arg(QLatin1String(kKey)).arg(size))
                        .last()
                        .startsWith("OK"));
    }

    // The file offered, and both sides joined to the relay.
    void OfferAndJoin(qsizetype size)
    {
        Offer(size);
        ASSERT_TRUE(m_receiver.Connect(m_peer.Port("relay")));
        ASSERT_TRUE(m_sender.Connect(m_peer.Port("relay")));
    }

    // The relay's stats line for the file.
    QString Stats() { return m_peer.Control(QStringLiteral("relaystats %1").arg(QLatin1String(kKey))).last(); }

    // The relay's count of sender blocks it took, from its stats line.
    int BlocksTaken() { return Stats().section(u' ', 2, 2).toInt(); }

    CPeerProcess m_peer;
    CRawSide m_receiver;
    CRawSide m_sender;
};

// While the receiver still writes its first block, the sender is asked for
// two more, one to lie ready for the receiver's next request and one under
// way: answered one at a time, every receiver request waited for a round
// trip of the sender's.
TEST_F(PeerRelayTest, TheSenderIsAskedForTwoBlocksBeyondTheOneTheReceiverWrites)
{
    const QByteArray file = FileOf(10 * kBlock);
    ASSERT_NO_FATAL_FAILURE(OfferAndJoin(file.size()));
    CRawSide &receiver = m_receiver;
    CRawSide &sender = m_sender;
    receiver.Send(RequestPacket(0));
    sender.Send(BlockPacket(file, 0));

    QByteArray packet;
    ASSERT_TRUE(receiver.Next(packet));
    EXPECT_EQ(packet, "<MDQ>" + kKey + file.left(kBlock));
    // Each request is answered with the next block, until the relay, having
    // taken it, has asked for no more.
    QList<QByteArray> requests;
    ASSERT_TRUE(sender.Next(packet));
    requests.append(packet);
    int asked = 0;
    while (!requests.isEmpty() && asked < 10) {
        ASSERT_TRUE(requests.takeFirst().startsWith("<MDS>"));
        ++asked;
        sender.Send(BlockPacket(file, asked));
        // What the relay asks after a block goes out before it answers the stats.
        ASSERT_TRUE(kctest::WaitFor([&] { return BlocksTaken() == 1 + asked; }));
        requests += sender.Arrived();
    }
    EXPECT_EQ(asked, 2);

    // The next block is in hand: the receiver's request is answered from it.
    receiver.Send(RequestPacket(kBlock));
    ASSERT_TRUE(receiver.Next(packet));
    EXPECT_EQ(packet, "<MDQ>" + kKey + file.mid(kBlock, kBlock));
}

// A drop counts its blocks from the command on: a sender starts once the
// server answered its offer, and a test names the file's key only after that,
// when blocks may have been taken already. The drop waits for the block still
// under way, then closes both sides.
TEST_F(PeerRelayTest, ADropCountsTheBlocksTakenAfterItWasAskedFor)
{
    const QByteArray file = FileOf(10 * kBlock);
    ASSERT_NO_FATAL_FAILURE(OfferAndJoin(file.size()));
    CRawSide &receiver = m_receiver;
    CRawSide &sender = m_sender;
    receiver.Send(RequestPacket(0));
    sender.Send(BlockPacket(file, 0));
    QByteArray packet;
    ASSERT_TRUE(receiver.Next(packet));
    ASSERT_EQ(BlocksTaken(), 1);
    // Asked ahead for two more at once.
    QList<QByteArray> requests;
    ASSERT_TRUE(kctest::WaitFor([&] {
        requests += sender.Arrived();
        return requests.size() == 2;
    }));
    ASSERT_TRUE(m_peer.Control(QStringLiteral("drop relay:%1 1").arg(QLatin1String(kKey))).last().startsWith("OK"));

    // The block after the command reaches the count; the one still under way goes first.
    sender.Send(BlockPacket(file, 1));
    ASSERT_TRUE(kctest::WaitFor([&] { return BlocksTaken() == 2; }));
    EXPECT_TRUE(Stats().contains(QStringLiteral(" drops 0 "))) << Stats().toStdString();
    sender.Send(BlockPacket(file, 2));
    EXPECT_TRUE(sender.Closed());
    EXPECT_TRUE(receiver.Closed());
    EXPECT_TRUE(Stats().contains(QStringLiteral("blocks 3 drops 1 "))) << Stats().toStdString();
}

// However the sender's writes cut or join its packets, the receiver gets the
// file whole and in order.
TEST_F(PeerRelayTest, CutOrJoinedPacketsArriveWholeAndInOrder)
{
    const QByteArray file = FileOf(6 * kBlock + kBlock / 2);
    const int blocks = 7;
    ASSERT_NO_FATAL_FAILURE(OfferAndJoin(file.size()));
    CRawSide &receiver = m_receiver;
    CRawSide &sender = m_sender;
    receiver.Send(RequestPacket(0));
    // The first block cut inside its header and inside its data.
    const QByteArray first = Frame(BlockPacket(file, 0));
    sender.Write(first.left(2));
    sender.Write(first.mid(2, 1000));
    sender.Write(first.mid(1002));

    int sent = 1;
    QByteArray received;
    while (received.size() < file.size()) {
        QList<QByteArray> toReceiver;
        QList<QByteArray> toSender;
        ASSERT_TRUE(kctest::WaitFor([&] {
            toReceiver = receiver.Arrived();
            toSender = sender.Arrived();
            return !toReceiver.isEmpty() || !toSender.isEmpty();
        }));
        // Every request is answered; the blocks of several go in one write.
        QByteArray joined;
        for (const QByteArray &request : std::as_const(toSender)) {
            ASSERT_TRUE(request.startsWith("<MDS>"));
            if (sent < blocks) // a request after the last block finishes the sender
                joined += Frame(BlockPacket(file, sent++));
        }
        if (!joined.isEmpty())
            sender.Write(joined);
        for (const QByteArray &piece : std::as_const(toReceiver)) {
            ASSERT_GE(piece.size(), kMinDataPacket);
            ASSERT_TRUE(piece.startsWith("<MDQ>" + kKey));
            received += piece.mid(kTagAndKeyBytes);
            receiver.Send(RequestPacket(quint64(received.size())));
        }
    }
    EXPECT_EQ(received, file);
    // The whole file asked for: the receiver gets the end packet.
    QByteArray packet;
    ASSERT_TRUE(receiver.Next(packet));
    EXPECT_EQ(packet, "<MDQ>" + kKey);
}

} // namespace relaytest
