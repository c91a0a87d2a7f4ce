#include "shell/FirstPaintMark.h"

#include "shell/DlgLogin.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <ctime>

namespace DLG_UI {

namespace {

// Seen before any other filter of the application: removes itself at the
// login window's first paint event and marks the time once that paint (and
// the rest of the window's update) is done.
class CFirstPaintFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !qobject_cast<CDlgLogin *>(watched))
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this,
            [this] {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first paint %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }
};

} // namespace

void InstallFirstPaintMark()
{
    if (qEnvironmentVariableIsEmpty(kFirstPaintMarkVariable) || !QCoreApplication::instance())
        return;
    auto *filter = new CFirstPaintFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace DLG_UI
