/*
 * Prints the message of a failed run as one link in the chain of exit handlers that Terminate
 * walks. Installing it keeps the handler it displaces. ReportExit puts that one back, so that it
 * runs next.
 */
#include "shell/error_reporter.h"

#include <array>

#include "platform/console.h"
#include "shell/failure.h"
#include "shell/fixed_string.h"
#include "shell/screen.h"

namespace shell {
namespace {

constexpr std::string_view kLinePrefix = "ERROR: ";
constexpr std::string_view kLineSuffix = "                       ";  // 23 blanks

ExitHandler PreviousExitHandler = nullptr;
std::span<const Outcome> OwnOutcomes;
std::int16_t ReportedCode = 0;

void WriteErrorLine(std::string_view message) {
  static FixedString<kLinePrefix.size() + 255 + kLineSuffix.size()> line;
  line.Clear();
  line.Append(kLinePrefix).Append(message.substr(0, 255)).Append(kLineSuffix);
  // Console writes cannot fail here, so there is nothing to test after them.
  WriteLine(line.View());
  Write(platform::kBell);
  // With the location gone, Terminate does not print its own runtime error line after this one.
  TerminationState.errorLocation.reset();
}

void ReportExit() {
  // Restored before the code is tested, so the chain goes on after a normal end too.
  TerminationState.exitHandler = PreviousExitHandler;
  ReportedCode = TerminationState.code;
  if (ReportedCode <= 0) return;
  GotoXY(1, kProgressRow);
  WriteErrorLine(ErrorMessage(ReportedCode));
}

}  // namespace

std::string_view ErrorMessage(std::int16_t code) { return OutcomeMessage(code, OwnOutcomes); }

void InstallErrorReporter(std::span<const Outcome> own) {
  OwnOutcomes = own;
  PreviousExitHandler = TerminationState.exitHandler;
  TerminationState.exitHandler = ReportExit;
}

}  // namespace shell
