#include "shell/record_file.h"

namespace shell {

std::int64_t UntestedFrom = kNoUntestedGroup;

namespace {

int OutputRecordSize = 1;

}  // namespace

void OpenInputFile(std::string_view name) {
  Pend(platform::OpenForReading(InputFile, name));
  CheckIo();
}

void CreateOutputFile(std::string_view name, int record_size) {
  OutputRecordSize = record_size;
  UntestedFrom = kNoUntestedGroup;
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
  Pend(platform::Seek(OutputFile, record * OutputRecordSize));
  CheckIo(where);
}

// A write failure shows late, at a flush. It belongs to the write that
// handed over the byte at which the data stopped, and an unbuffered run
// stopped at that write's test: so it wins over every later stop, except
// one inside an untested group that holds the byte, whose test is not
// reached.
std::int16_t SettleWrites() {
  if (!OutputFile.open || !OutputFile.writing) return 0;
  int failure = platform::Flush(OutputFile);
  return failure != 0 && OutputFile.failed_at < UntestedFrom ? static_cast<std::int16_t>(failure) : 0;
}

}  // namespace shell
