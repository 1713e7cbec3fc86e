/*
 * Keeps the offset where the open write group began and a settling flag; a stop flushes the output
 * and weighs its first failure against them.
 */
#include "shell/stop_rule.h"

#include "shell/record_file.h"

namespace shell {
namespace {

// With no group open this is the largest offset, so a failure at any lower one wins.
std::int64_t UntestedFrom = kNoGroup;
bool Settling = false;

}  // namespace

void OpenUntestedGroup(std::int64_t at) { UntestedFrom = at; }
bool UntestedGroupOpen() { return UntestedFrom != kNoGroup; }
void CloseUntestedGroup() { UntestedFrom = kNoGroup; }

std::int16_t SettleStop() {
  Settling = true;
  if (!platform::IsOpenForWriting(OutputFile)) return 0;
  platform::Flush(OutputFile);
  platform::WriteFailure failure = platform::FirstWriteFailure(OutputFile);
  return WriteFailureWins(failure, UntestedFrom) ? static_cast<std::int16_t>(failure.code) : 0;
}

bool StopInProgress() { return Settling; }

void ResetStopRule() {
  UntestedFrom = kNoGroup;
  Settling = false;
}

}  // namespace shell
