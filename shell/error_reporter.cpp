#include "shell/error_reporter.h"

#include <array>

#include "shell/failure.h"
#include "shell/fixed_string.h"
#include "shell/screen.h"

namespace shell {
namespace {

struct Message {
  std::int16_t code;
  std::string_view text;
};

constexpr std::array<Message, 13> kMessages{{
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Files Open"},
    {5, "Disk/Directory Full or File is Write-Protected"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {106, "Illegal Characters in QUILLAN.PEN?"},
    {150, "Disk is Write-Protected"},
    {152, "Disk Read Error"},
    {154, "CRC Error"},
    {156, "Disk Seek Error"},
    {158, "Sector Not Found"},
    {162, "General Hardware Failure"},
}};
constexpr std::string_view kDefaultMessage = "Unknown Error in Input File";

constexpr std::string_view kLinePrefix = "ERROR: ";
constexpr std::string_view kLineSuffix = "                       ";  // 23 blanks
constexpr int kErrorRow = 6;
constexpr std::string_view kBell = "\a";

ExitHandler PreviousExitHandler = nullptr;
std::int16_t ReportedCode = 0;

void WriteErrorLine(std::string_view message) {
  static FixedString<kLinePrefix.size() + 255 + kLineSuffix.size()> line;
  line.Clear();
  line.Append(kLinePrefix).Append(message.substr(0, 255)).Append(kLineSuffix);
  // Console writes cannot fail here, so there is nothing to test after them.
  WriteLine(line.View());
  Write(kBell);
  TerminationState.errorLocation.reset();
}

void ReportExit() {
  TerminationState.exitHandler = PreviousExitHandler;
  ReportedCode = TerminationState.code;
  if (ReportedCode <= 0) return;
  GotoXY(1, kErrorRow);
  WriteErrorLine(ErrorMessage(ReportedCode));
}

}  // namespace

std::string_view ErrorMessage(std::int16_t code) {
  for (const Message& m : kMessages)
    if (m.code == code) return m.text;
  return kDefaultMessage;
}

void InstallErrorReporter() {
  PreviousExitHandler = TerminationState.exitHandler;
  TerminationState.exitHandler = ReportExit;
}

}  // namespace shell
