// The outcomes of a run: each exit status, the message the error line
// shows for it, and what it means. The error reporter, the usage page and
// qmview's index all read this one table; a program's own outcomes (the
// pen width file's 106 in quillan) are in its profile's names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace shell {

struct Outcome {
  std::int16_t code;
  std::string_view message;  // on the error line; for 0, what a list of runs shows
  std::string_view meaning;  // a few words for the usage page; may be empty
};

// The message of a code that has none of its own.
inline constexpr std::string_view kUnknownOutcomeMessage = "Unknown Error in Input File";

// The outcomes both programs give, in the usage page's order (a program's
// own go before the disk conditions). Codes 150 to 162 are the disk
// conditions: 150 plus the condition's number.
inline constexpr std::int16_t kFirstDiskCondition = 150;
inline constexpr std::array<Outcome, 16> kSharedOutcomes{{
    {0, "done", "or a check stopped it, touching no file"},
    {2, "File Not Found", "the input vanished after the check"},
    {3, "Path Not Found", "a folder on the output's path is missing"},
    {4, "Too Many Files Open", "no file handle left"},
    {5, "Disk/Directory Full or File is Write-Protected", "access refused, a read-only output, a folder"},
    {100, "Disk Read Error", "the input ends inside a record"},
    {101, "Disk Write Error", "disk full, file-size limit"},
    {150, "Disk is Write-Protected", "a read-only disk"},
    {152, "Disk Read Error", ""},
    {154, "CRC Error", ""},
    {156, "Disk Seek Error", ""},
    {158, "Sector Not Found", ""},
    {162, "General Hardware Failure", "an I/O error"},
    {200, kUnknownOutcomeMessage, "an input with no size (a pipe)"},
    {201, kUnknownOutcomeMessage, "a value out of range"},
    {255, kUnknownOutcomeMessage, "a break (Ctrl-C)"},
}};

// The message for `code`: a program's own outcome first, then the shared
// ones, else the unknown outcome's.
constexpr std::string_view OutcomeMessage(std::int16_t code, std::span<const Outcome> own) {
  for (const Outcome& o : own)
    if (o.code == code) return o.message;
  for (const Outcome& o : kSharedOutcomes)
    if (o.code == code && !o.message.empty()) return o.message;
  return kUnknownOutcomeMessage;
}

}  // namespace shell
