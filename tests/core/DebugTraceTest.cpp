// The debug trace line: prefix, line breaks turned into blanks, secrets masked.
#include "core/DebugTrace.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

namespace {

// The message handler may run on whichever thread logs, so this lock covers the append in Capture
// and the copy taken in Lines().
QMutex g_capturedLock;
QStringList g_captured;

void Capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Other categories are dropped, so an unrelated Qt warning during a test cannot upset the
    // exact list comparisons.
    if (qstrcmp(context.category, "kestrun.trace") != 0)
        return;
    QMutexLocker lock(&g_capturedLock);
    g_captured << message;
}

// Collects the trace lines written while it lives, with the trace on unless told otherwise.
class CTraceCapture
{
public:
    explicit CTraceCapture(bool traceOn = true)
    {
        // The list is global because a Qt message handler is a plain function with no object
        // behind it. Clearing it before the handler goes in leaves each capture with its own lines
        // only.
        g_captured.clear();
        m_previous = qInstallMessageHandler(Capture);
        if (traceOn)
            SetDebugTraceEnabled(true);
    }
    ~CTraceCapture()
    {
        // The trace goes off before the old handler returns, so no trace line slips through to
        // that handler. This happens for traceOn false as well.
        SetDebugTraceEnabled(false);
        qInstallMessageHandler(m_previous);
    }
    QStringList Lines() const
    {
        QMutexLocker lock(&g_capturedLock);
        return g_captured;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST(DebugTrace, WritesOneLineWithPrefixAndBlanksForLineBreaks)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    // Each line break character becomes one blank of its own: "\r\n" gives two, and with the blank
    // already before PASS the login line shows three.
    const Case cases[] = {
        {"a\r\nb", "[MESS]a  b"},
        {"", "[MESS]"},
        {"one\ntwo\rthree", "[MESS]one two three"},
        {"<LOGIN ID=\"kim\"\r\n PASS=\"pw\"/>", "[MESS]<LOGIN ID=\"kim\"   PASS=\"****\"/>"},
    };
    for (const Case &c : cases) {
        CTraceCapture capture;
        DebugTrace(QString::fromUtf8(c.in));
        EXPECT_EQ(capture.Lines(), QStringList{QString::fromUtf8(c.out)}) << c.in;
    }
}

TEST(DebugTrace, RawOutputHasNoPrefixButStillMasks)
{
    CTraceCapture capture;
    DebugOutput(QStringLiteral("ServerInfo::GetServerInfo"));
    DebugOutput(QStringLiteral("<PASSWORD VALUE=\"x\"/>"));
    EXPECT_EQ(capture.Lines(),
              (QStringList{QStringLiteral("ServerInfo::GetServerInfo"), QStringLiteral("<PASSWORD VALUE=\"****\"/>")}));
}

TEST(DebugTrace, IsOffUntilAskedForSoChatTextStaysOffStderr)
{
    // Together with the false argument below, which leaves the switch untouched, this lets the
    // category's default decide.
    QLoggingCategory::setFilterRules(QString()); // the category's own default, no rules
    {
        CTraceCapture capture(false);
        EXPECT_FALSE(IsDebugTraceEnabled());
        DebugTrace(QStringLiteral("<CHAT><MSG>hello there</MSG></CHAT>"));
        DebugOutput(QStringLiteral("ServerInfo::GetServerInfo"));
        EXPECT_TRUE(capture.Lines().isEmpty());
    }
    // The documented rule turns it on, masked as ever.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrun.trace.debug=true"));
    {
        CTraceCapture capture(false);
        DebugTrace(QStringLiteral("<LOGIN PASS=\"pw\"/>"));
        EXPECT_EQ(capture.Lines(), QStringList{QStringLiteral("[MESS]<LOGIN PASS=\"****\"/>")});
    }
    // Filter rules hold for the whole process, so they are taken back for later tests.
    QLoggingCategory::setFilterRules(QString());
}

TEST(DebugTrace, EnvironmentValuesThatAskForIt)
{
    struct Case
    {
        const char *value;
        bool on;
    };
    // " ON " shows that case and surrounding blanks do not matter, and "2" that not every nonzero
    // number counts as a yes.
    const Case cases[] = {{"1", true}, {"true", true}, {" ON ", true}, {"yes", true},
                          {"", false}, {"0", false},   {"off", false}, {"2", false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsTraceRequest(QByteArray(c.value)), c.on) << c.value;
}

} // namespace
