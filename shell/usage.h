// The page of usage both programs print for --help: the parts they share.
#pragma once

#include <string_view>

namespace shell {

// The exit statuses, as a table for the usage page: the lines before the
// program's own (the profile's StatusUsage), and those after.
inline constexpr std::string_view kExitStatusUsage =
    "Exit status:\n"
    "  0    done, or stopped at a check (no NAME, no input, not overwritten)\n"
    "  2    File Not Found          the input vanished after the check\n"
    "  3    Path Not Found          a folder on the output's path is missing\n"
    "  4    Too Many Files Open     no file handle left\n"
    "  5    Disk/Directory Full or File is Write-Protected\n"
    "                               access refused, a read-only output, a folder\n"
    "  100  Disk Read Error         the input ends inside a record\n"
    "  101  Disk Write Error        disk full, file-size limit\n";
inline constexpr std::string_view kExitStatusUsageEnd =
    "  150-162                      disk conditions (150 write-protected, 162 I/O)\n"
    "  200, 201, 255                Unknown Error in Input File: an input with\n"
    "                               no size (a pipe), a value out of range, a\n"
    "                               break (Ctrl-C)\n";

inline constexpr std::string_view kNameUsage =
    "NAME is the file name without its extension, and may carry folders. Its\n"
    "first 32 characters count, and the letters a to z are upper-cased; the\n"
    "input is found whatever the case of its name.\n"
    "\n";

}  // namespace shell
