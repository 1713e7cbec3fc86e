// Any raster print file through mervane, in-process: the run ends with 0,
// 100 or 201; the PCX header holds the geometry, and its items decode,
// row by row and never across rows, to exactly the complemented and
// white-filled rows of the input.
#include "raster/print_reader.h"
#include "tests/fault/fault_host.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::Bytes;
using fuzz::Require;

struct Expected {
  int status = 0;
  int bytes_per_row = 0, max_row = 0;
  bool header = false;  // the geometry fits a PCX header
  std::vector<Bytes> rows;
};

Expected Read(const Bytes& in) {
  Expected e;
  if (in.size() < 10) return e.status = 100, e;
  int width = fuzz::Word(in, 4);
  e.max_row = fuzz::Word(in, 6);
  e.bytes_per_row = width / 8 + (width % 8 > 0 ? 1 : 0);
  if (width < 1 || width > 32760 || e.max_row < 0 || e.max_row > 32766) return e.status = 201, e;
  e.header = true;
  std::size_t at = 10;
  for (;;) {
    if (at + 2 > in.size()) return e.status = 100, e;
    int n = fuzz::Word(in, at);
    at += 2;
    if (n < 0 || n > 32000) return e;
    std::size_t available = in.size() - at;
    if (n > 9999) return e.status = available >= 9999 ? 201 : 100, e;
    if (available < static_cast<std::size_t>(n)) return e.status = 100, e;
    Bytes row(static_cast<std::size_t>(e.bytes_per_row), 0xFF);
    for (int p = 0; p < n && p < e.bytes_per_row; ++p) row[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(~in[at + static_cast<std::size_t>(p)]);
    e.rows.push_back(row);
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes raster(data, data + size);
  fault_host::Files.clear();
  fault_host::Files["SCAN.PRP"] = raster;
  fault_host::Ended ended = fault_host::Run(raster::MervaneProfile, "scan");
  Expected e = Read(raster);
  Require(ended.status == e.status, "exit status " + std::to_string(ended.status));
  Require(fault_host::Row(ended, 6) == fuzz::ErrorRow(ended.status), "row 6 for the status");
  const Bytes& pcx = fault_host::Files["SCAN.PCX"];
  if (!e.header) {
    Require(pcx.size() < 128, "no whole header for a geometry it cannot hold");
    return 0;
  }
  Require(pcx.size() >= 128, "the header");
  int width = e.bytes_per_row * 8;
  Require(pcx[0] == 10 && pcx[1] == 2 && pcx[2] == 1 && pcx[3] == 1 && pcx[65] == 1, "fixed header fields");
  Require(fuzz::Word(pcx, 8) == width - 1 && fuzz::Word(pcx, 10) == e.max_row, "xmax and ymax");
  Require(fuzz::Word(pcx, 12) == width && fuzz::Word(pcx, 14) == e.max_row + 1, "width and height");
  Require(fuzz::Word(pcx, 66) == e.bytes_per_row, "bytes per line");
  std::size_t at = 128;
  for (const Bytes& row : e.rows) {
    Bytes decoded;
    while (decoded.size() < row.size()) {
      Require(at < pcx.size(), "the row's items are all there");
      std::uint8_t item = pcx[at++];
      std::size_t count = 1;
      if (item >= 0xC0) {
        Require(item != 0xC0, "no empty run");
        Require(at < pcx.size(), "a count byte has its data byte");
        count = item - 0xC0u;
        item = pcx[at++];
      }
      Require(decoded.size() + count <= row.size(), "no run reaches into the next row");
      decoded.insert(decoded.end(), count, item);
    }
    Require(decoded == row, "the row decodes to the complemented, white-filled input");
  }
  Require(at == pcx.size(), "nothing after the last row");
  return 0;
}
