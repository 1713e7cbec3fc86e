// quillan's fast path: runs of move and draw records translated many at
// a time, each exactly as PlotStep translates it, while nothing of the
// run can be seen.
#pragma once

#include <cstdint>

namespace plot {

// The profile's Burst: the termination signal that ended it, or 0.
int PlotBurst(std::int64_t progress_at);

}  // namespace plot
