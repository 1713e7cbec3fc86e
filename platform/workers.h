// Work spread over the machine's cores: qmview draws many files at once.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// The cores the process may run on; at least 1.
int CoreCount();

// Calls `each` with every number from 0 to count - 1, from `jobs` threads
// at once (the caller's among them), each number once; returns when all
// calls have returned. A thread takes no new number once `stop` says so.
void ForEachOnCores(std::size_t count, int jobs, const std::function<void(std::size_t)>& each,
                    const std::function<bool()>& stop);

}  // namespace platform
