/*
 * Takes an exclusive advisory flock on a lock file under the container root without ever blocking
 * a thread. acquire moves onto the main queue, opens the file and builds a shared attempt that
 * holds the descriptor, the deadline, the completion and the stop token. run tries a non-blocking
 * lock and, while it fails, schedules itself again until the lock is taken, a stop is requested or
 * the deadline passes. On success the descriptor passes into the RefreshLock inside Held, which
 * unlocks and closes it on release or destruction; on the other endings the attempt closes it
 * itself.
 */
#include "autofill/connectivity/RefreshLock.h"

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "autofill/connectivity/NetworkClock.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/ExtensionTrace.h"
#include "platform/dispatch/Queue.h"

namespace keelfill {

struct RefreshLockAttempt {
    int descriptor;
    std::chrono::milliseconds deadline;
    RefreshLock::Completion completion;
    std::stop_token cancel;

    // Each queued retry closure owns a copy of the shared_ptr, so the descriptor and completion
    // stay alive until one of the three endings runs.
    static void run(std::shared_ptr<RefreshLockAttempt> self) {
        if (::flock(self->descriptor, LOCK_EX | LOCK_NB) == 0) {
            self->completion(RefreshLock::Held{RefreshLock(self->descriptor)});
            return;
        }
        // Cancellation is checked only after a failed try, so a stop request never gives up a lock
        // that was free at once.
        if (self->cancel.stop_requested()) {
            ::close(self->descriptor);
            self->completion(RefreshLock::TimedOut{});
            return;
        }
        // The deadline comes from the same waitClock. With 20000 ms and 50 ms steps, at most about
        // 400 retries fit before the attempt gives up.
        if (NetworkClock::waitClock() < self->deadline) {
            platform::mainQueue().asyncAfter(RefreshLock::retryInterval, [self] { run(self); });
            return;
        }
        ExtensionTrace::Step("token: the app held the refresh lock too long");
        ::close(self->descriptor);
        self->completion(RefreshLock::TimedOut{});
    }
};

RefreshLock::RefreshLock(RefreshLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

RefreshLock& RefreshLock::operator=(RefreshLock&& other) noexcept {
    // Without this check, release would unlock and close the descriptor, and the exchange would
    // then leave this object holding -1.
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

RefreshLock::~RefreshLock() {
    release();
}

void RefreshLock::release() {
    if (descriptor_ < 0)
        return;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    // -1 marks an empty lock, so a second release, the destructor after release and a moved-from
    // object all do nothing.
    descriptor_ = -1;
}

void RefreshLock::acquire(Completion completion, std::stop_token cancel) {
    platform::mainQueue().async([completion = std::move(completion), cancel = std::move(cancel)]() mutable {
        const auto& root = AutofillPaths::root();
        // A missing root or an unopenable file yields Unshared, and the caller goes on without
        // serialising.
        if (!root) {
            completion(Unshared{});
            return;
        }
        ContainerFiles::createFolders(*root);
        const int descriptor = ContainerFiles::openRegularFile(*root / fileName, O_RDWR);
        if (descriptor < 0) {
            completion(Unshared{});
            return;
        }
        auto attempt = std::make_shared<RefreshLockAttempt>(RefreshLockAttempt{
            descriptor, NetworkClock::waitClock() + maximumWait, std::move(completion), std::move(cancel)});
        RefreshLockAttempt::run(std::move(attempt));
    });
}

} // namespace keelfill
