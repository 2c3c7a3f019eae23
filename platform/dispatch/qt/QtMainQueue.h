#pragma once

#include <QObject>
#include <QPointer>

#include "platform/dispatch/Queue.h"

namespace platform {

// The main queue of the programs: tasks run on the Qt event loop of the thread that owns the context object
// (the application object by default).
class QtMainQueue final : public Queue {
public:
    explicit QtMainQueue(QObject* context = nullptr);

    void async(Task task) override;
    void asyncAfter(std::chrono::milliseconds delay, Task task) override;

private:
    QPointer<QObject> context_;
};

} // namespace platform
