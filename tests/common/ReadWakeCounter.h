// Counts the activations of the read notifiers of one socket: each is a wake
// of the thread that watches it.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

class CReadWakeCounter : public QObject
{
public:
    explicit CReadWakeCounter(qintptr fd) : m_fd(fd) { QCoreApplication::instance()->installEventFilter(this); }
    ~CReadWakeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *notifier = qobject_cast<QSocketNotifier *>(watched);
        if (event->type() == QEvent::SockAct && notifier && notifier->socket() == m_fd
            && notifier->type() == QSocketNotifier::Read)
            ++m_wakes;
        return false;
    }
    int m_wakes = 0;

private:
    qintptr m_fd;
};
