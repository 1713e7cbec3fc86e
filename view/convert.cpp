#include "view/convert.h"

#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/streams.h"
#include "plot/quillan_names.h"
#include "raster/mervane_names.h"
#include "shell/outcomes.h"
#include "shell/translator_names.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"

namespace view {
namespace {

namespace host = platform::host;

void Say(const std::string& text) { host::WriteStandardError(text); }

bool Fail(const std::string& file, const std::string& what) {
  Say("qmview: " + file + ": " + what + "\n");
  return false;
}

// What a code of the failure model says, as the translators' error line
// says it.
std::string Reason(int code) { return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(code), {})); }

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

bool ConvertFile(const std::string& file, std::string out_name, bool verbose) {
  platform::InputFileStream in;
  if (int code = in.Open(file)) return Fail(file, Reason(code));
  // The translators' outputs, whatever the case of the extension.
  const std::size_t ext_size = shell::kExtensionLength;
  std::string ext = Lower(file.size() >= ext_size ? file.substr(file.size() - ext_size) : "");
  bool metafile = ext == Lower(plot::kQuillanNames.OutputExt);
  if (!metafile && ext != Lower(raster::kMervaneNames.OutputExt)) return Fail(file, "neither .GEM nor .PCX");
  if (out_name.empty()) out_name = file.substr(0, file.size() - ext_size) + (metafile ? ".SVG" : ".PNG");
  platform::OutputFileStream file_out;
  std::ostream* out = &file_out;
  if (out_name == "-") {
    file_out.UseStandardOutput();
  } else if (int code = file_out.Create(out_name)) {
    return Fail(out_name, Reason(code));
  }
  bool ok = true;
  if (metafile) {
    view::SvgResult r = view::WriteSvg(in, *out);
    if (verbose)
      for (auto [opcode, count] : r.skipped)
        Say("qmview: " + file + ": " + std::to_string(count) + " records of opcode " + std::to_string(opcode) +
            " not drawn\n");
    if (!r.ok) ok = Fail(file, r.error);
  } else {
    view::PcxInfo info;
    std::string error;
    std::unique_ptr<view::PngWriter> png;
    bool read = view::ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& rgb) {
      if (!png) png = std::make_unique<view::PngWriter>(*out, info.width, info.rows);
      png->Row(rgb);
    });
    if (png) png->Finish();
    if (!read) ok = Fail(file, error);
  }
  if (int code = file_out.Close()) return Fail(out_name, "could not be written: " + Reason(code));
  if (!*out) ok = Fail(out_name, "could not be written");
  if (int code = in.failure()) ok = Fail(file, "could not be read: " + Reason(code));
  return ok;
}

}  // namespace view
