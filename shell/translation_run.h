// The main program both translators share: banner, the three checks, the
// two files, the translation loop with its percentage, the completion line.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "shell/fixed_string.h"

namespace shell {

using Operation = void (*)();

struct TranslatorProfile {
  std::string_view Banner;
  std::string_view InputExt;
  std::string_view OutputExt;
  std::string_view NoArgumentText;
  int OutputRecordSize;  // bytes per record of OutputFile
  std::string_view CompletionText;
  // Format operations; nullptr where the program has none.
  Operation BeforeOpen;
  Operation AfterOpen;
  Operation Step;
  Operation BeforeInputClose;
  Operation AfterInputClose;
};

inline constexpr std::size_t kBaseNameCharacters = 32;
// Up to 32 characters of up to four bytes of UTF-8 each.
inline constexpr std::size_t kBaseNameBytes = kBaseNameCharacters * 4;
inline constexpr std::size_t kExtensionLength = 4;
using FileName = FixedString<kBaseNameBytes + kExtensionLength>;

extern FixedString<kBaseNameBytes> BaseName;
extern bool StopRun;
extern platform::File InputFile;
extern platform::File OutputFile;
extern std::int64_t InputSize;
extern std::int16_t LastPercent;
extern bool Done;

// True when a directory search finds an entry of any kind for the name. A
// search that cannot be made for want of a free handle answers
// `if_unknown`, so that the check passes and the open that follows
// reports the failure.
bool FileExists(std::string_view name, bool if_unknown);

[[noreturn]] void RunTranslation(const TranslatorProfile& profile, int argc, char** argv);

void ShowProgress();

// The first command-line argument as the run takes it: cut to 32
// characters (as the console counts them), a to z upper-cased, nothing
// else changed. An argument of blanks alone counts as none.
void TakeBaseName(std::string_view argument);

}  // namespace shell
