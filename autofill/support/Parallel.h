#pragma once

#include <cstddef>
#include <functional>

namespace keelfill::parallel {

// Runs work(i) for every i from 0 to count - 1 and returns once every call has returned. The calling thread takes
// part, and the process's worker pool lends what workers it has free (at most one per processor, never more than
// eight threads in all); calls that no worker takes run on the calling thread, so a process that cannot start a
// thread still gets every call done. The calls share no order; each must touch only what is its own. The first
// exception a call throws is thrown here, after the others have finished.
void forEach(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace keelfill::parallel
