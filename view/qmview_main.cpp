// qmview: draws GEM metafiles as SVG, PCX images as PNG, and a tree of
// them as one web page.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "view/index_page.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"

#ifndef _WIN32
#include <unistd.h>
#endif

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

bool Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "qmview: %s: %s\n", file.c_str(), what.c_str());
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool Convert(const std::string& file, std::string out_name, bool verbose) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(file, std::strerror(errno));
  std::string ext = Lower(file.size() >= 4 ? file.substr(file.size() - 4) : "");
  bool metafile = ext == ".gem";
  if (!metafile && ext != ".pcx") return Fail(file, "neither .GEM nor .PCX");
  if (out_name.empty()) out_name = file.substr(0, file.size() - 4) + (metafile ? ".SVG" : ".PNG");
  std::ofstream file_out;
  std::ostream* out = &std::cout;
  if (out_name != "-") {
    file_out.open(out_name, std::ios::binary | std::ios::trunc);
    if (!file_out) return Fail(out_name, std::strerror(errno));
    out = &file_out;
  }
  bool ok = true;
  if (metafile) {
    view::SvgResult r = view::WriteSvg(in, *out);
    if (verbose)
      for (auto [opcode, count] : r.skipped)
        std::fprintf(stderr, "qmview: %s: %lld records of opcode %d not drawn\n", file.c_str(), count, opcode);
    if (!r.ok) ok = Fail(file, r.error);
  } else {
    view::PcxInfo info;
    std::string error;
    std::unique_ptr<view::PngWriter> png;
    bool read = view::ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& rgb) {
      if (!png) png = std::make_unique<view::PngWriter>(*out, info.width, info.rows);
      png->Row(rgb);
    });
    if (png && !png->Finish()) ok = Fail(out_name, "could not be written");
    if (!read) ok = Fail(file, error);
  }
  out->flush();
  if (!*out) ok = Fail(out_name, "could not be written");
  return ok;
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return false;
#else
  return isatty(2);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string out_name, index_dir, joblog;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsageText, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kOk : kFailed;
    }
    if (a == "--version") {
      std::puts(kVersion);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kOk : kFailed;
    }
    if (a == "--verbose") {
      verbose = true;
    } else if ((a == "-o" || a == "--index" || a == "--joblog") && i + 1 < argc) {
      (a == "-o" ? out_name : a == "--index" ? index_dir : joblog) = argv[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "qmview: unknown option %s\n%s", a.c_str(), kUsageText);
      return kUsage;
    } else {
      files.push_back(a);
    }
  }
  if (!index_dir.empty()) {
    if (!files.empty() || !out_name.empty()) {
      std::fprintf(stderr, "qmview: --index takes no files\n");
      return kUsage;
    }
    bool bar = StandardErrorIsTerminal();
    view::IndexResult r = view::WriteIndex(index_dir, joblog, [&](int done, int total) {
      if (bar && total > 20) std::fprintf(stderr, "\r[%-40s] %d/%d", std::string(static_cast<std::size_t>(40 * done / total), '#').c_str(), done, total);
    });
    if (bar) std::fputs("\n", stderr);
    if (!r.error.empty()) {
      Fail(index_dir, r.error);
      return kFailed;
    }
    std::fprintf(stderr, "qmview: %s/index.html: %d files, %d failed\n", index_dir.c_str(), r.files, r.failures);
    return r.unreadable > 0 ? kFailed : kOk;
  }
  if (files.empty() || (!out_name.empty() && files.size() != 1)) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  bool ok = true;
  for (const std::string& f : files) ok = Convert(f, out_name, verbose) && ok;
  return ok ? kOk : kFailed;
}
