#pragma once

#include <memory>
#include <mutex>

namespace platform {

// The process-wide instance of a platform facility: made by `makeDefault` on first use, unless a test installed
// another. Installing nothing brings the default back at the next use. Safe from any thread, and constant-
// initialised, so it may be used during static initialisation.
template <class T> class SharedInstance {
public:
    using MakeDefault = std::shared_ptr<T> (*)();

    constexpr explicit SharedInstance(MakeDefault makeDefault) noexcept : makeDefault_(makeDefault) {}

    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_)
            instance_ = makeDefault_();
        return instance_;
    }

    void set(std::shared_ptr<T> instance) {
        std::lock_guard lock(mutex_);
        instance_ = std::move(instance);
    }

private:
    MakeDefault makeDefault_;
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

} // namespace platform
