// The two programs under test and helpers for reading their screens.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline const std::filesystem::path kQuillan = QUILLAN_PROGRAM;
inline const std::filesystem::path kMervane = MERVANE_PROGRAM;

// The screen rows that a run without a terminal writes to standard error,
// without their line ends (CRLF from the Windows programs).
inline std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

inline std::string Row(const RunResult& r, int row) {
  std::vector<std::string> rows = Rows(r.standard_error);
  return row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)] : std::string();
}

// A run with no terminal in the directory: quillan with its arguments
// (draw unless given), mervane with the name scan.
inline RunResult Quillan(const TempDir& dir, const std::vector<std::string>& args = {"draw"},
                         const std::string& input = {}, const Limits& limits = {}) {
  return RunWithoutTerminal(kQuillan, args, dir.path(), input, limits);
}
inline RunResult Mervane(const TempDir& dir, const std::string& input = {}, const Limits& limits = {}) {
  return RunWithoutTerminal(kMervane, {"scan"}, dir.path(), input, limits);
}

inline constexpr const char* kQuillanBanner = "Quillan V1.1: .PLT to .GEM File Translator";
inline constexpr const char* kMervaneBanner = "Mervane V1.1: .PRP to .PCX File Translator";
#ifdef PROGRAM_LAUNCHER
inline constexpr const char* kSecondBanner = "Windows edition, one file per run";
inline constexpr const char* kLineEnd = "\r\n";  // of standard output and standard error
#else
inline constexpr const char* kSecondBanner = "POSIX edition, one file per run";
inline constexpr const char* kLineEnd = "\n";
#endif

}  // namespace testing_support
