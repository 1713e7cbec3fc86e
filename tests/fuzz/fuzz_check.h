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

// The row-6 line each exit status must leave, from the failure model's
// table of messages.
inline std::string ErrorRow(int status) {
  switch (status) {
    case 0: return "Translation is Complete";
    case 2: return "ERROR: File Not Found";
    case 3: return "ERROR: Path Not Found";
    case 4: return "ERROR: Too Many Files Open";
    case 5: return "ERROR: Disk/Directory Full or File is Write-Protected";
    case 100: return "ERROR: Disk Read Error";
    case 101: return "ERROR: Disk Write Error";
    case 106: return "ERROR: Illegal Characters in QUILLAN.PEN?";
    case 150: return "ERROR: Disk is Write-Protected";
    case 152: return "ERROR: Disk Read Error";
    case 154: return "ERROR: CRC Error";
    case 156: return "ERROR: Disk Seek Error";
    case 158: return "ERROR: Sector Not Found";
    case 162: return "ERROR: General Hardware Failure";
    default: return "ERROR: Unknown Error in Input File";
  }
}

}  // namespace fuzz
