// qmview: draws GEM metafiles as SVG, PCX images as PNG, and a tree of
// them as one web page.
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/streams.h"
#include "shell/outcomes.h"
#include "view/index_page.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;
constexpr const char* kVersion = "qmview 1.1";
constexpr const char* kUsageText =
    "Usage: qmview [--verbose] [-o OUT] FILE.GEM|FILE.PCX ...\n"
    "       qmview --index DIR [--joblog FILE]\n"
    "       qmview --help | --version\n"
    "\n"
    "Draws a GEM metafile as SVG (FILE.SVG beside it) and a PCX image as PNG\n"
    "(FILE.PNG); -o OUT names the output of a single file, - standard output.\n"
    "--index DIR writes DIR/index.html: every .GEM and .PCX under DIR as a\n"
    "thumbnail with its path, size and source file, and with --joblog (GNU\n"
    "parallel's, of the batch that made them) each job's status, the failures\n"
    "first. --verbose lists the records a drawing passes over.\n"
    "\n"
    "Exit status: 0 all drawn, 1 a file could not be read or drawn, 2 usage.\n";

namespace host = platform::host;

void Say(const std::string& text) { host::WriteStandardError(text); }

bool Fail(const std::string& file, const std::string& what) {
  Say("qmview: " + file + ": " + what + "\n");
  return false;
}

// What a code of the failure model says, as the translators' error line
// says it.
std::string Reason(int code) { return std::string(shell::OutcomeMessage(static_cast<std::int16_t>(code), {})); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool Convert(const std::string& file, std::string out_name, bool verbose) {
  platform::InputFileStream in;
  if (int code = in.Open(file)) return Fail(file, Reason(code));
  std::string ext = Lower(file.size() >= 4 ? file.substr(file.size() - 4) : "");
  bool metafile = ext == ".gem";
  if (!metafile && ext != ".pcx") return Fail(file, "neither .GEM nor .PCX");
  if (out_name.empty()) out_name = file.substr(0, file.size() - 4) + (metafile ? ".SVG" : ".PNG");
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

// Text for standard output (--help, --version): 0, else 1 when it could
// not all be written.
int PrintAndExit(std::string_view text) { return host::WriteStandardOutput(text) ? kOk : kFailed; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string out_name, index_dir, joblog;
  bool verbose = false;
  const int count = host::ArgumentCount(argc, argv);
  for (int i = 0; i < count; ++i) {
    std::string a(host::Argument(argc, argv, i));
    if (a == "--help" || a == "-h") return PrintAndExit(kUsageText);
    if (a == "--version") return PrintAndExit(std::string(kVersion) + "\n");
    if (a == "--verbose") {
      verbose = true;
    } else if ((a == "-o" || a == "--index" || a == "--joblog") && i + 1 < count) {
      (a == "-o" ? out_name : a == "--index" ? index_dir : joblog) = host::Argument(argc, argv, ++i);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      Say("qmview: unknown option " + a + "\n" + kUsageText);
      return kUsage;
    } else {
      files.push_back(a);
    }
  }
  if (!index_dir.empty()) {
    if (!files.empty() || !out_name.empty()) {
      Say("qmview: --index takes no files\n");
      return kUsage;
    }
    bool bar = host::StandardErrorIsTerminal();
    view::IndexResult r = view::WriteIndex(index_dir, joblog, [&](int done, int total) {
      if (bar && total > 20) {
        std::string filled(static_cast<std::size_t>(40 * done / total), '#');
        Say("\r[" + filled + std::string(40 - filled.size(), ' ') + "] " + std::to_string(done) + "/" + std::to_string(total));
      }
    });
    if (bar) Say("\n");
    if (!r.error.empty()) {
      Fail(index_dir, r.error);
      return kFailed;
    }
    Say("qmview: " + index_dir + "/index.html: " + std::to_string(r.files) + " files, " + std::to_string(r.failures) +
        " failed\n");
    return r.unreadable > 0 ? kFailed : kOk;
  }
  if (files.empty() || (!out_name.empty() && files.size() != 1)) {
    Say(kUsageText);
    return kUsage;
  }
  bool ok = true;
  for (const std::string& f : files) ok = Convert(f, out_name, verbose) && ok;
  return ok ? kOk : kFailed;
}
