#include "raster/print_reader.h"

#include <algorithm>

#include "packaging/version.h"
#include "raster/mervane_names.h"
#include "raster/pcx_writer.h"
#include "shell/failure.h"
#include "shell/record_file.h"

namespace raster {

std::int16_t ImageWidth = 0;
std::int16_t MaxRow = 0;
std::int16_t BytesPerRow = 0;
std::array<std::uint8_t, kRowBufferSize> RowBuffer{};

namespace {

constexpr std::int16_t kMaxRowBytes = 32000;  // larger counts end the image
constexpr std::uint8_t kWhite = 255;          // eight white pixels

std::int16_t ReadPrintWord() { return shell::ReadInputWord(); }

void ReadPrintHeader() {
  ReadPrintWord();
  ReadPrintWord();
  ImageWidth = ReadPrintWord();
  MaxRow = ReadPrintWord();
  ReadPrintWord();
  BytesPerRow = static_cast<std::int16_t>(ImageWidth / 8);
  if (BytesPerRow * 8 < ImageWidth) ++BytesPerRow;
}

void ReadRowBytes(std::int16_t count) {
  // Read as one block: a row that does not fit the buffer stops the run
  // only once the bytes that do fit have been read, as byte by byte. The
  // bytes are complemented on the way from the input's buffer.
  const auto fits = static_cast<std::size_t>(count < kRowBufferSize ? count : kRowBufferSize);
  if (const std::uint8_t* bytes = shell::TakeInputBytes(fits)) {
    for (std::size_t p = 0; p < fits; ++p) RowBuffer[p] = static_cast<std::uint8_t>(255 - bytes[p]);
  } else {
    shell::ReadInputBytes(RowBuffer.data(), fits);
    for (std::size_t p = 0; p < fits; ++p) RowBuffer[p] = static_cast<std::uint8_t>(255 - RowBuffer[p]);
  }
  if (count > kRowBufferSize) shell::AbortRun(shell::kRangeError);
  if (count < BytesPerRow) std::fill(RowBuffer.begin() + count, RowBuffer.begin() + BytesPerRow, kWhite);
}

void RowStep() {
  std::int16_t count = ReadPrintWord();
  if (count > kMaxRowBytes || count < 0) {
    shell::Done = true;
    return;
  }
  ReadRowBytes(count);
  EncodeRow();
}

void StartImage() {
  ReadPrintHeader();
  WritePcxHeader();
}

}  // namespace

void ResetPrintReader() {
  ImageWidth = MaxRow = BytesPerRow = 0;
  RowBuffer.fill(0);
}

const shell::TranslatorProfile MervaneProfile{
    .Banner = "Mervane V1.1: .PRP to .PCX File Translator",
    .InputExt = kMervaneNames.InputExt,
    .OutputExt = kMervaneNames.OutputExt,
    .NoArgumentText = "Error: No .PRP File Specified\a",
    .OutputRecordSize = 1,
    .CompletionText = "Translation is Complete                               ",
    .ProgramName = kMervaneNames.ProgramName,
    .Version = package::kVersion,
    .Description = "Turns the raster print file NAME.PRP into the one-bit PCX image NAME.PCX,\n"
                   "each row run-length encoded: a 1 bit of the raster is a black pixel, a\n"
                   "short row is filled with white, a long one cut to the image's width.\n",
    .OwnOutcomes = kMervaneNames.OwnOutcomes,
    .BeforeOpen = nullptr,
    .AfterOpen = StartImage,
    .Step = RowStep,
    .Burst = nullptr,
    .BeforeInputClose = nullptr,
    .AfterInputClose = nullptr,
    .ResetState = ResetPrintReader,
    // A buffer of rows takes about as long to translate as to read (a page
    // of print, less): bytes read by another core reach this one more
    // slowly than a read made here brings them.
    .ReadAhead = platform::ReadAhead::No,
};

}  // namespace raster
