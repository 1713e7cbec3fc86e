/*
 * Spreads numbered calls over threads that draw their indices from one shared atomic counter.
 */
#include "platform/workers.h"

#include <atomic>
#include <thread>
#include <vector>

namespace platform {

int CoreCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // Zero means the count is unknown.
  return cores == 0 ? 1 : static_cast<int>(cores);
}

void ForEachOnCores(std::size_t count, int jobs, const std::function<void(std::size_t)>& each,
                    const std::function<bool()>& stop) {
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    // Asking `stop` before drawing means a number below count, once taken, is still run.
    for (std::size_t i; !stop() && (i = next.fetch_add(1)) < count;) each(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = jobs < 1 ? 0 : static_cast<std::size_t>(jobs) - 1;
  // With count 3 and jobs 8, two helpers start; the caller is the third.
  for (std::size_t t = 0; t < wanted && t + 1 < count; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace platform
