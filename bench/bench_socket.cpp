// The messenger connection reading over a real loopback socket: a peer thread
// writes a stream of enciphered frames (the steady mix of chat echoes, read
// marks, typing notices, presence changes and room lists) and the connection
// object reads them through the event loop into its queue, in both framings;
// the owner empties the queue as the owner window does, every document parsed
// and dispatched through CReceivedXml. Every line runs with the file log off and
// on. Beside it, timed in the same run, the work no receiver can skip for the
// same frames: a table hex decode and raw AES-128-ECB through EVP of each
// enciphered frame, the UTF-8 decode and one pugixml parse of each document
// (no walk over what it parsed: a receiver reads what it needs). The program ends with each line's time per frame, the limit's, and
// their ratio. Every line is CPU time: the socket lines that of the whole
// receiving process. The same stream also comes over TLS from a loopback TLS server in
// the bench, with a certificate made at start by the openssl tool: the 4-byte
// framing carries the documents plain there, the six-character one enciphered,
// and the limit of those lines adds the TLS records' own decipher (raw EVP of the
// one suite the server offers) while it leaves out the hex and AES work of frames
// that carry none.
//
// The speed of the shared machine changes by half and more from one second to
// the next, and the log's own cost is a fraction of a frame's: runs with and
// without it seconds apart compared one moment with another. So every stream
// is read with the log off and on in turn, one pass each over the same
// connection, every pass timed by itself, and a repetition's time of either is
// its passes' mean.
#include "BenchHex.h"
#include "BenchRatio.h"
#include "BenchStream.h"
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/FileLog.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "protocol/XmlWork.h"
#include "shell/ShellArrivals.h"
#include "transport/FrameCodec.h"
#include "transport/TcpSocketEx.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#ifdef KC_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs of each benchmark, shuffled together so that the streams and their
// limits see the same moments of a shared machine; the median run is the
// figure, with the fastest and slowest beside it.
constexpr int kRepetitions = 9;
// Pairs of passes, with the log off and on, in one run of a stream: a fixed
// count, so that every call of the benchmark is a run whose times are kept.
constexpr int kPassPairs = 20;
// Shuffles the runs of all benchmarks unless the command line says otherwise.
constexpr char kInterleaveFlag[] = "--benchmark_enable_random_interleaving=true";

constexpr int kFrames = 5000;
// Longest wait for one stream to arrive before the run is given up.
constexpr qint64 kStreamTimeoutMs = 30000;
constexpr double kMicro = 1e6;
// The six-character header digit of an enciphered frame on a TLS connection.
constexpr char kTlsDigitEnciphered = '1';
// How long the openssl tool may take to make the certificate.
constexpr int kOpensslToolMs = 20000;
// The one TLS suite the bench's server offers, and its record limit's sizes.
constexpr char kTlsSuite[] = "TLS_AES_256_GCM_SHA384";
constexpr int kTlsRecordBytes = 16384;
constexpr int kTlsKeyBytes = 32;
constexpr int kGcmIvBytes = 12;
constexpr int kGcmTagBytes = 16;

struct CStream
{
    QByteArray wire[2];       // by framing
    QByteArray tlsWire[2];    // by framing, as a TLS connection carries them
    QList<QByteArray> hex;    // each payload's hex digits
    QList<QByteArray> cipher; // the same as bytes
    QList<QByteArray> plain;  // the deciphered UTF-8
};

const CStream &Stream()
{
    static const CStream stream = [] {
        CStream s;
        COM_ENCRYPTION::CAes aes;
        aes.SetKey(CCipherKeys::GetTransportTextKey());
        for (const QString &document : benchstream::MakeStream(kFrames)) {
            const QByteArray utf8 = document.toUtf8();
            QByteArray hex;
            aes.Encrypt(utf8, hex);
            s.hex.append(hex);
            s.cipher.append(QByteArray::fromHex(hex));
            QByteArray plain;
            aes.Decrypt(hex, plain);
            s.plain.append(plain);
            QByteArray lengthFrame;
            COM_SOCKET::EncodeTextFrame(utf8, false, aes, lengthFrame);
            s.wire[COM_SOCKET::FRAMING_LENGTH] += lengthFrame;
            s.wire[COM_SOCKET::FRAMING_SIXCHAR] +=
                QString::asprintf("%05d", int(hex.size()) + 1).toLatin1() + COM_SOCKET::FRAME_DIGIT_PLAIN + hex;
            QByteArray plainFrame;
            COM_SOCKET::EncodeTextFrame(utf8, true, aes, plainFrame);
            s.tlsWire[COM_SOCKET::FRAMING_LENGTH] += plainFrame;
            s.tlsWire[COM_SOCKET::FRAMING_SIXCHAR] +=
                QString::asprintf("%05d", int(hex.size()) + 1).toLatin1() + kTlsDigitEnciphered + hex;
        }
        return s;
    }();
    return stream;
}

// Empties the connection's queue as the owner window does, every document
// parsed and dispatched through CReceivedXml, and counts them.
class CCountingOwner : public platform::MessageTarget
{
public:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == UWM_SOCKET_RECEIVE && m_pConn) {
            COM_SOCKET::SData data;
            while (m_pConn->PopReceived(data)) {
                CReceivedXml received;
                benchmark::DoNotOptimize((*received).ParseReceived(data.strText, data.utf8));
                ++m_nFrames;
            }
        } else if (msg == UWM_SOCKET_CONNECT) {
            m_bConnected = true;
        } else if (msg == UWM_SOCKET_SSL_READY) {
            m_bSslReady = true;
        }
        return 0;
    }

    COM_SOCKET::CTcpSocketEx *m_pConn = nullptr;
    int m_nFrames = 0;
    bool m_bConnected = false;
    bool m_bSslReady = false;
};

int Listen(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(fd, 1) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

void WriteAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The streams, each read with the log off and on.
enum EStream { kSocketLength, kSocketSixChar, kTlsLength, kTlsSixChar, kStreams };

// A stream's time per pass with the file log off [0] and on [1], one value
// for each repetition.
std::array<std::vector<double>, 2> &PassSeconds(EStream stream)
{
    static std::array<std::array<std::vector<double>, 2>, kStreams> seconds;
    return seconds[size_t(stream)];
}

// One pass: the writer thread sends the stream while the event loop hands its
// frames to the owner. It counts the CPU time of the whole process (the file
// log's writer thread and the kernel's work for the reads included) less the
// sending thread's own, which stands for the server: not wall time, which
// waits on the sender and on whatever else the machine runs. Negative when
// frames were lost.
template <typename Writer>
double TimePass(CCountingOwner &owner, int saveLog, const Writer &write)
{
    g_ServerInfo.m_bSaveLog = saveLog;
    owner.m_nFrames = 0;
    double senderSeconds = 0;
    const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::thread writer([&write, &senderSeconds] {
        write();
        senderSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
    QElapsedTimer timer;
    timer.start();
    while (owner.m_nFrames < kFrames && timer.elapsed() < kStreamTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    writer.join();
    // The pass writes its own log entries, so none is left for the log's
    // writer thread to write while another pass's clock runs.
    CFileLog::Flush();
    const double seconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start - senderSeconds;
    g_ServerInfo.m_bSaveLog = 0;
    return owner.m_nFrames == kFrames ? seconds : -1;
}

// Each iteration a pass with the log off and one with it on, in turns that
// swap places every iteration, so that neither always follows the other; a
// pass that loses frames ends the bench.
template <typename Writer>
void TimeFrames(benchmark::State &state, EStream stream, CCountingOwner &owner, const Writer &write)
{
    std::array<double, 2> total{};
    int passes = 0;
    for (auto _ : state) {
        const int first = passes++ % 2;
        double iteration = 0;
        for (const int saveLog : {first, 1 - first}) {
            const double seconds = TimePass(owner, saveLog, write);
            if (seconds < 0) {
                state.SkipWithError("frames were lost");
                return;
            }
            total[size_t(saveLog)] += seconds;
            iteration += seconds;
        }
        state.SetIterationTime(iteration);
    }
    for (size_t saveLog = 0; saveLog < total.size(); ++saveLog)
        PassSeconds(stream)[saveLog].push_back(total[saveLog] / passes);
    state.SetItemsProcessed(state.iterations() * 2 * kFrames);
}

void SocketStream(benchmark::State &state, EStream stream, int framing)
{
    const QByteArray &wire = Stream().wire[framing];
    quint16 port = 0;
    const int listener = Listen(port);
    CCountingOwner owner;
    COM_SOCKET::CTcpSocketEx conn(&owner, nullptr, 0);
    owner.m_pConn = &conn;
    conn.m_nFraming = framing;
    if (listener < 0 || !conn.Create()) {
        state.SkipWithError("no loopback socket");
        return;
    }
    conn.Connect(QStringLiteral("127.0.0.1"), port, 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    QElapsedTimer wait;
    wait.start();
    while (!owner.m_bConnected && wait.elapsed() < kStreamTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    TimeFrames(state, stream, owner, [peer, &wire] { WriteAll(peer, wire); });
    conn.Close();
    ::close(peer);
    ::close(listener);
}

void SocketLengthFraming(benchmark::State &state)
{
    SocketStream(state, kSocketLength, COM_SOCKET::FRAMING_LENGTH);
}

void SocketSixCharFraming(benchmark::State &state)
{
    SocketStream(state, kSocketSixChar, COM_SOCKET::FRAMING_SIXCHAR);
}

// A self-signed certificate for 127.0.0.1, trusted through SSL_CERT_FILE as
// the connection's TLS layer trusts the system's store.
class CBenchCertificate
{
public:
    bool Make()
    {
        if (m_bMade)
            return true;
        QProcess tool;
        tool.setWorkingDirectory(m_dir.path());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("openssl"),
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    "bench.key", "-out", "bench.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        m_bMade =
            tool.waitForFinished(kOpensslToolMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (m_bMade)
            ::setenv("SSL_CERT_FILE", Path("bench.pem").constData(), 1);
        return m_bMade;
    }
    QByteArray Path(const char *name) const { return m_dir.filePath(QLatin1String(name)).toLocal8Bit(); }

private:
    QTemporaryDir m_dir;
    bool m_bMade = false;
};

CBenchCertificate &Certificate()
{
    static CBenchCertificate certificate;
    return certificate;
}

// The server end of one TLS connection: the handshake on its own thread, then
// each pass writes the whole stream from a writer thread.
class CTlsServer
{
public:
    ~CTlsServer()
    {
        if (m_handshake.joinable())
            m_handshake.join();
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        SSL_CTX_free(m_ctx);
    }

    bool Start(int listener)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_set_ciphersuites(m_ctx, kTlsSuite) != 1
            || SSL_CTX_use_certificate_file(m_ctx, Certificate().Path("bench.pem"), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(m_ctx, Certificate().Path("bench.key"), SSL_FILETYPE_PEM) != 1)
            return false;
        m_handshake = std::thread([this, listener] {
            m_fd = ::accept(listener, nullptr, nullptr);
            if (m_fd < 0)
                return;
            m_ssl = SSL_new(m_ctx);
            SSL_set_fd(m_ssl, m_fd);
            m_bReady = SSL_accept(m_ssl) == 1;
        });
        return true;
    }
    bool WaitReady()
    {
        if (m_handshake.joinable())
            m_handshake.join();
        return m_bReady;
    }
    void WriteAll(const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const int n = SSL_write(m_ssl, bytes.constData() + done, int(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }

private:
    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    int m_fd = -1;
    std::thread m_handshake;
    bool m_bReady = false;
};

void TlsSocketStream(benchmark::State &state, EStream stream, int framing)
{
    if (!Certificate().Make()) {
        state.SkipWithError("the openssl tool made no certificate");
        return;
    }
    const QByteArray &wire = Stream().tlsWire[framing];
    quint16 port = 0;
    const int listener = Listen(port);
    CTlsServer server;
    CCountingOwner owner;
    COM_SOCKET::CTrustedCertList trusted;
    COM_SOCKET::CTcpSocketEx conn(&owner, &trusted, 1);
    owner.m_pConn = &conn;
    conn.m_nFraming = framing;
    COM_SOCKET::CTcpSocketEx *previous = g_pMessengerSocket;
    g_pMessengerSocket = &conn;
    if (listener < 0 || !server.Start(listener) || !conn.AddLayer(conn.m_pSslLayer.get()) || !conn.Create()
        || !conn.m_pSslLayer->StartClientSession()) {
        state.SkipWithError("no loopback TLS socket");
        g_pMessengerSocket = previous;
        return;
    }
    conn.Connect(QStringLiteral("127.0.0.1"), port, 0);
    QElapsedTimer wait;
    wait.start();
    while (!owner.m_bSslReady && wait.elapsed() < kStreamTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!server.WaitReady() || !owner.m_bSslReady) {
        state.SkipWithError("the TLS handshake failed");
        conn.Close();
        ::close(listener);
        g_pMessengerSocket = previous;
        return;
    }
    TimeFrames(state, stream, owner, [&server, &wire] { server.WriteAll(wire); });
    conn.Close();
    ::close(listener);
    g_pMessengerSocket = previous;
}

void TlsLengthFraming(benchmark::State &state)
{
    TlsSocketStream(state, kTlsLength, COM_SOCKET::FRAMING_LENGTH);
}

void TlsSixCharFraming(benchmark::State &state)
{
    TlsSocketStream(state, kTlsSixChar, COM_SOCKET::FRAMING_SIXCHAR);
}

// The limit's parts, each timed alone over the same frames. Every enciphered
// frame: a table hex decode and EVP AES-128-ECB.
void LimitDecipher(benchmark::State &state)
{
    const CStream &stream = Stream();
    const QByteArray key = CCipherKeys::GetTransportTextKey().toUtf8().left(16);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    QByteArray plain(64 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QByteArray &hex : stream.hex) {
            const qsizetype n = hex.size() / 2;
            benchhex::Decode(hex.constData(), size_t(n), bytes.data());
            int written = 0;
            EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(plain.data()), &written,
                              reinterpret_cast<const unsigned char *>(bytes.constData()), int(n));
            benchmark::DoNotOptimize(plain.data());
        }
    }
    EVP_CIPHER_CTX_free(context);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

#ifdef KC_HAVE_PUGIXML
// Every frame's document parsed once by pugixml.
void LimitParse(benchmark::State &state)
{
    const CStream &stream = Stream();
    pugi::xml_document document;
    for (auto _ : state) {
        for (const QByteArray &plain : stream.plain)
            benchmark::DoNotOptimize(document.load_buffer(plain.constData(), size_t(plain.size())).status);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(LimitParse)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
#endif

// Every frame's document: the UTF-8 decode.
void LimitUtf8(benchmark::State &state)
{
    const CStream &stream = Stream();
    for (auto _ : state) {
        for (const QByteArray &plain : stream.plain)
            benchmark::DoNotOptimize(QString::fromUtf8(plain).size());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// A TLS connection's own unavoidable work: the records of the same stream
// deciphered and authenticated, full-size records of the suite the bench's
// server is held to, through raw EVP.
struct CTlsRecords
{
    std::vector<QByteArray> cipher;
    std::vector<std::array<unsigned char, kGcmTagBytes>> tags;
};

const CTlsRecords &TlsRecords(int framing)
{
    static const std::array<CTlsRecords, 2> records = [] {
        std::array<CTlsRecords, 2> all;
        const std::array<unsigned char, kTlsKeyBytes> key{};
        const std::array<unsigned char, kGcmIvBytes> iv{};
        EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
        for (int f = 0; f < 2; ++f) {
            const QByteArray &wire = Stream().tlsWire[f];
            for (qsizetype at = 0; at < wire.size(); at += kTlsRecordBytes) {
                const int n = int(std::min<qsizetype>(kTlsRecordBytes, wire.size() - at));
                QByteArray cipher(n, Qt::Uninitialized);
                std::array<unsigned char, kGcmTagBytes> tag{};
                int written = 0;
                EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), iv.data());
                EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(cipher.data()), &written,
                                  reinterpret_cast<const unsigned char *>(wire.constData() + at), n);
                EVP_EncryptFinal_ex(context, nullptr, &written);
                EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, tag.data());
                all[f].cipher.push_back(cipher);
                all[f].tags.push_back(tag);
            }
        }
        EVP_CIPHER_CTX_free(context);
        return all;
    }();
    return records[framing];
}

void LimitTlsRecords(benchmark::State &state, int framing)
{
    const CTlsRecords &records = TlsRecords(framing);
    const std::array<unsigned char, kTlsKeyBytes> key{};
    const std::array<unsigned char, kGcmIvBytes> iv{};
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    QByteArray plain(kTlsRecordBytes, Qt::Uninitialized);
    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    for (auto _ : state) {
        for (size_t r = 0; r < records.cipher.size(); ++r) {
            int written = 0;
            EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, iv.data());
            EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(plain.data()), &written,
                              reinterpret_cast<const unsigned char *>(records.cipher[r].constData()),
                              int(records.cipher[r].size()));
            EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kGcmTagBytes,
                                const_cast<unsigned char *>(records.tags[r].data()));
            if (EVP_DecryptFinal_ex(context, nullptr, &written) != 1) {
                state.SkipWithError("a record did not authenticate");
                break;
            }
            benchmark::DoNotOptimize(plain.data());
        }
    }
    EVP_CIPHER_CTX_free(context);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void LimitTlsRecordsLength(benchmark::State &state)
{
    LimitTlsRecords(state, COM_SOCKET::FRAMING_LENGTH);
}

void LimitTlsRecordsSixChar(benchmark::State &state)
{
    LimitTlsRecords(state, COM_SOCKET::FRAMING_SIXCHAR);
}

// The limit's time of each run: its parts' runs added up in turn, as the
// reporter adds them; empty when a part did not run.
std::vector<double> LimitSeconds(const benchratio::CReporter &reporter, std::initializer_list<std::string> parts)
{
    std::vector<double> limit;
    for (const std::string &part : parts) {
        const std::vector<double> samples = reporter.Samples(part);
        if (samples.empty() || (!limit.empty() && samples.size() != limit.size()))
            return {};
        limit.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            limit[i] += samples[i];
    }
    return limit;
}

} // namespace

// The socket lines time the process's CPU (see TimePass); the limits, one
// thread each, their CPU time.
BENCHMARK(SocketLengthFraming)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kPassPairs)
    ->Repetitions(kRepetitions);
BENCHMARK(SocketSixCharFraming)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kPassPairs)
    ->Repetitions(kRepetitions);
BENCHMARK(TlsLengthFraming)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kPassPairs)
    ->Repetitions(kRepetitions);
BENCHMARK(TlsSixCharFraming)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kPassPairs)
    ->Repetitions(kRepetitions);
BENCHMARK(LimitDecipher)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(LimitUtf8)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(LimitTlsRecordsLength)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(LimitTlsRecordsSixChar)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

int main(int argc, char **argv)
{
    // The file log goes to a folder of this run.
    QTemporaryDir home;
    ::setenv("KESTRUN_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    CMainData::Create();
    // The records go where the program's go.
    InstallShellArrivals();
    g_MainData.m_strDomain = QStringLiteral("bench.example");
    // The shuffle goes first: a flag given on the command line comes later and wins.
    std::vector<char *> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), const_cast<char *>(kInterleaveFlag));
    int count = int(args.size());
    args.push_back(nullptr);
    const int result = benchratio::Run(count, args.data(), [](const benchratio::CReporter &reporter) {
        // Each line's limit is the work its own frames need: the plain socket's
        // frames are all enciphered; over TLS the 4-byte frames carry plain text
        // and the six-character ones enciphered text, and both arrive in records
        // the connection must decipher. Every document is parsed.
        const char *unit = "us/frame";
        const double scale = kMicro / kFrames;
        const std::vector<double> socketLimit = LimitSeconds(reporter, {"LimitDecipher", "LimitUtf8", "LimitParse"});
        const std::array<std::vector<double>, kStreams> limits = {
            socketLimit, socketLimit, LimitSeconds(reporter, {"LimitUtf8", "LimitParse", "LimitTlsRecordsLength"}),
            LimitSeconds(reporter, {"LimitDecipher", "LimitUtf8", "LimitParse", "LimitTlsRecordsSixChar"})};
        const std::array<std::string, kStreams> names = {
            "loopback socket, 4-byte framing", "loopback socket, six-character framing",
            "loopback TLS socket, 4-byte framing", "loopback TLS socket, six-character framing"};
        for (const int saveLog : {0, 1}) {
            const std::string suffix = saveLog ? ", file log on" : ", file log off";
            for (int stream = 0; stream < kStreams; ++stream) {
                // With the log on, the plain socket's lines are goals: 0.3 of the unavoidable work or better.
                const bool goal = saveLog && (stream == kSocketLength || stream == kSocketSixChar);
                const std::string label = (goal ? "GOAL " : "") + names[size_t(stream)] + ", to dispatch" + suffix
                                          + (goal ? " (ratio >= 0.30)" : "");
                benchratio::PrintSpreadResult(label.c_str(), PassSeconds(EStream(stream))[size_t(saveLog)],
                                              limits[size_t(stream)], scale, unit);
            }
        }
        // The log's own cost: the same frames with it on beside with it off, both
        // the whole process's CPU (the log writes on a thread of its own). Shown,
        // not a goal: the log writes each document from the bytes it came in,
        // one masked copy into its buffer, and the rest is the file system's
        // work for those bytes; the goals are the lines above, against the
        // unavoidable work of the frames.
        for (int stream = 0; stream < kStreams; ++stream) {
            const std::string label = names[size_t(stream)] + ", file log on vs off, process CPU";
            benchratio::PrintPairedResult(label.c_str(), PassSeconds(EStream(stream))[1],
                                          PassSeconds(EStream(stream))[0], scale, unit);
        }
    });
    CFileLog::Flush();
    CMainData::Destroy();
    return result;
}
