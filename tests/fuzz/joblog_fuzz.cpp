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
  for (std::size_t at = 0; at <= log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    formats::joblog::JoblogLine line;
    std::string error;
    if (formats::joblog::ParseJoblogLine(std::string_view(log).substr(at, end - at), line, error)) formats::joblog::ShellWords(line.command);
    else fuzz::Require(!error.empty(), "a line passed over says why");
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
