// Any bytes as a joblog for qmview's index, over the host double: the
// joblog's lines are parsed or passed over, never crash, and whatever
// folders and names its commands give, no file is written outside the
// index's folder and no file but the index's own changes.
#include <cstdint>
#include <string>

#include "tests/fault/fault_host.h"
#include "tests/fuzz/fuzz_check.h"
#include "view/index_page.h"
#include "formats/joblog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  // Every record folded into one file's outcome, as the batch's resume
  // and qmview read them: a begun record leaves the file unfinished until
  // a line of it comes.
  formats::joblog::FileOutcome file;
  for (std::size_t at = 0; at <= log.size();) {
    std::size_t end = log.find('\n', at);
    const bool whole = end != std::string::npos;
    if (!whole) end = log.size();
    formats::joblog::JoblogLine line;
    std::string error;
    const std::string_view text = std::string_view(log).substr(at, end - at);
    if (formats::joblog::ParseJoblogLine(text, line, error)) formats::joblog::ShellWords(line.command);
    else fuzz::Require(!error.empty(), "a line passed over says why");
    const formats::joblog::Record record = formats::joblog::ParseRecord(text, whole);
    if (record.kind == formats::joblog::RecordKind::Broken) fuzz::Require(!record.error.empty(), "a broken line says why");
    formats::joblog::JobCommand job;
    formats::joblog::ParseJobCommand(record.line.command, {"quillan", "mervane"}, job);
    formats::joblog::Fold(file, record.kind, record.line, job.note);
    if (record.kind == formats::joblog::RecordKind::Begun)
      fuzz::Require(file.outcome == formats::joblog::Outcome::Unfinished, "a begun record leaves its file unfinished");
    at = end + 1;
  }

  fault_host::Files.clear();
  fault_host::Files["A/D.GEM"] = {0xFF, 0xFF, 14, 0};
  fault_host::Files["B/SECRET.GEM"] = {0xFF, 0xFF, 14, 0};
  fault_host::Files["jobs.log"] = fault_host::Bytes(data, data + size);
  const auto before = fault_host::Files;
  fault_host::Arm({});
  view::IndexResult r = view::WriteIndex("A", {"jobs.log"}, "", false, 1, [](int, int) {});
  fuzz::Require(r.files >= 1, "the folder's own file is listed");
  for (const auto& [name, bytes] : fault_host::Files) {
    auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    fuzz::Require(name.rfind("A/", 0) == 0 && old == before.end(), "only new files under the index's folder");
  }
  return 0;
}
