#include "autofill/support/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace keelfill::parallel {

void forEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({count, processors, std::size_t{8}});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::once_flag failed;
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                std::call_once(failed, [&] { failure = std::current_exception(); });
            }
        }
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(run);
    run();
    helpers.clear(); // joins
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace keelfill::parallel
