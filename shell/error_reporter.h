// The exit handler that turns a run-time error code into one line on
// row 6 of the console, with a bell.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/outcomes.h"

namespace shell {

// `own`: the program's own outcomes, beside the shared ones.
void InstallErrorReporter(std::span<const Outcome> own);

// The message for a code above 0.
std::string_view ErrorMessage(std::int16_t code);

}  // namespace shell
