// What qmview's drawing of one file and its index page both say and
// decide: the translator behind an output's extension, and what a code of
// the failure model says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packaging/version.h"
#include "platform/host.h"
#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "shell/outcomes.h"
#include "shell/translator_names.h"

namespace view {

inline constexpr std::string_view kProgramName = "qmview";

// qmview by its release (major and minor version), as its drawings and
// its cache's key name it.
inline std::string DrawnBy() { return std::string(kProgramName) + " " + std::string(package::kRelease); }

// What qmview writes into each drawing it makes (a comment at the top of
// an SVG, a PNG's Software text): its version and the size and time of
// the file it drew, as the folder's listing gives them. The index links
// a drawing beside a file only when it says so of the file as it is now.
inline std::string DrawingMark(std::int64_t size, std::int64_t modified) {
  return DrawnBy() + " drew this of a file of " + std::to_string(size) + " bytes last written at " +
         std::to_string(modified) + " ns after 1970";
}

inline std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The translator that makes a file of this extension (".gem", any case):
// nullptr for neither.
inline const shell::TranslatorNames* MakerOf(std::string_view extension) {
  const std::string lower = Lower(extension);
  for (const shell::TranslatorNames* names : {&plot::kQuillanNames, &raster::kMervaneNames})
    if (lower == Lower(names->OutputExt)) return names;
  return nullptr;
}

// What a code says, as the translators' error line says it.
inline std::string Reason(int code) {
  if (code == platform::host::kNotRegularFile) return "not a regular file";
  return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(code), {}));
}

}  // namespace view
