#include "view/convert.h"

#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "view/names.h"
#include "view/gem_image.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"

namespace view {
namespace {

namespace host = platform::host;

void Say(const std::string& text) { host::WriteStandardError(text); }

bool Fail(const std::string& file, const std::string& what) {
  Say("qmview: " + ShownName(file) + ": " + what + "\n");
  return false;
}

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr const char* kHex = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

DrawOptions OptionsFor(const std::string& path) {
  const std::string folder(platform::paths::FolderOf(path));
  DrawOptions options;
  options.open_image = [folder](const std::string& name, Picture& picture, std::string& why) {
    // The record's name is a path on the machine that wrote it: only its
    // last part is looked for, beside the metafile, never elsewhere. That
    // machine's separators (a DOS drive's colon among them), not the host's.
    const std::size_t cut = name.find_last_of("/\\:");
    const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base.empty() || base == "." || base == "..") {
      why = "the record names no file";
      return false;
    }
    // The host finds a name whatever the case of its letters.
    platform::InputFileStream in;
    if (int code = in.OpenRegular(folder + base)) {
      why = base + " beside it: " + Reason(code);
      return false;
    }
    if (ReadImgPicture(in, picture, why, kMaxEmbeddedPixels) && in.failure() == 0) return true;
    if (in.failure() != 0) why = "could not be read: " + Reason(in.failure());
    return false;
  };
  return options;
}

namespace {

enum class Kind { kMetafile, kPcx, kBitImage };

}  // namespace

bool ConvertFile(const std::string& file, std::string out_name, bool verbose) {
  // The translators' outputs, whatever the case of the extension, and GEM
  // bit images.
  const std::size_t ext_size = shell::kExtensionLength;
  const std::string ext = file.size() >= ext_size ? file.substr(file.size() - ext_size) : "";
  const shell::TranslatorNames* maker = MakerOf(ext);
  Kind kind = Kind::kBitImage;
  if (maker == &plot::kQuillanNames) kind = Kind::kMetafile;
  else if (maker != nullptr) kind = Kind::kPcx;
  else if (Lower(ext) != ".img") return Fail(file, "neither .GEM, .PCX nor .IMG");
  platform::InputFileStream in;
  if (int code = in.OpenRegular(file)) return Fail(file, Reason(code));
  // The drawing says which file it was made of, as it was when opened.
  std::string mark;
  if (std::int64_t size = 0, modified = 0; in.SizeAndTime(size, modified) == 0) mark = DrawingMark(size, modified);
  if (out_name.empty()) out_name = file.substr(0, file.size() - ext_size) + (kind == Kind::kMetafile ? ".SVG" : ".PNG");
  // The drawing goes to a new file beside its output, which takes the
  // output's name only once it is whole: the input, and an output that
  // is the input itself, are never touched.
  platform::OutputFileStream out;
  const bool to_standard_output = out_name == "-";
  if (to_standard_output) {
    out.UseStandardOutput();
  } else {
    host::FileIdentity input, output;
    if (host::Identify(file, input) && host::Identify(out_name, output) && input == output)
      return Fail(out_name, "is the input itself");
    if (int code = out.CreateReplacing(out_name)) return Fail(out_name, Reason(code));
  }
  bool ok = true, drawn = false;
  if (kind == Kind::kMetafile) {
    view::DrawResult r = view::WriteSvg(in, out, OptionsFor(file), mark);
    drawn = r.drawn;
    if (verbose) {
      for (auto [opcode, count] : r.skipped)
        Say("qmview: " + ShownName(file) + ": " + std::to_string(count) + " records of opcode " + std::to_string(opcode) +
            " not drawn\n");
      for (const std::string& note : r.notes) Say("qmview: " + ShownName(file) + ": " + ShownName(note) + "\n");
    }
    if (!r.ok && in.failure() == 0 && platform::StopSignal() == 0) ok = Fail(file, r.error);
  } else {
    std::string error;
    std::unique_ptr<view::PngWriter> png;
    const PngFormat* format = nullptr;
    auto row = [&](const std::vector<std::uint8_t>& samples) {
      if (!png) png = std::make_unique<view::PngWriter>(out, *format, mark);
      png->Row(samples);
    };
    bool read = false;
    if (kind == Kind::kPcx) {
      view::PcxInfo info;
      format = &info.format;
      read = view::ReadPcx(in, info, error, row);
      for (const std::string& note : info.notes) Say("qmview: " + ShownName(file) + ": " + note + "\n");
    } else {
      view::ImgInfo info;
      format = &info.format;
      read = view::ReadImg(in, info, error, row);
    }
    if (png && !png->Finish() && out.failure() == 0) ok = Fail(file, "its PNG could not be made");
    drawn = png != nullptr;
    if (!read && in.failure() == 0 && platform::StopSignal() == 0) ok = Fail(file, error);
  }
  // Stopped by a signal or a break: nothing more is said, and the process
  // ends as the signal would once this returns.
  if (platform::StopSignal() != 0) {
    out.Abandon();
    return false;
  }
  if (int code = in.failure()) {
    out.Abandon();
    return Fail(file, "could not be read: " + Reason(code));
  }
  // A file that is no drawing at all leaves an existing output as it was;
  // one drawn in part (a damaged file) is kept, and said above.
  if (!drawn && !to_standard_output) {
    out.Abandon();
    return false;
  }
  int code = to_standard_output ? out.Close() : out.Commit();
  if (code != 0) return Fail(out_name, "could not be written: " + Reason(code));
  return ok;
}

}  // namespace view
