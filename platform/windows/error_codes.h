// Windows error values as the run-time error codes of the failure model.
#pragma once

namespace platform {

int CodeForWindowsError(unsigned long error);

}  // namespace platform
