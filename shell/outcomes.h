// The outcomes of a run: each exit status, the message the error line
// shows for it, and what it means. The error reporter, the usage page and
// qmview's index all read this one table; a program's own outcomes (the
// pen width file's 106 in quillan) are in its profile's names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/exit_codes.h"

namespace shell {

namespace exit_code = formats::exit_code;

struct Outcome {
  std::int16_t code;
  std::string_view message;  // on the error line; for 0, what a list of runs shows
  std::string_view meaning;  // a few words for the usage page; may be empty
};

// The message of a code that has none of its own.
inline constexpr std::string_view kUnknownOutcomeMessage = "Unknown Error in Input File";

// The outcomes both programs give, in the usage page's order (a program's
// own go before the disk conditions).
using formats::exit_code::kFirstDiskCondition;
inline constexpr std::array<Outcome, 16> kSharedOutcomes{{
    {exit_code::kOk, "done", "or a check stopped it, touching no file"},
    {exit_code::kFileNotFound, "File Not Found", "the input vanished after the check"},
    {exit_code::kPathNotFound, "Path Not Found", "a folder on the output's path is missing"},
    {exit_code::kTooManyOpen, "Too Many Files Open", "no file handle left"},
    {exit_code::kAccessDenied, "Disk/Directory Full or File is Write-Protected",
     "access refused, a read-only output, a folder"},
    {exit_code::kReadPastEnd, "Disk Read Error", "the input ends inside a record"},
    {exit_code::kWriteIncomplete, "Disk Write Error", "disk full, file-size limit"},
    {exit_code::kWriteProtected, "Disk is Write-Protected", "a read-only disk"},
    {exit_code::kDiskReadError, "Disk Read Error", ""},
    {exit_code::kCrcError, "CRC Error", ""},
    {exit_code::kSeekError, "Disk Seek Error", ""},
    {exit_code::kSectorNotFound, "Sector Not Found", ""},
    {exit_code::kGeneralFailure, "General Hardware Failure", "an I/O error"},
    {exit_code::kDivisionByZero, kUnknownOutcomeMessage, "an input with no size (a pipe)"},
    {exit_code::kRangeError, kUnknownOutcomeMessage, "a value out of range"},
    {exit_code::kUserBreak, kUnknownOutcomeMessage, "a break (Ctrl-C)"},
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
