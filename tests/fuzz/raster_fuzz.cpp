// Any raster print file through mervane, in-process, with one fault of
// the host: the exit status, row 6 and the whole PCX file are those the
// fault model gives from a plain reading of the raster, a header written
// word by word (a geometry it cannot hold stops the run at the first
// negative word) and rows encoded by the tests' own encoder. Input: the
// fault (fault_model.h), then the raster print file. Inputs whose image
// would be larger than 2 MiB are passed over, to keep the fuzzer fast.
#include "raster/pcx_writer.h"
#include "raster/print_reader.h"
#include "raster/run_encoder.h"
#include "tests/fuzz/fault_model.h"
#include "tests/support/pcx_format.h"

namespace {

using fuzz::Bytes;
using fuzz::Trace;

constexpr std::size_t kHeaderWords = 5;
constexpr std::size_t kMaxImageBytes = 2u << 20;

// The header as a run writes it: fixed bytes, then words that stop the
// run with 201 at the first negative one. False when one did.
bool WriteHeader(Trace& t, std::int16_t bytes_per_row, std::int16_t max_row) {
  auto byte = [&](int b, int count = 1) { t.handed.insert(t.handed.end(), static_cast<std::size_t>(count), static_cast<std::uint8_t>(b)); };
  auto word = [&](std::int16_t w) {
    if (w < 0) return false;
    byte(w & 0xFF);
    byte(w >> 8);
    return true;
  };
  auto width = static_cast<std::int16_t>(bytes_per_row * 8);
  byte(10), byte(2), byte(1), byte(1);
  if (!word(0) || !word(0) || !word(static_cast<std::int16_t>(width - 1)) || !word(max_row) || !word(width) ||
      !word(static_cast<std::int16_t>(max_row + 1)))
    return false;
  byte(0, 3), byte(255, 45), byte(0), byte(1);
  if (!word(bytes_per_row)) return false;
  byte(0, 60);
  return true;
}

// The fault-free run; `fits` is false for an image too large to fuzz
// quickly.
Trace RasterTrace(const Bytes& in, bool& fits) {
  Trace t;
  fits = true;
  t.input_size = in.size();
  t.header_needs = 2 * kHeaderWords;
  auto stop = [&](int status, std::size_t needs) {
    t.status = status;
    t.stop_needs = needs;
    t.final = t.handed;
    return t;
  };
  if (in.size() < t.header_needs) return stop(100, t.header_needs);
  auto width = static_cast<std::int16_t>(fuzz::Word(in, 4));
  auto max_row = static_cast<std::int16_t>(fuzz::Word(in, 6));
  auto bytes_per_row = static_cast<std::int16_t>(width / 8);
  if (bytes_per_row * 8 < width) ++bytes_per_row;
  if (!WriteHeader(t, bytes_per_row, max_row)) return stop(201, t.header_needs);
  t.before_steps = t.handed.size();
  for (std::size_t at = t.header_needs;;) {
    if (at + 2 > in.size()) return stop(100, at + 2);
    int count = fuzz::Word(in, at);
    at += 2;
    if (count < 0 || count > 32000) {
      t.steps.push_back({at, t.handed.size()});
      t.final = t.handed;
      return t;
    }
    std::size_t read = static_cast<std::size_t>(std::min(count, 9999));
    if (at + read > in.size()) return stop(100, at + read);
    if (count > 9999) return stop(201, at + read);
    if ((t.steps.size() + 1) * static_cast<std::size_t>(bytes_per_row) > kMaxImageBytes) {
      fits = false;
      return t;
    }
    testing_support::RowBytes row(static_cast<std::size_t>(bytes_per_row), 0xFF);
    for (std::size_t p = 0; p < row.size() && p < read; ++p) row[p] = static_cast<std::uint8_t>(255 - in[at + p]);
    Bytes items = testing_support::PcxRowItems(row);
    // The encoder's twins give those items too, row by row.
    for (auto encode :
         {raster::EncodeRunsAvx2, raster::EncodeRunsSsse3, raster::EncodeRunsSse2, raster::EncodeRunsScalar}) {
      if (encode == raster::EncodeRunsAvx2 && !raster::HasAvx2()) continue;
      if (encode == raster::EncodeRunsSsse3 && !raster::HasSsse3()) continue;
      Bytes out(2 * row.size() + raster::kEncodeSlack);
      std::size_t used = static_cast<std::size_t>(encode(row.data(), row.size(), out.data()) - out.data());
      fuzz::Require(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used)) == items,
                    "the SIMD and scalar encoders give the canonical items");
    }
    t.handed.insert(t.handed.end(), items.begin(), items.end());
    at += read;
    t.steps.push_back({at, t.handed.size()});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  fuzz::Fault fault = fuzz::TakeFault(data, size, at);
  Bytes raster(data + at, data + size);
  bool fits = true;
  Trace trace = RasterTrace(raster, fits);
  if (!fits) return -1;
  fault = fuzz::Scaled(trace, fault);
  const std::vector<std::string> opened = {"SCAN.PRP", "SCAN.PCX"};
  fault_host::Files.clear();
  fault_host::Files["SCAN.PRP"] = raster;
  fault_host::Ended ended =
      fault_host::Run(raster::MervaneProfile, "scan", fuzz::HostFaults(fault, opened[fault.param % opened.size()]));
  fuzz::RequireOutcome(ended, fuzz::Expect(trace, fault), "SCAN.PCX");
  return 0;
}
