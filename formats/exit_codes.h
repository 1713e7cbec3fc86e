// The exit statuses of a run, each named once: the codes of the failure
// model that file operations produce (the host's conditions, as the
// platform maps them), the run's own, and a break. A joblog records them,
// so the joblog's reader, the platform, the shell and qmview all take them
// from here. A program's own status (quillan's pen file) is in its names.
#pragma once

namespace formats::exit_code {

inline constexpr int kOk = 0;

// A file operation's conditions, as the host reports them.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpen = 4;
inline constexpr int kAccessDenied = 5;

// The buffered files' own: a read past the end, a write not taken whole.
inline constexpr int kReadPastEnd = 100;
inline constexpr int kWriteIncomplete = 101;

// The disk conditions: 150 plus the condition's number.
inline constexpr int kFirstDiskCondition = 150;
inline constexpr int kWriteProtected = kFirstDiskCondition + 0;
inline constexpr int kDiskReadError = kFirstDiskCondition + 2;
inline constexpr int kCrcError = kFirstDiskCondition + 4;
inline constexpr int kSeekError = kFirstDiskCondition + 6;
inline constexpr int kSectorNotFound = kFirstDiskCondition + 8;
inline constexpr int kGeneralFailure = kFirstDiskCondition + 12;

// Raised by the run itself, not by a file operation.
inline constexpr int kDivisionByZero = 200;
inline constexpr int kRangeError = 201;

// A user break (Ctrl-C): the run stops with no location.
inline constexpr int kUserBreak = 255;

}  // namespace formats::exit_code
