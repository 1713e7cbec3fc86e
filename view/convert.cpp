#include "view/convert.h"

#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/streams.h"
#include "view/names.h"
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

bool ConvertFile(const std::string& file, std::string out_name, bool verbose) {
  // The translators' outputs, whatever the case of the extension.
  const std::size_t ext_size = shell::kExtensionLength;
  const shell::TranslatorNames* maker = MakerOf(file.size() >= ext_size ? file.substr(file.size() - ext_size) : "");
  if (maker == nullptr) return Fail(file, "neither .GEM nor .PCX");
  const bool metafile = maker == &plot::kQuillanNames;
  platform::InputFileStream in;
  if (int code = in.OpenRegular(file)) return Fail(file, Reason(code));
  if (out_name.empty()) out_name = file.substr(0, file.size() - ext_size) + (metafile ? ".SVG" : ".PNG");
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
  if (metafile) {
    view::SvgResult r = view::WriteSvg(in, out);
    drawn = r.drawn;
    if (verbose)
      for (auto [opcode, count] : r.skipped)
        Say("qmview: " + file + ": " + std::to_string(count) + " records of opcode " + std::to_string(opcode) +
            " not drawn\n");
    if (!r.ok && in.failure() == 0 && platform::StopSignal() == 0) ok = Fail(file, r.error);
  } else {
    view::PcxInfo info;
    std::string error;
    std::unique_ptr<view::PngWriter> png;
    bool read = view::ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& rgb) {
      if (!png) png = std::make_unique<view::PngWriter>(out, info.width, info.rows);
      png->Row(rgb);
    });
    if (png) png->Finish();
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
