// Any pen width file through quillan, in-process, with a plot that uses
// all 16 pens and one fault of the host: each width written is the one a
// plain reading of the text gives, or the default, and the status, row 6
// and metafile are those the fault model gives. Input: the fault
// (fault_model.h), then the pen width file. A failing read is the pen
// width file's first.
#include "plot/plot_reader.h"
#include "tests/fuzz/quillan_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  fuzz::Fault fault = fuzz::TakeFault(data, size, at);
  fuzz::Bytes pen(data + at, data + size);
  fuzz::Bytes plot = testing_support::EveryPenPlot();
  fuzz::Trace trace = fuzz::PlotTrace(plot, &pen);
  fuzz::Outcome want;
  std::vector<std::string> opened = {"QUILLAN.PEN"};
  if (trace.created) opened.insert(opened.end(), {"DRAW.PLT", "DRAW.GEM"});
  std::string refused = opened[fault.param % opened.size()];
  if (fault.kind == fuzz::FaultKind::FailingRead) {
    fault.param = 1;
    want = {fault.code, false, {}};
  } else {
    fault = fuzz::Scaled(trace, fault);
    want = fuzz::Expect(trace, fault);
  }
  fault_host::Files.clear();
  fault_host::Files["DRAW.PLT"] = plot;
  fault_host::Files["QUILLAN.PEN"] = pen;
  fault_host::Ended ended = fault_host::Run(plot::QuillanProfile, "draw", fuzz::HostFaults(fault, refused));
  fuzz::RequireOutcome(ended, want, "DRAW.GEM");
  return 0;
}
