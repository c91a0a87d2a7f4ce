// A second client for the tests of features between users: this test program
// run again (its own home, so its own application data and settings), running
// one DISABLED_ test of its own that takes commands on its input, one a line,
// and answers on its output with lines that start with a mark, the answer's
// first word naming it. What else it prints is kept for the failure report.
#pragma once

#include "common/TestUtil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace kce2e {

// The mark that starts every answer of the second client.
inline constexpr char kAnswerMark[] = "@@ ";
// How long one step of the second client may take unless a command says.
inline constexpr int kSecondClientStepMs = kctest::kHangMs;

class CSecondClient
{
public:
    ~CSecondClient() { Stop(); }

    // Runs the test the filter names with the variables set; true once it
    // answered "ready" (signed in and set up), within limitMs.
    bool Start(const QString &filter, const QList<QPair<QString, QString>> &variables, int limitMs)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto &variable : variables)
            environment.insert(variable.first, variable.second);
        environment.remove(QStringLiteral("KC_TEST_KEEP_HOME"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                                  QStringLiteral("--gtest_filter=") + filter});
        return m_process.waitForStarted(kSecondClientStepMs) && !Answer(QStringLiteral("ready"), limitMs).isEmpty();
    }

    // Sends a command and waits for the answer that starts with word (its
    // words, word first); empty when none came in time.
    QStringList Ask(const QString &command, const QString &word, int limitMs = kSecondClientStepMs)
    {
        m_process.write((command + u'\n').toUtf8());
        return Answer(word, limitMs);
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!kctest::WaitFor([this] { return m_process.state() == QProcess::NotRunning; }, kSecondClientStepMs)) {
            m_process.kill();
            m_process.waitForFinished(kSecondClientStepMs);
        }
        m_output += m_process.readAll();
    }

    // Everything it printed: its own test's report when something went wrong.
    QByteArray Output() const { return m_output; }

private:
    QStringList Answer(const QString &word, int limitMs)
    {
        QStringList words;
        kctest::WaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QByteArray line = m_process.readLine();
                    m_output += line;
                    if (!line.startsWith(kAnswerMark))
                        continue;
                    const QStringList got = QString::fromUtf8(line.mid(qstrlen(kAnswerMark)).trimmed()).split(u' ');
                    if (got.value(0) == word) {
                        words = got;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            limitMs);
        return words;
    }

    QProcess m_process;
    QByteArray m_output;
};

// The second client's side: its commands, read without blocking the event loop.
class CCommandInput
{
public:
    // The next line, or empty when the input ended or nothing came in time.
    QString Next(int limitMs)
    {
        QString line;
        kctest::WaitFor(
            [&] {
                qsizetype end;
                while ((end = m_buffer.indexOf('\n')) < 0 && !m_bEnded) {
                    pollfd input{STDIN_FILENO, POLLIN, 0};
                    if (::poll(&input, 1, 0) <= 0)
                        return false;
                    char bytes[256];
                    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof(bytes));
                    if (n <= 0)
                        m_bEnded = true;
                    else
                        m_buffer.append(bytes, n);
                }
                if (end < 0)
                    return m_bEnded;
                line = QString::fromUtf8(m_buffer.left(end));
                m_buffer.remove(0, end + 1);
                return true;
            },
            limitMs);
        return line;
    }

private:
    QByteArray m_buffer;
    bool m_bEnded = false;
};

// The second client's answer to the test that started it.
inline void Reply(const QString &text)
{
    std::printf("%s%s\n", kAnswerMark, text.toUtf8().constData());
    std::fflush(stdout);
}

// As the desktop delivers a drop of files: entered (and accepted), then dropped.
inline void DropFiles(QWidget *window, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

} // namespace kce2e
