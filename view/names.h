// What qmview's drawing of one file and its index page both say and
// decide: the translator behind an output's extension, and what a code of
// the failure model says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "shell/outcomes.h"
#include "shell/translator_names.h"

namespace view {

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
