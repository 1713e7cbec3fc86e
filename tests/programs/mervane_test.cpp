// mervane run in temporary directories; its images are judged by two
// independent PCX readers, netpbm's pcxtoppm and Python's Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/pcx_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Pixels as rows of 0 (white) and 1 (black).
using Pixels = std::vector<std::vector<int>>;

// Unpacks the rows into pixels, highest bit leftmost. A row shorter than bytes_per_row is padded
// with 0 bytes, hence white, and a longer one is cut. With bytes_per_row 2, {0x81} gives
// 1,0,0,0,0,0,0,1 and then eight zeros. Lines are therefore a multiple of 8 wide, as the image is:
// a raster 13 wide is compared as 16 pixels.
Pixels Expected(int bytes_per_row, const std::vector<RowBytes>& rows) {
  Pixels pixels;
  for (const RowBytes& row : rows) {
    std::vector<int> line;
    for (int i = 0; i < bytes_per_row; ++i) {
      int byte = i < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(i)] : 0;
      for (int bit = 7; bit >= 0; --bit) line.push_back(byte >> bit & 1);
    }
    pixels.push_back(line);
  }
  return pixels;
}

// Runs the command through the shell and returns what it prints. The exit status is dropped: a
// reader that cannot start or decode shows up as missing output, which the callers turn into an
// empty picture, unequal to the expected one.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  // Appending by count keeps zero bytes, which binary pixel data may hold; the loop ends when
  // fread delivers nothing.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Reads "W H" and then one byte per pixel from offset `data`, `step` apart.
Pixels Decode(const std::string& data, std::size_t start, int width, int height, int step) {
  Pixels pixels(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows follow one another without padding. With width 16 and step 3, the pixel at x = 2, y =
      // 1 lies (16 + 2) * 3 = 54 bytes after start. Of an RGB triple just the first byte is looked
      // at, which is enough for black and white.
      std::size_t at = start + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * static_cast<std::size_t>(step);
      // Output that ends early gives an empty picture instead of a partly filled one.
      if (at >= data.size()) return {};
      // Where char is signed, an uncast 0xFF would be -1, below 128, and white would count as
      // black.
      pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = static_cast<unsigned char>(data[at]) < 128;
    }
  return pixels;
}

Pixels ReadWithNetpbm(const fs::path& pcx) {
  std::string ppm = Capture("pcxtoppm '" + pcx.string() + "' 2>/dev/null");
  int width = 0, height = 0, max = 0, consumed = 0;
  // %n is not counted as a conversion, so a complete header yields 3; empty output yields EOF and
  // ends here.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &consumed) != 3) return {};
  // The + 1 steps over the single whitespace byte between the PPM header and its pixels.
  return Decode(ppm, static_cast<std::size_t>(consumed) + 1, width, height, 3);
}

// The script prints the size as text and then the pixels as raw bytes. The flush between them
// keeps the order: text waits in a buffer of its own, and without the flush the pixels could come
// out first. Mode 'L' has one grey byte per pixel, hence the step of 1.
Pixels ReadWithPillow(const fs::path& pcx) {
  std::string out = Capture(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
      "sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush(); "
      "sys.stdout.buffer.write(im.convert('L').tobytes())\" '" +
      pcx.string() + "' 2>/dev/null");
  int width = 0, height = 0, consumed = 0;
  if (std::sscanf(out.c_str(), "%d %d%n", &width, &height, &consumed) != 2) return {};
  return Decode(out, static_cast<std::size_t>(consumed) + 1, width, height, 1);
}

// ---------------------------------------------------------------- images

struct Image {
  const char* name;
  // In pixels; it need not be a multiple of 8.
  int width;
  // Bytes as the raster file holds them, a 1 bit being black. The PCX holds their complement.
  std::vector<RowBytes> rows;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// instead of a dump of its bytes.
void PrintTo(const Image& c, std::ostream* os) { *os << c.name; }

// Mixes rows that compress badly with rows that are one long run: rows 0, 3, 6 and so on come from
// Noise, the others repeat one byte. The cast keeps the low 8 bits of the product, so row 7
// repeats 259 - 256 = 3.
std::vector<RowBytes> Stripes(int bytes, int count) {
  std::vector<RowBytes> rows;
  for (int i = 0; i < count; ++i) rows.push_back(i % 3 == 0 ? Noise(bytes, static_cast<unsigned>(i)) : Repeat(bytes, static_cast<std::uint8_t>(i * 37)));
  return rows;
}

class MervaneImage : public ::testing::TestWithParam<Image> {};

// Checks one image from three sides: the header byte by byte, then the pixels through each reader.
// The readers share no code with the expectation, so an encoding error cannot cancel itself out.
TEST_P(MervaneImage, DecodesInBothReaders) {
  const Image& image = GetParam();
  // Rounds up to whole bytes: 1601 pixels take 1608 / 8 = 201.
  int bytes_per_row = (image.width + 7) / 8;
  TempDir dir;
  // The raster header carries the number of the highest row, not the count of rows, so four rows
  // are announced as 3.
  Raster raster(image.width, static_cast<int>(image.rows.size()) - 1);
  for (const RowBytes& row : image.rows) raster.Add(row);
  dir.Write("SCAN.PRP", raster.End().bytes());
  RunResult r = Mervane(dir);
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(Rows(r.standard_error).back(), "Translation is Complete");
  Bytes pcx = dir.Read("SCAN.PCX");
  // Stops here if the file is shorter than a header; the slice below would otherwise run past its
  // end.
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(Bytes(pcx.begin(), pcx.begin() + 128), PcxHeader(bytes_per_row, static_cast<int>(image.rows.size()) - 1));
  Pixels expected = Expected(bytes_per_row, image.rows);
  EXPECT_EQ(ReadWithNetpbm(dir / "SCAN.PCX"), expected) << "pcxtoppm";
  EXPECT_EQ(ReadWithPillow(dir / "SCAN.PCX"), expected) << "Pillow";
}

// Widths 1601 and 13 leave unused bits in the last byte. A row of 130 equal bytes exceeds the
// longest PCX run and has to be split, for instance 63 + 63 + 4. The bytes 0x3F and 0xC0 become
// 0xC0 and 0x3F when complemented, the two sides of the border above which a PCX byte looks like a
// run count and must be written as a run itself. 32760 pixels are 4095 bytes, the widest row that
// converts.
INSTANTIATE_TEST_SUITE_P(
    Rasters, MervaneImage,
    ::testing::Values(Image{"OneByteWide", 8, {{0x00}, {0xFF}, {0x0F}, {0xA5}}},
                      Image{"Width1601", 1601, Stripes(201, 40)},
                      Image{"OddBytesPerRow", 13, {{0x12, 0x34}, {0xC0, 0xC0}, {0xFF, 0x01}}},
                      Image{"LongRunsAcrossTheLimitOf63", 1040,
                            {Repeat(130, 0x00), Repeat(130, 0xFF), Repeat(130, 0x3F), Repeat(130, 0xC0)}},
                      Image{"NoisyRows", 2000, Stripes(250, 64)},
                      Image{"WidestImage", 32760, {Noise(4095, 1), Repeat(4095, 0), Noise(4095, 2)}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Mervane, ShortRowsAreFilledWithWhiteAndLongOnesCut) {
  TempDir dir;
  // Too short, too long, empty and exact, for a row of 5 bytes. The empty row still counts as a
  // row and comes out white.
  std::vector<RowBytes> rows = {{0x81, 0x42, 0x24}, Repeat(7, 0x99), {}, Repeat(5, 0xF0)};
  Raster raster(40, 3);  // 5 bytes a row
  for (const RowBytes& row : rows) raster.Add(row);
  dir.Write("SCAN.PRP", raster.End().bytes());
  ASSERT_EQ(Mervane(dir).exit_status, 0);
  Pixels expected = Expected(5, {{0x81, 0x42, 0x24}, Repeat(5, 0x99), {}, Repeat(5, 0xF0)});
  EXPECT_EQ(ReadWithNetpbm(dir / "SCAN.PCX"), expected);
  EXPECT_EQ(ReadWithPillow(dir / "SCAN.PCX"), expected);
  // The readers would accept other encodings of the same pixels, so the bytes are compared too.
  // 0x81 and 0x42 become the literals 0x7E and 0xBD; 0x24 becomes 0xDB, whose two top bits are
  // set, so it needs the prefix 0xC1. The padding is 0xC2 0xFF, and the empty row 0xC5 0xFF.
  Bytes pcx = dir.Read("SCAN.PCX");
  // Complemented, a 3-byte row gets two bytes of white; 7 bytes are cut to 5.
  EXPECT_EQ(Bytes(pcx.begin() + 128, pcx.end()),
            (Bytes{0x7E, 0xBD, 0xC1, 0xDB, 0xC2, 0xFF, 0xC5, 0x66, 0xC5, 0xFF, 0xC5, 0x0F}));
}

TEST(Mervane, HeaderFor201BytesAnd2199AsTheHighestRow) {
  TempDir dir;
  dir.Write("SCAN.PRP", Raster(1601, 2199).End().bytes());
  ASSERT_EQ(Mervane(dir).exit_status, 0);
  Bytes pcx = dir.Read("SCAN.PCX");
  Bytes expected(128, 0);
  // Words are stored low byte first. From offset 8 they are 0x0647 = 1607 and 0x0897 = 2199, the
  // last column and row, then 0x0648 = 1608 and 0x0898 = 2200, the width and height. The width is
  // 201 * 8, not the 1601 of the raster.
  Bytes start = {0x0A, 0x02, 0x01, 0x01, 0, 0, 0, 0, 0x47, 0x06, 0x97, 0x08, 0x48, 0x06, 0x98, 0x08};
  std::copy(start.begin(), start.end(), expected.begin());
  // Offsets 16 to 63 are the palette. Its first colour stays 0, black, and the 15 others become
  // white: 15 * 3 = 45 bytes from 19 on.
  std::fill(expected.begin() + 19, expected.begin() + 64, 0xFF);
  // One colour plane, followed by 201 bytes per line in the word at 66.
  expected[65] = 0x01;
  expected[66] = 0xC9;
  EXPECT_EQ(pcx, expected) << "the header and nothing after it";
}

TEST(Mervane, CountWordsDecideRowOrEnd) {
  struct Count {
    // The 16-bit word that stands where a row's byte count is expected.
    int word;
    // True if the word announces a row, false if it ends the raster: 0 to 32000 are rows, and
    // larger or negative values are ends.
    bool row;
    int status = 0;
  };
  // A row of 32000 bytes is a row, but one longer than the row buffer.
  for (Count c : {Count{0, true}, Count{1, true}, Count{9999, true}, Count{32000, true, 201}, Count{32001, false},
                  Count{32767, false}, Count{0x8000, false}, Count{0xFFFF, false}}) {
    SCOPED_TRACE(c.word);
    TempDir dir;
    // One byte per row, so whatever the count, a row that converts leaves a single byte of
    // picture.
    Raster raster(8, 0);
    raster.Word(c.word);
    if (c.row) {
      Bytes body(static_cast<std::size_t>(c.word), 0x00);
      Bytes all = raster.bytes();
      all.insert(all.end(), body.begin(), body.end());
      // 0xFFFF is -1 as a signed word and ends the raster after the row.
      all.insert(all.end(), {0xFF, 0xFF});
      dir.Write("SCAN.PRP", all);
    } else {
      Bytes all = raster.bytes();
      all.insert(all.end(), {0x01, 0x00, 0x55});  // never read
      dir.Write("SCAN.PRP", all);
    }
    RunResult r = Mervane(dir);
    EXPECT_EQ(r.exit_status, c.status) << r.standard_error;
    Bytes pcx = dir.Read("SCAN.PCX");
    // The zero byte, or the padding when the count is 0, becomes 0xFF and is written as a run of
    // one. The row of 32000 bytes stops the run before anything of it is written.
    Bytes expected_tail = c.row && c.status == 0 ? Bytes{0xC1, 0xFF} : Bytes{};
    EXPECT_EQ(Bytes(pcx.begin() + 128, pcx.end()), expected_tail);
  }
}

// ---------------------------------------------------------------- failures

struct RasterFailure {
  const char* name;
  Bytes file;
  // The exit status, which also selects the message expected on the screen: 100 is a read error,
  // 201 the unknown error.
  int code;
  std::size_t bytes_left;  // of the complete image's bytes
};

void PrintTo(const RasterFailure& c, std::ostream* os) { *os << c.name; }

class MervaneStops : public ::testing::TestWithParam<RasterFailure> {};

// Has no end record; the failure cases rely on that.
Bytes TwoRows() { return Raster(16, 1).Add({0x00, 0xFF}).Add({0x12, 0x34}).bytes(); }

// Works on its own copy. The count to remove must not exceed the size, or the unsigned subtraction
// wraps.
Bytes Cut(Bytes bytes, std::size_t remove) {
  bytes.resize(bytes.size() - remove);
  return bytes;
}

TEST_P(MervaneStops, WithItsCodeAndTheBytesBefore) {
  const RasterFailure& c = GetParam();
  TempDir dir;
  dir.Write("SCAN.PRP", c.file);
  RunResult r = Mervane(dir);
  EXPECT_EQ(r.exit_status, c.code);
  EXPECT_EQ(Row(r, 6), c.code == 100 ? "ERROR: Disk Read Error" : "ERROR: Unknown Error in Input File");
  // 128 header bytes, then 3 for the first row (0x00 0xFF becomes 0xFF 0x00, and 0xFF needs a
  // prefix) and 4 for the second (0xED and 0xCB both need one). Hence 131 bytes are left when the
  // second row fails, and 135 when just the end is absent.
  Bytes complete = Cat({PcxHeader(2, 1), {0xC1, 0xFF, 0x00, 0xC1, 0xED, 0xC1, 0xCB}});  // header, two rows
  EXPECT_EQ(dir.Read("SCAN.PCX"), Bytes(complete.begin(), complete.begin() + static_cast<long>(c.bytes_left)));
}

// An incomplete raster header leaves an empty image, not a partial one. A row cut short
// contributes nothing, even if most of its bytes were there. 10000 bytes are too many for a row
// although they are present in the file; 9999 still convert in the test of count words.
INSTANTIATE_TEST_SUITE_P(
    Files, MervaneStops,
    ::testing::Values(
        RasterFailure{"EmptyFile", {}, 100, 0}, RasterFailure{"InsideTheHeader", Cut(Raster(16, 1).bytes(), 1), 100, 0},
        RasterFailure{"InsideTheFirstHeaderWord", {0x12}, 100, 0},
        RasterFailure{"InsideACountWord", Cat({Raster(16, 1).Add({0x00, 0xFF}).bytes(), {0x02}}), 100, 131},
        RasterFailure{"InsideARow", Cut(TwoRows(), 1), 100, 131},
        RasterFailure{"AfterARowWithNoEndRecord", TwoRows(), 100, 135},
        RasterFailure{"RowOf10000Bytes",
                      Cat({Raster(16, 1).Add({0x00, 0xFF}).Word(10000).bytes(), Bytes(10000, 0)}), 201, 131}),
    [](const auto& p) { return std::string(p.param.name); });

struct Geometry {
  const char* name;
  int width, max_row;
  std::size_t header_bytes;  // written before the stop
};

void PrintTo(const Geometry& c, std::ostream* os) { *os << c.name; }

class MervaneGeometry : public ::testing::TestWithParam<Geometry> {};

// Header words are checked as they are written, so the length of the file shows which word was
// refused: the last column at offset 8, the last row at 10, the width at 12, the height at 14. The
// expected header is compared up to that point, so its later words do not matter.
TEST_P(MervaneGeometry, OutOfRangeStopsWith201AtItsWord) {
  const Geometry& g = GetParam();
  TempDir dir;
  dir.Write("SCAN.PRP", Raster(g.width, g.max_row).End().bytes());
  RunResult r = Mervane(dir);
  EXPECT_EQ(r.exit_status, 201);
  EXPECT_EQ(Row(r, 6), "ERROR: Unknown Error in Input File");
  Bytes full = PcxHeader((g.width + 7) / 8, g.max_row);
  EXPECT_EQ(dir.Read("SCAN.PCX"), Bytes(full.begin(), full.begin() + static_cast<long>(g.header_bytes)));
}

// Width 32761 rounds up to 4096 bytes, or 32768 pixels: the last column 32767 still fits a signed
// word, the width does not, and 12 bytes remain. In the same way max row 32767 passes at offset
// 10, but its height of 32768 fails at 14.
INSTANTIATE_TEST_SUITE_P(Limits, MervaneGeometry,
                         ::testing::Values(Geometry{"WidthZero", 0, 10, 8}, Geometry{"NegativeWidth", -8, 10, 8},
                                           Geometry{"Width32761", 32761, 10, 12},
                                           Geometry{"Width32767", 32767, 10, 12},
                                           Geometry{"NegativeMaxRow", 16, -1, 10},
                                           Geometry{"MaxRow32767", 16, 32767, 14}),
                         [](const auto& p) { return std::string(p.param.name); });

// The other side of those limits: 4095 * 8 = 32760 pixels and 32766 + 1 = 32767 rows still fit a
// signed word.
TEST(Mervane, LargestGeometryStillConverts) {
  TempDir dir;
  dir.Write("SCAN.PRP", Raster(32760, 32766).End().bytes());
  EXPECT_EQ(Mervane(dir).exit_status, 0);
  EXPECT_EQ(dir.Read("SCAN.PCX"), PcxHeader(4095, 32766));
}

TEST(Mervane, TheSamplePictureDecodesToItsRaster) {
  TempDir dir;
  Bytes prp = ReadFile(fs::path(SAMPLES_DIR) / "DEMO.PRP");
  dir.Write("SCAN.PRP", prp);
  ASSERT_EQ(Mervane(dir).exit_status, 0);
  // The sample stores every fifth row short; the reader fills it with white.
  int width = prp[4] | prp[5] << 8, bytes_per_row = (width + 7) / 8;
  std::vector<RowBytes> rows;
  // Walks the raster by hand, from the first count word after the 10-byte header, with the same
  // row-or-end rule as the count word test.
  for (std::size_t at = 10;;) {
    int count = static_cast<std::int16_t>(prp[at] | prp[at + 1] << 8);
    at += 2;
    if (count < 0 || count > 32000) break;
    rows.emplace_back(prp.begin() + static_cast<long>(at), prp.begin() + static_cast<long>(at) + count);
    at += static_cast<std::size_t>(count);
  }
  // Guards against a walk that ends early and would leave a smaller picture to compare.
  ASSERT_EQ(rows.size(), 300u);
  Pixels expected = Expected(bytes_per_row, rows);
  EXPECT_EQ(ReadWithNetpbm(dir / "SCAN.PCX"), expected);
  EXPECT_EQ(ReadWithPillow(dir / "SCAN.PCX"), expected);
}

// Three runs share one directory and build on each other: the first needs it empty, the second
// needs both files, and the third overwrites what the second had to leave alone. The lower-case
// input name shows that lookup ignores case here too.
TEST(Mervane, RunsTheSameChecksAsQuillan) {
  TempDir dir;
  RunResult r = Mervane(dir);
  EXPECT_EQ(Row(r, 1), kMervaneBanner);
  EXPECT_EQ(Row(r, 4), "Error: Can't Find SCAN.PRP");
  dir.Write("scan.prp", Raster(8, 0).End().bytes());
  dir.Write("SCAN.PCX", "keep");
  r = Mervane(dir, "n");
  EXPECT_EQ(Row(r, 4), "Translation Cancelled");
  EXPECT_EQ(dir.Read("SCAN.PCX"), Bytes({'k', 'e', 'e', 'p'}));
  r = Mervane(dir, "y");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Row(r, 4), "Translating SCAN.PRP to SCAN.PCX");
  EXPECT_EQ(dir.Read("SCAN.PCX"), PcxHeader(1, 0));
}

}  // namespace
}  // namespace testing_support
