// What the fuzz targets share: a failed property stops the process with a
// message, so that the fuzzer keeps the input that broke it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}

inline void Require(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

inline int Word(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | b[at + 1] << 8); }

// The row-6 line each exit status must leave.
inline std::string ErrorRow(int status) {
  switch (status) {
    case 0:
      return "Translation is Complete";
    case 100:
      return "ERROR: Disk Read Error";
    case 106:
      return "ERROR: Illegal Characters in QUILLAN.PEN?";
    default:
      return "ERROR: Unknown Error in Input File";
  }
}

}  // namespace fuzz
