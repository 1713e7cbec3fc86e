// Any plot file through quillan, in-process, with an optional pen width
// file and one fault of the host: the exit status, row 6 and the metafile
// are those the fault model gives from a plain walk over the plot's
// records. Input: the fault (fault_model.h); a length byte L and, when L
// is above 0, L - 1 bytes of pen width file; a word that puts synthetic
// draw records first (an eighth of its values near the output buffer's
// end); the
// plot's bytes.
#include "plot/plot_reader.h"
#include "tests/fuzz/quillan_trace.h"
#include "tests/support/boundary.h"

namespace {

using namespace testing_support;
using fuzz::Fault;
using fuzz::FaultKind;
using fuzz::Trace;
using fuzz::PlotTrace;

// Synthetic draws: few, or (one time in eight, as each such run is long)
// enough that the metafile crosses the end of the first output buffer.
int SyntheticDraws(std::uint16_t word) {
  if (word < 0xE000) return word % 64;
  return kDrawsToTheBoundary - 16 + word % 48;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  Fault fault = fuzz::TakeFault(data, size, at);
  std::size_t pen_length = at < size ? data[at++] : 0;
  Bytes pen_text;
  if (pen_length > 0) {
    std::size_t take = std::min(pen_length - 1, size - at);
    pen_text.assign(data + at, data + at + take);
    at += take;
  }
  std::uint16_t draws_word = 0;
  if (at + 2 <= size) {
    draws_word = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
  }
  Bytes plot = Draws(SyntheticDraws(draws_word)).bytes();
  plot.insert(plot.end(), data + at, data + size);

  Trace trace = PlotTrace(plot, pen_length > 0 ? &pen_text : nullptr);
  // The model counts the reads of the plot only.
  if (pen_length > 0 && fault.kind == FaultKind::FailingRead) fault.kind = FaultKind::None;
  fault = fuzz::Scaled(trace, fault);
  // The files the run opens, in order; a refused open picks one.
  std::vector<std::string> opened;
  if (pen_length > 0) opened.push_back("QUILLAN.PEN");
  if (trace.created) {
    opened.emplace_back("DRAW.PLT");
    opened.emplace_back("DRAW.GEM");
  }
  std::string refused = opened[fault.param % opened.size()];

  fault_host::Files.clear();
  fault_host::Files["DRAW.PLT"] = plot;
  if (pen_length > 0) fault_host::Files["QUILLAN.PEN"] = pen_text;
  fault_host::Ended ended = fault_host::Run(plot::QuillanProfile, "draw", fuzz::HostFaults(fault, refused));
  fuzz::RequireOutcome(ended, fuzz::Expect(trace, fault), "DRAW.GEM");
  return 0;
}
