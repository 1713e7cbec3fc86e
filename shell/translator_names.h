// What names a translator and its files, apart from its run: the program's
// name, its input and output extensions, its own outcomes, and the rule
// that turns a command-line argument into the names of the run's files.
// qmview reads these too, to find what a run made.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/utf8.h"
#include "shell/outcomes.h"

namespace shell {

struct TranslatorNames {
  std::string_view ProgramName;
  std::string_view InputExt;
  std::string_view OutputExt;
  std::span<const Outcome> OwnOutcomes;
};

inline constexpr std::size_t kBaseNameCharacters = 32;
// Up to 32 characters of up to four bytes of UTF-8 each.
inline constexpr std::size_t kBaseNameBytes = kBaseNameCharacters * 4;
inline constexpr std::size_t kExtensionLength = 4;

// The base name of an argument, as the run takes it, appended to `out` (a
// FixedString or a std::string): cut to 32 characters (as the console
// counts them; a UTF-8 character is never split), a to z upper-cased,
// nothing else changed. An argument of blanks alone gives none.
template <typename Text>
void AppendBaseName(std::string_view argument, Text& out) {
  bool blank = true;
  for (char c : argument)
    if (static_cast<unsigned char>(c) > 32) blank = false;
  if (blank) return;
  for (char c : platform::Utf8Prefix(argument, kBaseNameCharacters)) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if constexpr (requires { out.Append(std::string_view()); })
      out.Append(std::string_view(&upper, 1));
    else
      out += upper;
  }
}

}  // namespace shell
