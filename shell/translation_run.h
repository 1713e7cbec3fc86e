// The main program both translators share: banner, the three checks, the
// two files, the translation loop with its percentage, the completion line.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"
#include "shell/outcomes.h"

namespace shell {

using Operation = void (*)();

struct TranslatorProfile {
  std::string_view Banner;
  std::string_view InputExt;
  std::string_view OutputExt;
  std::string_view NoArgumentText;
  int OutputRecordSize;  // bytes per record of OutputFile
  std::string_view CompletionText;
  // For --help and --version: the program's name and version, and what it
  // does, in a paragraph of the usage page.
  std::string_view ProgramName;
  std::string_view Version;
  std::string_view Description;
  std::span<const Outcome> OwnOutcomes;  // the outcomes only this program gives
  // Format operations; nullptr where the program has none.
  Operation BeforeOpen;
  Operation AfterOpen;
  Operation Step;
  // Optional: translates whole records, each exactly as Step would, for as
  // long as nothing of the run can be seen (no percentage change before
  // the position given, no end test firing, all bytes buffered, room in
  // the output buffer), asking after each for a held termination signal
  // (TerminationHeld) as the run asks after each Step; returns the signal
  // that ended it, or 0. The run calls it before each Step.
  int (*Burst)(std::int64_t progress_at);
  Operation BeforeInputClose;
  Operation AfterInputClose;
  // Sets the format's state as a fresh process has it.
  Operation ResetState;
  // Whether the input's next buffer is read while this one is translated.
  platform::ReadAhead ReadAhead = platform::ReadAhead::No;
};

// Where a run stopped at its checks, for a batch, which must tell a
// conversion from a run that found no input or kept an existing output:
// all of them end with status 0.
enum class RunCheck { Passed, NoName, InputMissing, OutputKept };
extern RunCheck LastCheck;

extern std::int64_t InputSize;
extern bool Done;

// True when a directory search finds an entry of any kind for the name. A
// search that cannot be made for want of a free handle answers
// `if_unknown`, so that the check passes and the open that follows
// reports the failure.
bool FileExists(std::string_view name, bool if_unknown);

[[noreturn]] void RunTranslation(const TranslatorProfile& profile, int argc, char** argv);

// One file's run, from the banner to its end through the failure path.
// `silent`: with no screen, each key read answering `answer`, as a batch
// runs it.
[[noreturn]] void TranslateFile(const TranslatorProfile& profile, std::string_view argument, bool silent,
                                char answer = 0);

// Every part's state as a fresh process has it: the failure path, the
// stop rule, the run's and the format's own.
void ResetProcessState(const TranslatorProfile& profile);

// What a fresh process starts with: both files closed, no name, no flag.
void ResetRunState();

// The termination signal held, or 0; asked after each record.
int TerminationHeld();


}  // namespace shell
