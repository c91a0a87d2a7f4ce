/*
 * Takes text commands, one a line, from standard input and from TCP connections on the loopback
 * address, and answers each with text lines. Both inputs keep an unfinished line in a buffer until
 * its newline arrives, then pass whole lines to one dispatcher, which splits them into words and
 * calls the server, web or relay object. Nothing is heard until listening or the watch on standard
 * input has been started. Paced writing goes on after its command has been answered: the command
 * stores the writers and starts a clock and a timer, and each tick sends what is due by then.
 */
#include "peer/PeerControl.h"

#include "peer/PeerLog.h"
#include "peer/PeerRelay.h"
#include "peer/PeerServer.h"
#include "peer/PeerWeb.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>

#include <unistd.h>

namespace {

// Longest command line; a longer one ends the control connection.
constexpr int kMaxLineBytes = 4 * 1024 * 1024;
constexpr int kStdinChunk = 65536;
// Bounds of one sayn command: messages, and characters of each.
constexpr int kMaxSayMany = 100000;
constexpr int kMaxSayChars = 20000;
// Bounds of one sayrate command: messages a second of each writer, and seconds.
constexpr int kMaxSayRate = 1000;
constexpr int kMaxSaySeconds = 3600;
// How often the paced writers look whether a message is due.
constexpr int kPaceTickMs = 5;
constexpr int kMsPerSecond = 1000;

// Execute splits this text at its newlines, so each row becomes one answer line ahead of the
// closing OK; the decoding is Latin-1, which limits what characters may be added.
const char kHelp[] =
    "sessions | inject SEL TEXT | inject64 SEL BASE64 | raw64 SEL BASE64 | drop SEL | close SEL [STATUS]\n"
    "delay SEL MS | stall SEL on|off | fault SEL none|split|short|badhex | droplogin SEL on|off|always\n"
    "nolive SEL on|off (keep-alive requests go unanswered, all else passes) | nosort SEL on|off (history pages "
    "without SORT)\n"
    "holdtalk SEL on|off (history pages held until off: late answers) | nomsg SEL on|off (the client's messages "
    "are neither stored nor answered)\n"
    "restore ROOMKEY NUMBER (the room's log as a backup up to that message had it; the next message is NUMBER+1)\n"
    "received SEL | sent SEL\n"
    "relayfile KEY BYTES | relaystats KEY | drop relay:KEY N (after N more blocks) | stall relay:KEY on|off|after N\n"
    "relaywatch BASE64 (count the sent blocks holding these bytes) | relaywatched\n"
    "fault relay:KEY mde CODE [sender] | fault relay:KEY tail on|off\n"
    "rejects | clear-rejects | serverxml MODE [MS] | settingsmode MODE | dumpmode MODE [N] | dumps | freeze on|off\n"
    "historyreading number|time (history pages hold the messages numbered FROM_MESSAGE_NUMBER and up, or read "
    "LASTTIME alone)\n"
    "pagebytime on [ROWS]|off (historyreading time, up to ROWS rows a page whatever their size; off: the reading "
    "of the start)\n"
    "emptyloginreq on|off | cloudsaveall on|off | memostall on|off (memo downloads send half, then hold the rest; "
    "uploads are held "
    "unanswered; answers the uploads held)\n"
    "blackhole settings|settingsdownload|serverxml|photo|history on|off|drop|pass | historymode normal|big\n"
    "historyfile search|detail PATH (the page answers that file's bytes; no PATH: from the rooms again)\n"
    "worktime ID START END | gwpad BYTES | photos | settingsdownloads | settingsuploads | quit\n"
    "favourites USERKEY | say USERKEY ROOMKEY TEXT | leave USERKEY ROOMKEY | liveall SEL ROUND|out\n"
    "rows ROOMKEY (the room's history: W KIND NUMBER TIME USERKEY BASE64TEXT, oldest first)\n"
    "sayn USERKEY ROOMKEY COUNT PREFIX [CHARS] (COUNT messages PREFIX-1.., each filled with x to CHARS)\n"
    "emptyroom USERKEY USERKEY... | presenceafterlist USERKEY STATE [hold]\n"
    "sayrate PERSECOND SECONDS PREFIX ROOMKEY:USERKEY... (each writes PREFIX-I-1.. at that steady rate; I its place)\n"
    "sayrated (OK WRITTEN RUNNING)\n"
    "SEL: a user key, #N for session N, or * for all (and for new sessions)";

// The status line goes last in the lists built here, after any data lines, so a reader can take it
// as the end of the answer. Without a text it is still "OK" and one space.
QStringList Ok(const QString &text = {})
{
    return {QStringLiteral("OK ") + text};
}

QStringList Err(const QString &text)
{
    return {QStringLiteral("ERR ") + text};
}

// Reads complete lines out of a buffer.
QStringList TakeLines(QByteArray &buffer)
{
    QStringList lines;
    // Decoding waits for the newline, so a UTF-8 character split between two reads is not broken.
    // From "help\r\nses" this takes "help", the trim dropping the carriage return, and leaves
    // "ses" in the buffer for the next read.
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
        lines.append(QString::fromUtf8(buffer.left(end)).trimmed());
        buffer.remove(0, end + 1);
    }
    return lines;
}

} // namespace

CPeerControl::CPeerControl(CPeerServer &server, CPeerWeb &web, CPeerRelay &relay, QObject *parent)
    : QObject(parent), m_server(server), m_web(web), m_relay(relay)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &CPeerControl::OnConnection);
}

bool CPeerControl::Listen(QString &error)
{
    // Port 0 lets the system pick a free port, and binding to the loopback address keeps the
    // listener out of reach of other machines.
    if (!m_listener.listen(QHostAddress::LocalHost, 0)) {
        error = QStringLiteral("cannot listen for control: ") + m_listener.errorString();
        return false;
    }
    return true;
}

void CPeerControl::WatchStdin()
{
    m_pStdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_pStdin, &QSocketNotifier::activated, this, &CPeerControl::OnStdin);
}

void CPeerControl::OnStdin()
{
    char chunk[kStdinChunk];
    // There is one read for each activation, because a second could block the event loop when no
    // more input is waiting. A line longer than the chunk is put together in m_stdinBuffer over
    // several activations.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
    if (n <= 0) {
        // The parent closed our input (or ended): the peer ends with it.
        PeerLog::Info(QStringLiteral("standard input closed, ending"));
        // A closed input stays readable, so the notifier would keep firing until the event loop
        // has ended if it were left enabled.
        m_pStdin->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    m_stdinBuffer.append(chunk, n);
    for (const QString &line : TakeLines(m_stdinBuffer)) {
        const QByteArray answer = (Execute(line).join(u'\n') + u'\n').toUtf8();
        ::write(STDOUT_FILENO, answer.constData(), size_t(answer.size()));
    }
}

void CPeerControl::OnConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The unfinished rest of a line lives in a property of the socket, so connections
            // cannot mix their partial commands and the buffer goes away with the socket.
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            for (const QString &line : TakeLines(buffer))
                socket->write((Execute(line).join(u'\n') + u'\n').toUtf8());
            // Complete lines have been taken out and answered by now, so the limit is measured on
            // the unfinished rest alone.
            if (buffer.size() > kMaxLineBytes) {
                // The abort leads to deleteLater through the disconnected signal. Deletion waits
                // for the event loop, so the socket is still valid while this handler returns.
                socket->abort();
                return;
            }
            socket->setProperty("buffer", buffer);
        });
    }
}

QStringList CPeerControl::Execute(const QString &line)
{
    // Runs of spaces count as one separator. Missing words are read with value(), which gives an
    // empty string, and that converts to 0 where a number is wanted without a check.
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return Err(QStringLiteral("empty command"));
    const QString &command = words[0];
    const QString selector = words.value(1);
    if (command == u"help")
        return QString::fromLatin1(kHelp).split(u'\n') + Ok();
    if (command == u"sessions")
        return Sessions();
    if (command == u"rejects") {
        QStringList lines;
        for (const QString &reject : PeerLog::Rejects())
            lines.append(QStringLiteral("R ") + reject);
        return lines + Ok(QString::number(lines.size()));
    }
    if (command == u"clear-rejects") {
        PeerLog::ClearRejects();
        return Ok();
    }
    if (command == u"photos")
        return Ok(QString::number(m_web.PhotoRequests()));
    if (command == u"settingsdownloads")
        return Ok(QString::number(m_web.SettingsDownloads()));
    if (command == u"settingsuploads")
        return Ok(QString::number(m_web.SettingsUploads()));
    // The quit is queued so that it runs from the event loop, after this call has returned its
    // answer and the caller has written it.
    if (command == u"quit") {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return Ok(QStringLiteral("ending"));
    }
    if (command == u"emptyloginreq") {
        if (selector != u"on" && selector != u"off")
            return Err(QStringLiteral("emptyloginreq takes on or off"));
        m_server.SetEmptyLoginReq(selector == u"on");
        return Ok();
    }
    if (command == u"cloudsaveall") {
        if (selector != u"on" && selector != u"off")
            return Err(QStringLiteral("cloudsaveall takes on or off"));
        m_server.SetCloudSaveAll(selector == u"on");
        return Ok();
    }
    if (command == u"freeze") {
        if (selector != u"on" && selector != u"off")
            return Err(QStringLiteral("freeze takes on or off"));
        m_server.SetFrozen(selector == u"on");
        return Ok();
    }
    if (command == u"historyreading") {
        CPeerHistoryReading reading = CPeerHistoryReading::Number;
        if (words.size() != 2 || !ParseHistoryReading(selector, reading))
            return Err(QStringLiteral("historyreading takes number or time"));
        m_server.SetHistoryReading(reading);
        return Ok();
    }
    if (command == u"pagebytime") {
        // The row count is optional: "pagebytime on" leaves rows at 0, "pagebytime on 50" gives
        // 50, and "pagebytime on x" makes toInt clear rowsOk, which refuses the command.
        bool rowsOk = words.size() < 3;
        const int rows = rowsOk ? 0 : words.value(2).toInt(&rowsOk);
        if ((selector != u"on" && selector != u"off") || !rowsOk || rows < 0)
            return Err(QStringLiteral("pagebytime takes on [ROWS] or off"));
        m_server.SetPageByTime(selector == u"on", rows);
        return Ok();
    }
    if (command == u"serverxml" || command == u"settingsmode") {
        QString error;
        // Only serverxml reads a third word; left out or not a number, it is passed on as 0.
        const bool ok = command == u"serverxml" ? m_web.SetServerXmlMode(selector, words.value(2).toInt(), error)
                                                : m_web.SetSettingsMode(selector, error);
        return ok ? Ok() : Err(error);
    }
    if (command == u"blackhole") {
        QString error;
        int held = 0;
        // The call is made before held is read, so the OK line carries the count that the call
        // stored there.
        return m_web.SetBlackHole(selector, words.value(2), held, error) ? Ok(QString::number(held)) : Err(error);
    }
    if (command == u"historymode") {
        QString error;
        return m_web.SetHistoryMode(selector, error) ? Ok() : Err(error);
    }
    if (command == u"historyfile") {
        QString error;
        // The path is cut from the line and not taken from the words, so a path with a space in it
        // stays whole.
        return m_web.SetHistoryFile(selector, line.section(u' ', 2, -1, QString::SectionSkipEmpty), error) ? Ok()
                                                                                                           : Err(error);
    }
    if (command == u"dumpmode") {
        QString error;
        return m_web.SetDumpMode(selector, words.value(2).toInt(), error) ? Ok() : Err(error);
    }
    if (command == u"memostall") {
        if (selector != u"on" && selector != u"off")
            return Err(QStringLiteral("memostall needs on or off"));
        m_web.MemoWeb().SetStall(selector == u"on");
        // The count is read after the switch, so it describes the state that the new setting left.
        return Ok(QString::number(m_web.MemoWeb().HeldUploads()));
    }
    if (command == u"gwpad") {
        m_web.Groupware().SetPagePadding(selector.toInt());
        return Ok();
    }
    if (command == u"dumps")
        return Ok(QString::number(m_web.DumpsStored()));
    if (command == u"worktime")
        return WorkTime(words);
    if (command == u"favourites") {
        const QStringList lines = m_server.FavouritesOf(selector);
        return lines + Ok(QString::number(lines.size()));
    }
    if (command == u"say") {
        // The text is the rest of the line from the fourth word: "say 7 12 good morning all" gives
        // "good morning all". An empty text is refused before the server is asked.
        const QString text = line.section(u' ', 3, -1, QString::SectionSkipEmpty);
        if (text.isEmpty() || !m_server.Say(selector, words.value(2), text))
            return Err(QStringLiteral("say needs a member, its room and a text"));
        return Ok();
    }
    if (command == u"sayn")
        return SayMany(words);
    if (command == u"sayrate")
        return SayAtRate(words);
    if (command == u"sayrated")
        return SayRateState();
    if (command == u"relaywatched")
        return Ok(QString::number(m_relay.WatchedBlocks()));
    if (command == u"emptyroom") {
        const QString key = m_server.MakeRoomWithoutHistory(words.mid(1));
        return key.isEmpty() ? Err(QStringLiteral("emptyroom needs two or more known users")) : Ok(key);
    }
    if (command == u"presenceafterlist") {
        bool ok = false;
        const int state = words.value(2).toInt(&ok);
        // Only the exact word "hold" turns holding on; another word there, or none, counts as not
        // holding.
        if (!ok || !m_server.TurnPresenceAfterList(selector, state, words.value(3) == u"hold"))
            return Err(QStringLiteral("presenceafterlist needs a known user and a state"));
        return Ok();
    }
    if (command == u"rows") {
        const QStringList lines = m_server.RoomRows(selector);
        return lines + Ok(QString::number(lines.size()));
    }
    if (command == u"restore") {
        bool ok = false;
        const int number = words.value(2).toInt(&ok);
        if (!ok || !m_server.RestoreRoom(selector, number))
            return Err(QStringLiteral("restore needs a room and a message number it reached"));
        return Ok();
    }
    if (command == u"leave") {
        if (!m_server.LeaveElsewhere(selector, words.value(2)))
            return Err(QStringLiteral("leave needs a member and its room"));
        return Ok();
    }
    // The commands handled above check their own arguments; everything from here on needs a second
    // word. An unknown command standing alone therefore ends here, with the message about the
    // selector.
    if (words.size() < 2)
        return Err(QStringLiteral("%1 needs a session selector").arg(command));
    if (command == u"relaywatch") {
        m_relay.Watch(QByteArray::fromBase64(selector.toLatin1()));
        return Ok();
    }
    if (command == u"relayfile") {
        m_relay.RegisterFile(selector, words.value(2).toULongLong());
        return Ok();
    }
    if (command == u"relaystats")
        return m_relay.Execute(QStringLiteral("stats"), selector, {});
    // The words fault, drop and stall exist for sessions and for the relay, and the prefix decides
    // between them. This test has to come before the session handling, which would take
    // "relay:KEY" for a session selector.
    if (selector.startsWith(u"relay:"))
        return RelayFault(words);
    if (command == u"inject")
        return Inject(selector, line.section(u' ', 2, -1, QString::SectionSkipEmpty));
    // Base64 lets a text hold newlines or outer spaces, which a plain inject cannot carry because
    // the input is cut at newlines and trimmed.
    if (command == u"inject64")
        return Inject(selector, QString::fromUtf8(QByteArray::fromBase64(words.value(2).toLatin1())));
    if (command == u"received" || command == u"sent")
        return History(selector, command == u"received");
    // These are handled ahead of the session lookup, so a selector that matches no open session
    // yet is not refused here.
    if (command == u"delay" || command == u"stall" || command == u"fault" || command == u"droplogin"
        || command == u"nolive" || command == u"nosort" || command == u"holdtalk" || command == u"nomsg")
        return SetFault(words);
    // The result is held in a local list, so the loop does not walk a list that dropping or
    // closing a session may change.
    const QList<CPeerSession *> sessions = m_server.Select(selector);
    if (sessions.isEmpty())
        return Err(QStringLiteral("no session %1").arg(selector));
    for (CPeerSession *session : sessions) {
        // For liveall the word "out" is tested before the number, since converting it would give 0
        // and send round 0. An unknown command is noticed only inside this loop, so with no
        // matching session the answer is "no session" instead.
        if (command == u"raw64")
            session->SendRaw(QByteArray::fromBase64(words.value(2).toLatin1()));
        else if (command == u"drop")
            session->Drop();
        else if (command == u"close")
            m_server.CloseSession(session, words.value(2));
        else if (command == u"liveall" && words.value(2) == u"out")
            m_server.SendLiveSignedInOnly(session);
        else if (command == u"liveall")
            m_server.SendLiveForAll(session, words.value(2).toInt());
        else
            return Err(QStringLiteral("unknown command %1; try help").arg(command));
    }
    return Ok(QString::number(sessions.size()));
}

QStringList CPeerControl::SayMany(const QStringList &words)
{
    bool countOk = false;
    // The length is optional and is the sixth word; without it chars stays 0, which means no
    // filling.
    bool charsOk = words.size() < 6;
    const int count = words.value(3).toInt(&countOk);
    const int chars = words.size() < 6 ? 0 : words.value(5).toInt(&charsOk);
    const QString prefix = words.value(4);
    // A count that parsed is the fourth word, so words 1 and 2 are known to exist when they are
    // indexed in the loop below.
    if (!countOk || !charsOk || count < 1 || count > kMaxSayMany || chars < 0 || chars > kMaxSayChars
        || prefix.isEmpty())
        return Err(QStringLiteral("sayn needs a member, its room, a count, a prefix and maybe a length"));
    for (int i = 1; i <= count; ++i) {
        QString text = prefix + u'-' + QString::number(i);
        // Filling only lengthens: prefix "ab" with i = 7 and chars = 10 gives "ab-7" and six x,
        // while a text already longer than chars is sent uncut.
        if (text.size() < chars)
            text += QString(chars - text.size(), u'x');
        // The first refusal ends the run with an error; messages accepted before it are not taken
        // back.
        if (!m_server.Say(words[1], words[2], text))
            return Err(QStringLiteral("say needs a member, its room and a text"));
    }
    return Ok(QString::number(count));
}

QStringList CPeerControl::SayAtRate(const QStringList &words)
{
    bool rateOk = false;
    bool secondsOk = false;
    const int rate = words.value(1).toInt(&rateOk);
    const int seconds = words.value(2).toInt(&secondsOk);
    const QString prefix = words.value(3);
    std::vector<CPacedWriter> writers;
    // Each pair names the room first and the user second, the reverse of the order in say and
    // sayn. A broken pair is reported before the rate and the seconds are judged.
    for (const QString &pair : words.mid(4)) {
        const QString room = pair.section(u':', 0, 0);
        const QString user = pair.section(u':', 1, 1);
        if (room.isEmpty() || user.isEmpty())
            return Err(QStringLiteral("sayrate needs ROOMKEY:USERKEY pairs"));
        writers.push_back({room, user, 0});
    }
    if (!rateOk || !secondsOk || rate < 1 || rate > kMaxSayRate || seconds < 1 || seconds > kMaxSaySeconds
        || prefix.isEmpty() || writers.empty())
        return Err(QStringLiteral("sayrate needs a rate, seconds, a prefix and room:member pairs"));
    if (m_paceTimer.isActive())
        return Err(QStringLiteral("sayrate is already running"));
    // Members change only after every check has passed, so a refused command leaves a running or
    // finished run and its counts as they were.
    m_paced = std::move(writers);
    m_nPacePerSecond = rate;
    // This is the total for each writer, not for all together. The bounds keep it at 1000 * 3600 =
    // 3,600,000, well inside an int.
    m_nPaceTotal = rate * seconds;
    m_strPacePrefix = prefix;
    // A new QTimer has interval 0, so the different interval marks the first use. Connecting again
    // on a later run would make each tick call SayDue twice.
    if (m_paceTimer.interval() != kPaceTickMs) {
        m_paceTimer.setInterval(kPaceTickMs);
        m_paceTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_paceTimer, &QTimer::timeout, this, &CPeerControl::SayDue);
    }
    m_paceClock.start();
    m_paceTimer.start();
    // The first messages go out now and not one tick later; with the elapsed time at 0 each writer
    // is already due message 1.
    SayDue();
    return Ok(QString::number(m_paced.size()));
}

void CPeerControl::SayDue()
{
    // Each writer's messages are spread evenly over the second, starting at
    // its own offset so that the writers do not all write at the same moment.
    const qint64 elapsed = m_paceClock.elapsed();
    const int writers = int(m_paced.size());
    bool running = false;
    for (int i = 0; i < writers; ++i) {
        CPacedWriter &writer = m_paced[size_t(i)];
        // This counts in thousandths of a message. At rate 10 with two writers, writer 1 has an
        // offset of 500 and reaches 1000, so its second message, after 50 ms; writer 0 needs 100
        // ms. The 64-bit type is needed because an hour at the highest rate gives 3,600,000 *
        // 1000, too much for a 32-bit int.
        const qint64 shifted = elapsed * m_nPacePerSecond + qint64(i) * kMsPerSecond / writers;
        // The 1 added makes the first message due at the start, and the minimum stops a late tick
        // from going past the writer's total.
        const int due = int(std::min<qint64>(m_nPaceTotal, shifted / kMsPerSecond + 1));
        // What is due comes from the clock and not from the number of ticks, so a delayed tick
        // sends the messages it missed in one go and the average rate holds.
        while (writer.written < due) {
            ++writer.written;
            const QString text = m_strPacePrefix + u'-' + QString::number(i) + u'-' + QString::number(writer.written);
            if (!m_server.Say(writer.user, writer.room, text))
                writer.written = m_nPaceTotal; // not a member of the room: it writes nothing more
        }
        // A writer set to its total after a refusal no longer counts as running, so it cannot keep
        // the timer alive.
        running |= writer.written < m_nPaceTotal;
    }
    // Only the timer stops; m_paced keeps its counts, so sayrated can still report them until the
    // next sayrate replaces the list.
    if (!running)
        m_paceTimer.stop();
}

QStringList CPeerControl::SayRateState() const
{
    // The sum is 64-bit because many writers together can pass the int range: 600 writers at
    // 3,600,000 each make 2,160,000,000.
    qint64 written = 0;
    for (const CPacedWriter &writer : m_paced)
        written += writer.written;
    return Ok(QStringLiteral("%1 %2").arg(written).arg(m_paceTimer.isActive() ? 1 : 0));
}

QStringList CPeerControl::Sessions() const
{
    QStringList lines;
    // The flags tls and zip are cast to int so that they print as 0 or 1.
    for (const CPeerSession *session : m_server.Sessions())
        lines.append(QStringLiteral("S #%1 user=%2 framing=%3 tls=%4 zip=%5")
                         .arg(session->Id())
                         .arg(session->UserKey())
                         .arg(session->Framing())
                         .arg(int(session->Tls()))
                         .arg(int(session->Zip())));
    return lines + Ok(QString::number(lines.size()));
}

QStringList CPeerControl::Inject(const QString &selector, const QString &text)
{
    const QList<CPeerSession *> sessions = m_server.Select(selector);
    if (sessions.isEmpty())
        return Err(QStringLiteral("no session %1").arg(selector));
    for (CPeerSession *session : sessions)
        session->SendText(text);
    return Ok(QString::number(sessions.size()));
}

// Texts go out as Base64 of their UTF-8 form, so a newline inside one cannot break the
// line-by-line answer. With several sessions selected the lines follow one another without naming
// their session, and no match gives a count of 0, not an error.
QStringList CPeerControl::History(const QString &selector, bool received) const
{
    QStringList lines;
    for (const CPeerSession *session : m_server.Select(selector)) {
        for (const QString &text : received ? session->Received() : session->Sent())
            lines.append(QStringLiteral("D ") + QString::fromLatin1(text.toUtf8().toBase64()));
    }
    return lines + Ok(QString::number(lines.size()));
}

QStringList CPeerControl::SetFault(const QStringList &words)
{
    const QString &command = words[0];
    const QString value = words.value(2);
    // Each branch checks its value and then stores one small edit of the fault settings; a bad
    // value returns before the server is touched. The lambdas capture by value, so they do not
    // depend on this call's locals.
    std::function<void(CPeerSessionFaults &)> change;
    if (command == u"delay") {
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (!ok || ms < 0)
            return Err(QStringLiteral("delay takes milliseconds"));
        change = [ms](CPeerSessionFaults &faults) { faults.delayMs = ms; };
    } else if (command == u"stall" || command == u"nolive" || command == u"nosort" || command == u"holdtalk"
               || command == u"nomsg") {
        if (value != u"on" && value != u"off")
            return Err(QStringLiteral("%1 takes on or off").arg(command));
        const bool on = value == u"on";
        if (command == u"stall")
            change = [on](CPeerSessionFaults &faults) { faults.stall = on; };
        else if (command == u"nolive")
            change = [on](CPeerSessionFaults &faults) { faults.noLive = on; };
        else if (command == u"holdtalk")
            change = [on](CPeerSessionFaults &faults) { faults.holdTalk = on; };
        else if (command == u"nomsg")
            change = [on](CPeerSessionFaults &faults) { faults.noMsg = on; };
        else
            change = [on](CPeerSessionFaults &faults) { faults.noSort = on; };
    } else if (command == u"droplogin") {
        if (value != u"on" && value != u"off" && value != u"always")
            return Err(QStringLiteral("droplogin takes on, off or always"));
        const bool once = value == u"on";
        const bool always = value == u"always";
        // Both flags are written each time, so "always" clears an earlier "on", and "off" clears
        // both.
        change = [once, always](CPeerSessionFaults &faults) {
            faults.dropAfterLogin = once;
            faults.dropEveryLogin = always;
        };
    } else {
        static const QStringList kFaults = {QStringLiteral("none"), QStringLiteral("split"), QStringLiteral("short"),
                                            QStringLiteral("badhex")};
        // The position in the list becomes the CPeerFault value, "short" giving 2, so the list and
        // the enumeration must keep the same order.
        const int index = int(kFaults.indexOf(value));
        if (index < 0)
            return Err(QStringLiteral("fault takes ") + kFaults.join(u' '));
        change = [index](CPeerSessionFaults &faults) { faults.fault = CPeerFault(index); };
    }
    m_server.SetFaults(words[1], change);
    // For droplogin the OK line also carries the server's count of dropped sign-ins, read after
    // the new setting was applied.
    if (command == u"droplogin")
        return Ok(QString::number(m_server.DroppedSignIns()));
    return Ok();
}

QStringList CPeerControl::WorkTime(const QStringList &words)
{
    // A dash stands for a time left empty, because the splitting into words drops empty ones:
    // "worktime 7 09:00 -" passes "09:00" and an empty string.
    const auto time = [](const QString &word) { return word == u"-" ? QString() : word; };
    if (words.size() != 4)
        return Err(QStringLiteral("worktime takes ID START END"));
    if (!m_web.Groupware().SetWorkTime(words[1], time(words[2]), time(words[3])))
        return Err(QStringLiteral("no signed-in user %1").arg(words[1]));
    return Ok();
}

QStringList CPeerControl::RelayFault(const QStringList &words)
{
    // Only the part after the prefix is the relay's key, so "relay:abc" becomes "abc".
    const QString key = words[1].mid(int(qstrlen("relay:")));
    // The kind of fault becomes the relay's command, with mde renamed to code: "fault relay:abc
    // mde 5 sender" calls Execute with "code", "abc" and the words "5" and "sender". Words that
    // are missing give an empty list, which is left to the relay to judge.
    if (words[0] == u"fault")
        return m_relay.Execute(words.value(2) == u"mde" ? QStringLiteral("code") : words.value(2), key, words.mid(3));
    // These have no kind word, so their arguments start one place earlier: "stall relay:abc after
    // 3" passes on "after" and "3".
    if (words[0] == u"drop" || words[0] == u"stall")
        return m_relay.Execute(words[0], key, words.mid(2));
    return Err(QStringLiteral("%1 does not apply to the relay").arg(words[0]));
}
