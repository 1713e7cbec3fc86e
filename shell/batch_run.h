// Many files in one process (--batch): each converted as a run of its
// own in its own folder would convert it, a joblog line for each.
#pragma once

namespace shell {

struct TranslatorProfile;

// The command line began with --batch: reads the options and the list,
// converts every file of it, and ends the process with the batch's
// status.
[[noreturn]] void RunBatch(const TranslatorProfile& profile, int argc, char** argv);

}  // namespace shell
