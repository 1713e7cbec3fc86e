#include "shell/translation_run.h"

#include <charconv>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/utf8.h"
#include "shell/error_reporter.h"
#include "shell/fixed_string.h"
#include "shell/batch_run.h"
#include "shell/failure.h"
#include "shell/record_file.h"
#include "shell/screen.h"
#include "shell/stop_rule.h"
#include "shell/translator_names.h"
#include "shell/usage.h"

namespace shell {

std::int64_t InputSize = 0;
bool Done = false;
RunCheck LastCheck = RunCheck::Passed;

namespace {

using FileName = FixedString<kBaseNameBytes + kExtensionLength>;

FixedString<kBaseNameBytes> BaseName;
bool StopRun = false;
std::int16_t LastPercent = 0;

constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kBatchOption = "--batch";
constexpr std::string_view kCantFindText = "Error: Can't Find ";
constexpr std::string_view kOverwriteText = " Already Exists. Overwrite (Y/N)? ";
constexpr std::string_view kPromptBlank = "                                                      ";  // 54
constexpr std::string_view kCancelledText = "Translation Cancelled                                ";
constexpr std::string_view kTranslatingText = "Translating ";
constexpr std::string_view kToText = " to ";
constexpr std::string_view kProgressStart = "Translation is 0% Complete";
constexpr std::string_view kProgressTail = "% Complete";
constexpr int kMessageRow = 4;
constexpr int kPercentColumn = 16;

FileName InputName;
FileName OutputName;

// The first position whose percentage exceeds LastPercent, so that most
// steps need no division: from it on, the percentage is always larger.
std::int64_t NextProgressAt = 0;

std::int64_t FirstPositionAbove(std::int16_t percent) {
  return ((percent + 1) * InputSize + 99) / 100;
}

// A profile field that the program leaves empty does nothing.
void CarryOut(Operation operation) {
  if (operation != nullptr) operation();
}

// One console statement: its parts are written as one text, so that a
// user break acts only after the whole of it.
template <typename... Parts>
std::string_view Join(Parts... parts) {
  static FixedString<512> text;
  text.Clear();
  (text.Append(parts), ...);
  return text.View();
}

// The first command-line argument as the run takes it.
void TakeBaseName(std::string_view argument) {
  BaseName.Clear();
  AppendBaseName(argument, BaseName);
}

void ShowProgress() {
  std::int64_t position = InputPosition();
  if (InputSize == 0) AbortRun(kDivisionByZero);
  if (position < NextProgressAt) return;
  // 64-bit, so that inputs of any size show the exact percentage.
  std::int64_t percent = position * 100 / InputSize;
  if (percent > INT16_MAX) AbortRun(kRangeError);
  LastPercent = static_cast<std::int16_t>(percent);
  NextProgressAt = FirstPositionAbove(LastPercent);
  char digits[8];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, LastPercent);
  GotoXY(kPercentColumn, kProgressRow);
  Write(Join(std::string_view(digits, static_cast<std::size_t>(end - digits)), kProgressTail));
}

}  // namespace

int TerminationHeld() { return platform::host::TerminationRequested(); }

void ResetProcessState(const TranslatorProfile& profile) {
  ResetFailurePath();
  ResetStopRule();
  ResetRunState();
  CarryOut(profile.ResetState);
}

void ResetRunState() {
  ResetRecordFiles();
  InputSize = 0;
  Done = false;
  BaseName.Clear();
  StopRun = false;
  LastPercent = 0;
  LastCheck = RunCheck::Passed;
}

bool FileExists(std::string_view name, bool if_unknown) {
  platform::Lookup found = platform::LookUp(name);
  return found == platform::Lookup::Found || (found == platform::Lookup::Unknown && if_unknown);
}

void RunTranslation(const TranslatorProfile& profile, int argc, char** argv) {
  platform::host::ProcessStart();
  // Exactly a help option or --version: one text on standard output, no
  // screen, no file. Any other argument is a name.
  std::string_view argument = platform::host::FirstArgument(argc, argv);
  bool help = platform::host::IsHelpOption(argument);
  if (help || argument == kVersionOption) {
    static FixedString<8192> text;
    if (argument == kVersionOption) {
      text.Append(profile.ProgramName).Append(" ").Append(profile.Version).Append("\n");
    } else {
      text.Append("Usage: ").Append(profile.ProgramName).Append(" NAME\n       ").Append(profile.ProgramName);
      text.Append(" --batch [-0] [--list FILE] [--joblog [+]FILE] [--resume[-failed]] [--replace]\n                       [--] [PATH...]\n       ");
      text.Append(profile.ProgramName).Append(" --batch --failures --joblog FILE\n       ");
      text.Append(profile.ProgramName).Append(" --help | --version\n\n").Append(profile.Description).Append("\n");
      text.Append(kNameUsage);
      const platform::host::UsageWords words = platform::host::PlatformUsageWords();
      AppendScreenUsage(words, text);
      text.Append("\n").Append(kBatchUsage).Append("\n");
      AppendExitStatusUsage(profile.OwnOutcomes, text);
      text.Append("\n");
      text.Append(words.more_before).Append(profile.ProgramName).Append(words.more_after).Append("\n");
    }
    bool written = platform::host::WriteStandardOutput(text.View());
    platform::host::ProcessExit(written ? 0 : platform::io::kWriteIncomplete);
  }
  if (argument == kBatchOption) RunBatch(profile, argc, argv);
  TranslateFile(profile, argument, false);
}

void TranslateFile(const TranslatorProfile& profile, std::string_view argument, bool silent, char answer) {
  if (silent) platform::ConsoleOpenSilent(answer);
  else platform::ConsoleOpen();
  ClearScreen();
  InstallErrorReporter(profile.OwnOutcomes);
  StopRun = false;
  WriteLine(profile.Banner);
  WriteLine(platform::host::EditionName());
  WriteLine();

  TakeBaseName(argument);
  if (BaseName.Empty()) {
    WriteLine(profile.NoArgumentText);
    StopRun = true;
    LastCheck = RunCheck::NoName;
  }
  InputName.Clear();
  InputName.Append(BaseName.View()).Append(profile.InputExt);
  OutputName.Clear();
  OutputName.Append(BaseName.View()).Append(profile.OutputExt);

  if (!StopRun && !FileExists(InputName.View(), true)) {
    WriteLine(Join(kCantFindText, InputName.View(), platform::kBell));
    StopRun = true;
    LastCheck = RunCheck::InputMissing;
  }
  if (!StopRun && FileExists(OutputName.View(), false)) {
    Write(Join(OutputName.View(), kOverwriteText, platform::kBell));
    char key = ReadKey();
    GotoXY(1, kMessageRow);
    if (key == 'Y' || key == 'y') {
      Write(kPromptBlank);
      GotoXY(1, kMessageRow);
    } else {
      WriteLine(kCancelledText);
      StopRun = true;
      LastCheck = RunCheck::OutputKept;
    }
  }
  if (StopRun) EndProgram();

  WriteLine(Join(kTranslatingText, InputName.View(), kToText, OutputName.View()));
  WriteLine();
  Write(kProgressStart);

  CarryOut(profile.BeforeOpen);
  // From here on a termination signal waits for the end of a step, so
  // that the output ends on a whole record.
  platform::host::HoldTermination();
  // A batch holds signals from its start: one that came before this file's
  // output is made stops it here, as it would have ended a run of its own.
  if (silent)
    if (int signal_number = platform::host::TerminationRequested()) StopOnTermination(signal_number);
  OpenInputFile(InputName.View(), profile.ReadAhead);
  InputSize = platform::SizeAtOpen(InputFile);
  CreateOutputFile(OutputName.View(), profile.OutputRecordSize);
  CarryOut(profile.AfterOpen);

  Done = false;
  LastPercent = 0;
  NextProgressAt = FirstPositionAbove(LastPercent);
  do {
    if (profile.Burst != nullptr)
      if (int signal_number = profile.Burst(NextProgressAt)) StopOnTermination(signal_number);
    profile.Step();
    ShowProgress();
    if (int signal_number = platform::host::TerminationRequested()) StopOnTermination(signal_number);
  } while (!Done);

  CarryOut(profile.BeforeInputClose);
  CloseInputFile();
  CarryOut(profile.AfterInputClose);
  CloseOutputFile();

  GotoXY(1, kProgressRow);
  WriteLine(profile.CompletionText);
  EndProgram();
}

}  // namespace shell
