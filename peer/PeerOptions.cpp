/*
 * Turns the argument list into a CPeerOptions, or into an error text at the first problem.
 * ParsePeerOptions walks the list by index, and the Read helpers take an option's value by moving
 * that same index on. Rules that span several options are checked after the loop, so the order of
 * the options on the command line does not matter to them.
 */
#include "peer/PeerOptions.h"

#include <QRegularExpression>

namespace {

constexpr int kMaxPort = 65535;
// The upper limit for users and for departments alike.
constexpr int kMaxGeneratedUsers = 1000000;

// Reads the number behind the option at index; low and high are both allowed. On success index
// rests on the value, and the caller's loop steps from there to the next option.
bool ReadInt(const QStringList &arguments, int &index, int low, int high, int &value, QString &error)
{
    // Copied before the index moves, since the messages name the option and not its value.
    const QString name = arguments[index];
    if (index + 1 >= arguments.size()) {
        error = name + QStringLiteral(" needs a value");
        return false;
    }
    bool ok = false;
    // The value is stored before it is checked, so after a failure it may be out of range, or 0
    // for text that is no number. Callers must not use it when false comes back.
    value = arguments[++index].toInt(&ok);
    if (!ok || value < low || value > high) {
        error = QStringLiteral("%1 takes a number from %2 to %3").arg(name).arg(low).arg(high);
        return false;
    }
    return true;
}

// Takes the next argument as it stands, even one that looks like an option: "--data --tls" sets
// the folder to "--tls".
bool ReadText(const QStringList &arguments, int &index, QString &value, QString &error)
{
    if (index + 1 >= arguments.size()) {
        error = arguments[index] + QStringLiteral(" needs a value");
        return false;
    }
    value = arguments[++index];
    return true;
}

bool ReadHistoryReading(const QStringList &arguments, int &index, CPeerHistoryReading &reading, QString &error)
{
    QString word;
    if (!ReadText(arguments, index, word, error))
        return false;
    if (!ParseHistoryReading(word, reading)) {
        // ReadText has moved the index to the value, so the option's name is one before it.
        error = QStringLiteral("%1 takes number or time").arg(arguments[index - 1]);
        return false;
    }
    return true;
}

} // namespace

// Leaves reading unchanged when the word is unknown. The match is case-sensitive.
bool ParseHistoryReading(const QString &word, CPeerHistoryReading &reading)
{
    if (word == u"number")
        reading = CPeerHistoryReading::Number;
    else if (word == u"time")
        reading = CPeerHistoryReading::Time;
    else
        return false;
    return true;
}

// On false, options may be partly filled in, since values are written as they are met. An option
// given twice keeps its last value.
bool ParsePeerOptions(const QStringList &arguments, CPeerOptions &options, QString &error)
{
    // Starts at 1 because the first argument is the program's name.
    for (int i = 1; i < arguments.size(); ++i) {
        // Bound before a helper moves i, so it goes on naming the option through the whole chain
        // of comparisons.
        const QString &a = arguments[i];
        // Plain switches take no value and leave this true; only the Read helpers can clear it.
        bool ok = true;
        if (a == u"--data")
            ok = ReadText(arguments, i, options.dataDir, error);
        else if (a == u"--port")
            ok = ReadInt(arguments, i, 0, kMaxPort, options.messengerPort, error);
        else if (a == u"--tls")
            options.tls = true;
        else if (a == u"--framing")
            ok = ReadInt(arguments, i, 0, 1, options.framing, error);
        else if (a == u"--zip")
            options.zip = true;
        else if (a == u"--http-port")
            ok = ReadInt(arguments, i, 0, kMaxPort, options.httpPort, error);
        else if (a == u"--https-port")
            ok = ReadInt(arguments, i, 0, kMaxPort, options.httpsPort, error);
        else if (a == u"--cert")
            ok = ReadText(arguments, i, options.certFile, error);
        else if (a == u"--key")
            ok = ReadText(arguments, i, options.keyFile, error);
        else if (a == u"--https-cert")
            ok = ReadText(arguments, i, options.httpsCertFile, error);
        else if (a == u"--https-key")
            ok = ReadText(arguments, i, options.httpsKeyFile, error);
        else if (a == u"--page-key")
            ok = ReadText(arguments, i, options.pageKey, error);
        else if (a == u"--generate-users")
            ok = ReadInt(arguments, i, 0, kMaxGeneratedUsers, options.generateUsers, error);
        else if (a == u"--departments")
            ok = ReadInt(arguments, i, 1, kMaxGeneratedUsers, options.generateDepartments, error);
        else if (a == u"--everyone-online")
            options.everyoneOnline = true;
        else if (a == u"--stdin")
            options.stdinControl = true;
        else if (a == u"--verbose")
            options.verbose = true;
        else if (a == u"--sip-port")
            ok = ReadInt(arguments, i, 1, kMaxPort, options.sipPort, error);
        else if (a == u"--history-reading")
            ok = ReadHistoryReading(arguments, i, options.historyReading, error);
        else {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
        if (!ok)
            return false;
    }
    if (options.dataDir.isEmpty()) {
        error = QStringLiteral("--data DIR is required");
        return false;
    }
    // The comparison is true when just one of the two is empty: both given or both left out
    // passes.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        error = QStringLiteral("--cert and --key go together");
        return false;
    }
    if (options.httpsCertFile.isEmpty() != options.httpsKeyFile.isEmpty()) {
        error = QStringLiteral("--https-cert and --https-key go together");
        return false;
    }
    static const QRegularExpression marker(QStringLiteral("^[0-9A-F]{32}$"));
    // An empty key is let through, as it selects the default marker.
    if (!options.pageKey.isEmpty() && !marker.match(options.pageKey).hasMatch()) {
        error = QStringLiteral("--page-key takes 32 upper-case hex digits");
        return false;
    }
    // Generated users need at least one department: "--generate-users 50" alone gives 50 users and
    // 1 department. Zero can only mean that the option was not given, as its lowest accepted value
    // is 1.
    if (options.generateUsers > 0 && options.generateDepartments == 0)
        options.generateDepartments = 1;
    return true;
}

// Written by hand apart from the parser, so a new option has to be added both here and in the
// chain of ParsePeerOptions.
QString PeerUsage()
{
    return QStringLiteral("usage: kestrun-peer --data DIR [--port N] [--tls] [--framing 0|1] [--zip]\n"
                          "                    [--http-port M] [--https-port K] [--cert FILE --key FILE]\n"
                          "                    [--https-cert FILE --https-key FILE]\n"
                          "                    [--page-key HEX32] [--generate-users N [--departments M]]\n"
                          "                    [--everyone-online]\n"
                          "                    [--stdin] [--verbose] [--sip-port P]\n"
                          "                    [--history-reading number|time]\n"
                          "Serves the messenger protocol, the groupware web pages and a control channel\n"
                          "on 127.0.0.1 only, and prints the ports it bound.\n");
}
