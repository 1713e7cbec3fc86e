/*
 * Reads one text file by peeking at a byte and then skipping it; a failed peek stays pending until
 * CloseTextFile or the caller tests it.
 */
#include "shell/text_file.h"

#include "platform/files.h"
#include "shell/failure.h"
#include "shell/record_file.h"

namespace shell {
namespace {

constexpr std::uint8_t kEndOfText = 26;  // Ctrl-Z

platform::File TextFile;

}  // namespace

void OpenTextFile(std::string_view name) {
  Pend(platform::OpenForReading(TextFile, name));
  CheckIo();
}

bool PeekText(std::uint8_t& c) {
  if (PendingIoError != 0) return false;
  bool at_end = false;
  Pend(platform::PeekByte(TextFile, c, at_end));
  // Ctrl-Z is not skipped here, so a repeated peek still answers false.
  return PendingIoError == 0 && !at_end && c != kEndOfText;
}

void SkipText() { platform::SkipByte(TextFile); }

void AbandonTextFile() { platform::Abandon(TextFile); }

void CloseTextFile() {
  Pend(platform::Close(TextFile));
  CheckIo();
}

}  // namespace shell
