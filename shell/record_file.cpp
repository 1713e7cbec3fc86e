/*
 * Keeps the one input and the one output file of a run, whose failed operations end the run
 * through Pend and CheckIo. The record size given at creation stays in force for later seeks.
 * RunBatch abandons both files after each conversion.
 */
#include "shell/record_file.h"

namespace shell {

platform::File InputFile;
platform::File OutputFile;

namespace {

int OutputRecordSize = 1;

}  // namespace

void ResetRecordFiles() {
  // Their buffers are left as they are: a closed file's are never read.
  InputFile.open = OutputFile.open = false;
  OutputRecordSize = 1;
}

// Unlike the closes, this raises no failure: in a batch the file's run has already ended.
void AbandonRecordFiles() {
  platform::Abandon(InputFile);
  platform::Abandon(OutputFile);
}

void OpenInputFile(std::string_view name, platform::ReadAhead ahead) {
  Pend(platform::OpenForReading(InputFile, name, ahead));
  CheckIo();
}

void CreateOutputFile(std::string_view name, int record_size) {
  OutputRecordSize = record_size;
  CloseUntestedGroup();
  Pend(platform::CreateForWriting(OutputFile, name));
  CheckIo();
}

void CloseInputFile() {
  Pend(platform::Close(InputFile));
  CheckIo();
}

void CloseOutputFile() {
  Pend(platform::Close(OutputFile));
  CheckIo();
}

std::uint32_t ReadInputWordPairAcross(CodeLocation where) {
  std::array<std::uint8_t, 4> bytes{};
  ReadInputBytes(bytes.data(), bytes.size(), where);
  return WordPairAt(bytes.data());
}

void SeekOutputRecord(std::int64_t record, CodeLocation where) {
  // Records count from 0: with a size of 128, record 3 starts at byte 384.
  Pend(platform::Seek(OutputFile, record * OutputRecordSize));
  CheckIo(where);
}

}  // namespace shell
