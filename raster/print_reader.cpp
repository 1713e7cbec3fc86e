#include "raster/print_reader.h"

#include "raster/pcx_writer.h"
#include "shell/failure.h"
#include "shell/record_file.h"

namespace raster {

std::int16_t ImageWidth = 0;
std::int16_t MaxRow = 0;
std::int16_t BytesPerRow = 0;
std::array<std::uint8_t, kRowBufferSize> RowBuffer{};

namespace {

std::uint8_t ReadPrintByte() { return shell::ReadRecordByte(shell::InputFile); }

void StartImage() {
  ReadPrintHeader();
  WritePcxHeader();
}

}  // namespace

std::int16_t ReadPrintWord() {
  std::int16_t word = shell::ReadRecordWord(shell::InputFile);
  shell::CheckIo();
  return word;
}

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
  for (std::int16_t p = 1; p <= count; ++p) {
    if (p > kRowBufferSize) shell::AbortRun(shell::kRangeError);
    std::uint8_t b = ReadPrintByte();
    shell::CheckIo();
    RowBuffer[static_cast<std::size_t>(p - 1)] = static_cast<std::uint8_t>(255 - b);
  }
  for (std::int16_t p = static_cast<std::int16_t>(count + 1); p <= BytesPerRow; ++p)
    RowBuffer[static_cast<std::size_t>(p - 1)] = kWhite;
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

const shell::TranslatorProfile MervaneProfile{
    .Banner = "Mervane V1.1: .PRP to .PCX File Translator",
    .InputExt = ".PRP",
    .OutputExt = ".PCX",
    .NoArgumentText = "Error: No .PRP File Specified\a",
    .OutputRecordSize = 1,
    .CompletionText = "Translation is Complete                               ",
    .BeforeOpen = nullptr,
    .AfterOpen = StartImage,
    .Step = RowStep,
    .BeforeInputClose = nullptr,
    .AfterInputClose = nullptr,
};

}  // namespace raster
