// The exit handler that turns a run-time error code into one line on
// row 6 of the console, with a bell.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

void InstallErrorReporter();

// The message for a code above 0.
std::string_view ErrorMessage(std::int16_t code);

}  // namespace shell
