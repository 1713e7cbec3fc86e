// Any plot file through quillan, in-process: the run ends with 0, 100 or
// 201, and the metafile is the prologue followed by whole records that a
// plain walk over the plot's records predicts, one by one.
#include <array>

#include "plot/plot_reader.h"
#include "tests/fault/fault_host.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::Bytes;
using fuzz::Require;

constexpr std::array<int, 45> kPrologue{-1,  14, 101, 2,  0,   0, 0, 11999, 1905, 1905, 0,  11999, 0, 0, 32,
                                        0,   1,  0,   1,  108, 0, 2, 0,     2,    2,    104, 0,    1, 0, 0,
                                        23,  0,  1,   0,  1,   17, 0, 1,    0,    1,    15, 0,     1, 0, 1};
constexpr std::array<int, 16> kDefaults{1, 5, 8, 11, 15, 30, 45, 60, 90, 120, 150, 1, 1, 1, 1, 1};

struct Expected {
  std::vector<int> words;  // the body: records as the walk finds them
  int status = 0;
  int max_x = 0, max_y = 0;
};

int Y(int y) { return static_cast<std::int16_t>(12000 - y); }

// The record table, walked once over the bytes.
Expected Walk(const Bytes& plot) {
  Expected e;
  std::size_t at = 0;
  int x = 0, y = 0;
  auto take = [&](std::size_t n) {
    bool there = at + n <= plot.size();
    at += n;
    return there;
  };
  for (;;) {
    if (!take(1)) return e.status = 100, e;
    std::uint8_t op = plot[at - 1];
    bool last = at == plot.size();
    if (op == 1 || op == 6 || op == 7) {
      if (!take(1)) return e.status = 100, e;
    } else if (op == 3 || op == 4) {
      if (!take(4)) return e.status = 100, e;
      int nx = fuzz::Word(plot, at - 4), ny = fuzz::Word(plot, at - 2);
      if (op == 4) {
        e.words.insert(e.words.end(), {6, 2, 0, 0, x, Y(y), nx, Y(ny)});
        for (int v : {x, nx}) e.max_x = std::max(e.max_x, v);
        for (int v : {y, ny}) e.max_y = std::max(e.max_y, v);
      }
      x = nx;
      y = ny;
    } else if (op == 5) {
      if (!take(1)) return e.status = 100, e;
      int pen = plot[at - 1];
      e.words.insert(e.words.end(), {16, 1, 0, 0});
      if (pen < 1 || pen > 16) return e.status = 201, e;
      e.words.insert(e.words.end(), {kDefaults[static_cast<std::size_t>(pen - 1)], 0});
    } else if (op != 8) {
      return e;  // an end record
    }
    if (last) return e;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes plot(data, data + size);
  fault_host::Files.clear();
  fault_host::Files["DRAW.PLT"] = plot;
  fault_host::Ended ended = fault_host::Run(plot::QuillanProfile, "draw");
  Expected expected = Walk(plot);
  Require(ended.status == expected.status, "exit status " + std::to_string(ended.status));
  Require(fault_host::Row(ended, 6) == fuzz::ErrorRow(ended.status), "row 6 for the status");
  Require(ended.standard_output.empty(), "nothing on standard output");

  const Bytes& gem = fault_host::Files["DRAW.GEM"];
  Require(gem.size() % 2 == 0, "whole words");
  std::vector<int> words;
  for (std::size_t i = 0; i + 1 < gem.size(); i += 2) words.push_back(fuzz::Word(gem, i));
  std::vector<int> want(kPrologue.begin(), kPrologue.end());
  want.insert(want.end(), expected.words.begin(), expected.words.end());
  if (ended.status == 0) {
    want.push_back(-1);
    want[5] = want[13] = Y(expected.max_y);
    want[6] = want[12] = expected.max_x;
  }
  Require(words == want, "the metafile is the prologue and the records of the walk");
  return 0;
}
