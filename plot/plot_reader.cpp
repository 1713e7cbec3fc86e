#include "plot/plot_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/plot.h"
#include "packaging/version.h"
#include "plot/gem_writer.h"
#include "plot/plot_burst.h"
#include "plot/pen_table.h"
#include "plot/quillan_names.h"
#include "shell/record_file.h"

namespace plot {

// The plot starts at the origin.
std::int16_t CurX = 0;
std::int16_t CurY = 0;
std::int16_t PrevX = 0;
std::int16_t PrevY = 0;

namespace {

namespace opcode = formats::plot::opcode;

void PrepareMetafile() {
  ResetExtents();
  LoadPenTable();
}

// The point of a move or draw record: its two words, X then Y, each low
// byte first, read as one block. A file that ends inside either stops the
// run with 100 all the same, and nothing sees the X of a point whose Y was
// cut.
[[gnu::always_inline]] inline void ReadPlotPoint(std::int16_t& x, std::int16_t& y) {
  std::uint32_t words = shell::ReadInputWordPair();
  x = PointX(words);
  y = PointY(words);
}

// Reads and translates one record; sets Done when the plot ends.
void PlotStep() {
  std::uint8_t op = shell::ReadInputByte();
  // The only end-of-file test: the opcode was the file's last byte. The
  // record is still translated in full.
  if (shell::InputAtEnd()) shell::Done = true;
  switch (op) {
    case opcode::kSkipByte1:
    case opcode::kSkipByte6:
    case opcode::kSkipByte7:
      shell::ReadInputByte();
      break;
    case opcode::kMove:
      ReadPlotPoint(CurX, CurY);
      break;
    case opcode::kDraw:
      PrevX = CurX;
      PrevY = CurY;
      ReadPlotPoint(CurX, CurY);
      TrackExtents(PrevX, PrevY, CurX, CurY);
      WritePolyline(PrevX, PrevY, CurX, CurY);
      break;
    case opcode::kPen: {
      std::uint8_t pen = shell::ReadInputByte();
      WriteLineWidth(pen);
      break;
    }
    case opcode::kNothing:
      break;
    case opcode::kEnd0:
    case opcode::kEnd2:
    default:  // and 9 to 255
      shell::Done = true;
      break;
  }
}

}  // namespace

void ResetPlotReader() { CurX = CurY = PrevX = PrevY = 0; }

namespace {

// Every part of quillan that keeps state; the pen widths are set before
// each file is opened.
void ResetQuillanState() {
  ResetPlotReader();
  ResetExtents();
}

}  // namespace

namespace {

// The usage page's description, with the default pen widths written out
// from the table, so that the page cannot name others. The widths wrap as
// the page's other paragraphs do, at 72 columns.
constexpr std::string_view kDescriptionBeforeWidths =
    "Turns the plot file NAME.PLT into the GEM metafile NAME.GEM: one polyline\n"
    "record for each draw record of the plot, one line-width record for each\n"
    "pen record. The widths of pens 1 to 16 come from QUILLAN.PEN, looked for\n"
    "in the current folder and then in the root folder, if there is one: one\n"
    "number a line (decimal, or $ and hexadecimal; lines end with a carriage\n"
    "return); pens it does not give keep the widths ";
constexpr std::size_t kDescriptionWidth = 72;

struct DescriptionText {
  std::array<char, 1024> bytes{};
  std::size_t size = 0;
  constexpr void Put(std::string_view text) {
    for (char c : text) bytes[size++] = c;
  }
};

constexpr DescriptionText MakeDescription() {
  DescriptionText text;
  text.Put(kDescriptionBeforeWidths);
  std::size_t column = kDescriptionBeforeWidths.size() - (kDescriptionBeforeWidths.rfind('\n') + 1);
  for (std::size_t pen = 0; pen < kDefaultPenWidth.size(); ++pen) {
    char word[8]{};
    std::size_t length = 0;
    char digits[6]{};
    std::size_t count = 0;
    for (int value = kDefaultPenWidth[pen]; count == 0 || value > 0; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) word[length++] = digits[--count];
    word[length++] = pen + 1 < kDefaultPenWidth.size() ? ',' : '.';
    if (pen > 0) {
      const bool wraps = column + 1 + length > kDescriptionWidth;
      text.Put(wraps ? "\n" : " ");
      column = wraps ? 0 : column + 1;
    }
    text.Put(std::string_view(word, length));
    column += length;
  }
  text.Put("\n");
  return text;
}

constexpr bool WidthsArePositive() {
  for (std::int16_t width : kDefaultPenWidth)
    if (width <= 0) return false;
  return true;
}
static_assert(WidthsArePositive(), "the description writes positive widths");

constexpr DescriptionText kDescription = MakeDescription();

}  // namespace

const shell::TranslatorProfile QuillanProfile{
    .Banner = "Quillan V1.1: .PLT to .GEM File Translator",
    .InputExt = kQuillanNames.InputExt,
    .OutputExt = kQuillanNames.OutputExt,
    .NoArgumentText = "Error: No .PLT File Specified\a",
    .OutputRecordSize = 2,
    .CompletionText = "Translation is Complete                    ",
    .ProgramName = kQuillanNames.ProgramName,
    .Version = package::kVersion,
    .Description = std::string_view(kDescription.bytes.data(), kDescription.size),
    .OwnOutcomes = kQuillanNames.OwnOutcomes,
    .BeforeOpen = PrepareMetafile,
    .AfterOpen = WriteMetafilePrologue,
    .Step = PlotStep,
    .Burst = PlotBurst,
    .BeforeInputClose = WriteEndOfFile,
    .AfterInputClose = PatchExtents,
    .ResetState = ResetQuillanState,
    // A buffer of draw records takes about eight times as long to translate
    // as to read: read beside it, the reads cost the run nothing.
    .ReadAhead = platform::ReadAhead::Yes,
};

}  // namespace plot
