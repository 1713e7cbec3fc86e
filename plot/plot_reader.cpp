#include "plot/plot_reader.h"

#include <cstdint>

#include "formats/plot.h"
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

const shell::TranslatorProfile QuillanProfile{
    .Banner = "Quillan V1.1: .PLT to .GEM File Translator",
    .InputExt = kQuillanNames.InputExt,
    .OutputExt = kQuillanNames.OutputExt,
    .NoArgumentText = "Error: No .PLT File Specified\a",
    .OutputRecordSize = 2,
    .CompletionText = "Translation is Complete                    ",
    .ProgramName = kQuillanNames.ProgramName,
    .Version = "1.1",
    .Description = "Turns the plot file NAME.PLT into the GEM metafile NAME.GEM: one polyline\n"
                   "record for each draw record of the plot, one line-width record for each\n"
                   "pen record. The widths of pens 1 to 16 come from QUILLAN.PEN, looked for\n"
                   "in the current folder and then in the root folder, if there is one: one\n"
                   "number a line (decimal, or $ and hexadecimal; lines end with a carriage\n"
                   "return); pens it does not give keep the widths 1, 5, 8, 11, 15, 30, 45,\n"
                   "60, 90, 120, 150, 1, 1, 1, 1, 1.\n",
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
