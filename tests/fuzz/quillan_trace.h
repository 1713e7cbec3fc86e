// The fault-free run of quillan on a plot and an optional pen width file,
// as the fault model needs it.
#pragma once

#include "tests/fuzz/fault_model.h"
#include "tests/fuzz/pen_model.h"

namespace fuzz {

inline Trace PlotTrace(const Bytes& plot, const Bytes* pen) {
  Trace t;
  t.input_size = plot.size();
  t.patch_writes = 2;
  testing_support::PenWidths widths = testing_support::kDefaultPenWidths;
  if (pen != nullptr) {
    int status = 0;
    widths = PenFileWidths(*pen, status);
    if (status != 0) {
      t.status = status;
      t.created = false;
      return t;
    }
  }
  testing_support::PlotWalk walk = testing_support::WalkPlot(plot, widths);
  t.status = walk.status;
  t.before_steps = testing_support::kPrologueBytes;
  t.steps = walk.steps;
  t.stop_needs = walk.stop_needs;
  if (walk.status == 201) t.untested_from = walk.bad_pen_record_at;
  if (walk.status != 0) {
    t.handed = t.final = testing_support::UnfinishedMetafile(walk.body);
    return t;
  }
  t.handed = testing_support::Unpatched(walk.body);
  t.final = testing_support::CompleteMetafile(walk.body, walk.max_x, walk.max_y);
  // The extents go to words 5 and 6, then to words 12 and 13.
  t.first_patch_only = t.handed;
  std::copy(t.final.begin() + 10, t.final.begin() + 14, t.first_patch_only.begin() + 10);
  return t;
}

}  // namespace fuzz
