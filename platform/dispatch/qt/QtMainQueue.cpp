#include "platform/dispatch/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform {

QtMainQueue::QtMainQueue(QObject* context) : context_(context ? context : QCoreApplication::instance()) {}

void QtMainQueue::async(Task task) {
    if (!context_)
        return; // the application is gone: nothing runs any more
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
    if (!context_)
        return;
    // Timers belong to the thread that starts them, so the timer is started from the main thread itself.
    QPointer<QObject> context = context_;
    QMetaObject::invokeMethod(
        context_,
        [context, delay, task = std::move(task)]() mutable {
            if (context)
                QTimer::singleShot(delay, context, std::move(task));
        },
        Qt::QueuedConnection);
}

} // namespace platform
