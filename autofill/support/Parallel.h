#pragma once

#include <cstddef>
#include <functional>

namespace keelfill::parallel {

// Runs work(i) for every i from 0 to count - 1, spread over a few threads (the calling thread among them, at most
// one per processor and never more than eight), and returns once every call has returned. The calls share no
// order; each must touch only what is its own. The first exception a call throws is thrown here, after the others
// have finished.
void forEach(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace keelfill::parallel
