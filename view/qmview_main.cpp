// qmview: draws GEM metafiles as SVG, PCX images as PNG, and a tree of
// them as one web page.
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "packaging/version.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/workers.h"
#include "view/convert.h"
#include "view/gem_interpreter.h"
#include "view/index_page.h"
#include "view/names.h"
#include "view/pcx_image.h"

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;
constexpr const char* kUsageText =
    "Usage: qmview [-j N] [--verbose] [--max-pixels N] [--charset SET] [-o OUT] FILE.GEM|FILE.PCX|FILE.IMG ...\n"
    "       qmview --index DIR [-j N] [--joblog FILE]... [--joblog-dir DIR] [--follow-links]\n"
    "       qmview --help | --version\n"
    "\n"
    "Draws a GEM metafile as SVG (FILE.SVG beside it), a PCX image and a GEM\n"
    "bit image as PNG (FILE.PNG); -o OUT names the output of a single file,\n"
    "- standard output. A metafile's bit images are the .IMG files beside it.\n"
    "Its text is read in code page 437, or in the Atari ST's character set for\n"
    "a file from an Atari (high byte first); --charset cp437 or atari says\n"
    "which for every file.\n"
    "--index DIR writes DIR/index.html: every .GEM and .PCX under DIR as a\n"
    "thumbnail with its path, size and source file, and with --joblog (GNU\n"
    "parallel's or a --batch's, of the batch that made them, or a folder of\n"
    "them; given again for a retry's, whose lines win) each job's status, the\n"
    "failures first. --joblog-dir names the\n"
    "folder parallel ran in (else each joblog's own). A link that leads out\n"
    "of DIR is listed, not read, unless --follow-links. --verbose lists the\n"
    "records a drawing passes over; --max-pixels N refuses an image of more\n"
    "than N pixels (100000000, an A3 page at 600 dpi is 70 million). -j N\n"
    "draws N files at once (as many as the cores, unless given).\n"
    "\n"
    "Exit status: 0 all drawn, 1 a file could not be read, drawn or written,\n"
    "2 usage.\n";

namespace host = platform::host;

void Say(const std::string& text) { host::WriteStandardError(text); }

// Text for standard output (--help, --version): 0, else 1 when it could
// not all be written.
int PrintAndExit(std::string_view text) { return host::WriteStandardOutput(text) ? kOk : kFailed; }

}  // namespace

namespace {

// Reads every option first, then does one of two jobs: one index page through WriteIndex, or
// separate drawings through ConvertFile. Statuses are returned and not exited with, so that main
// can still look for a held signal. --help and --version answer as soon as they are met, so a bad
// option before them is reported instead, and one after them is not looked at.
int Run(int argc, char** argv) {
  std::vector<std::string> files;
  std::string out_name, index_dir, joblog_dir;
  std::vector<std::string> joblogs;
  bool verbose = false, follow_links = false;
  int jobs = platform::CoreCount();
  const int count = host::ArgumentCount(argc, argv);
  for (int i = 0; i < count; ++i) {
    std::string a(host::Argument(argc, argv, i));
    if (a == "-h" || host::IsHelpOption(a)) return PrintAndExit(kUsageText);
    if (a == "--version") return PrintAndExit(std::string(view::kProgramName) + " " + std::string(package::kVersion) + "\n");
    if (a == "--verbose") {
      verbose = true;
    } else if (a == "--follow-links") {
      follow_links = true;
    } else if (a == "--max-pixels" && i + 1 < count) {
      std::string value(host::Argument(argc, argv, ++i));
      char* end = nullptr;
      // strtoull accepts a minus sign and wraps the number round, so -1 would come out as a huge
      // limit; hence the test of the first character. The text must be used up to its end, which
      // refuses 12x.
      unsigned long long pixels = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value[0] == '-' || pixels == 0) {
        Say("qmview: --max-pixels takes a number of pixels above 0\n");
        return kUsage;
      }
      // Held in a variable of the namespace and not passed along, so it has to be set before any
      // drawing starts. The charset below works the same way.
      view::MaxPixels = pixels;
    } else if (a == "-j" && i + 1 < count) {
      std::string value(host::Argument(argc, argv, ++i));
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      // A number too large for long comes back as its maximum and fails the upper bound, so the
      // cast to int below loses nothing.
      if (value.empty() || *end != '\0' || n < 1 || n > 1024) {
        Say("qmview: -j takes a number of threads from 1 to 1024\n");
        return kUsage;
      }
      jobs = static_cast<int>(n);
    } else if (a == "--charset" && i + 1 < count) {
      const std::string set(host::Argument(argc, argv, ++i));
      if (set == "cp437") {
        view::TextCharset = view::Charset::kCodePage437;
      } else if (set == "atari") {
        view::TextCharset = view::Charset::kAtariSt;
      } else if (set == "auto") {
        // Not in the usage text, but accepted: it chooses by byte order, and since the last
        // --charset wins it can undo an earlier one.
        view::TextCharset = view::Charset::kByByteOrder;
      } else {
        Say("qmview: --charset takes cp437, atari or auto\n");
        return kUsage;
      }
    } else if (a == "--joblog" && i + 1 < count) {
      // Kept in the order given, because the lines of a later joblog win over those of an earlier
      // one.
      joblogs.emplace_back(host::Argument(argc, argv, ++i));
    } else if ((a == "-o" || a == "--index" || a == "--joblog-dir") && i + 1 < count) {
      (a == "-o" ? out_name : a == "--index" ? index_dir : joblog_dir) = host::Argument(argc, argv, ++i);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      // An option that lacks its value lands here too, since the branches above ask for i + 1 <
      // count: a final -j is reported as unknown. A lone - passes on and is taken as a file name.
      Say("qmview: unknown option " + view::ShownName(a) + "\n" + kUsageText);
      return kUsage;
    } else {
      files.push_back(a);
    }
  }
  // An empty value for --index counts as none, so index_dir has at least one character from here
  // on.
  if (!index_dir.empty()) {
    if (!files.empty() || !out_name.empty()) {
      Say("qmview: --index takes no files\n");
      return kUsage;
    }
    // The bar redraws its line with a carriage return, which only a terminal shows as one line, so
    // it is left out when standard error goes elsewhere.
    bool bar = host::StandardErrorIsTerminal();
    view::IndexResult r = view::WriteIndex(
        index_dir, joblogs, joblog_dir, follow_links, jobs,
        [&](int done, int total) {
          // The bound of 20 also keeps a total of 0 away from the division below.
          if (bar && total > 20) {
            // Whole-number division over 40 places: 30 of 120 done gives 10 marks and 30 spaces.
            std::string filled(static_cast<std::size_t>(40 * done / total), '#');
            Say("\r[" + filled + std::string(40 - filled.size(), ' ') + "] " + std::to_string(done) + "/" +
                std::to_string(total));
          }
        },
        [&] {
          Say("qmview: " + view::ShownName(index_dir) +
              ": another qmview is writing its index; waiting for it to end (Ctrl-C stops)\n");
        });
    if (bar) Say("\n");
    // Stopped: nothing is said of a page not written; the process ends as
    // the signal would.
    if (platform::StopSignal() != 0) return kFailed;
    // Warnings are shown even when an error follows, so they come before the return for it.
    for (const std::string& warning : r.warnings) Say("qmview: " + view::ShownName(warning) + "\n");
    if (!r.error.empty()) {
      Say("qmview: " + view::ShownName(index_dir) + ": " + view::ShownName(r.error) + "\n");
      return kFailed;
    }
    // Each file that makes the status 1, by its path: the first few, then
    // how many more.
    for (const auto& [path, problem] : r.unreadable_files)
      Say("qmview: " + view::ShownName(path) + ": " + view::ShownName(problem) + "\n");
    // r.unreadable counts all such files, while the list holds only those named: 25 unreadable
    // with 10 named gives "and 15 more files".
    if (const auto named = static_cast<int>(r.unreadable_files.size()); r.unreadable > named)
      Say("qmview: and " + std::to_string(r.unreadable - named) + " more file" + (r.unreadable - named == 1 ? "" : "s") +
          " could not be read or drawn (each card says why)\n");
    const bool ends_in_separator = platform::paths::IsSeparator(index_dir.back());
    Say("qmview: " + view::ShownName(index_dir) + (ends_in_separator ? "" : "/") + "index.html: " + std::to_string(r.files) + " files, " + std::to_string(r.failures) +
        " failed" + (r.kept > 0 ? " (" + std::to_string(r.kept) + " drawn before and unchanged, kept)" : "") + "\n");
    // Only files that could not be read or drawn set the status. Failed jobs from the joblogs are
    // counted in the line above but leave it at 0.
    return r.unreadable > 0 ? kFailed : kOk;
  }
  // Index mode has returned by now, so a joblog option that is set here came without --index.
  if (!joblogs.empty() || !joblog_dir.empty()) {
    Say("qmview: --joblog and --joblog-dir go with --index\n");
    return kUsage;
  }
  // One output name cannot serve several files, so -o is refused with more than one.
  if (files.empty() || (!out_name.empty() && files.size() != 1)) {
    Say(kUsageText);
    return kUsage;
  }
  // Many files are drawn on all cores, each into its own output.
  std::atomic<bool> ok = true;
  // The workers share ok, hence the atomic. It is only ever set to false, so the order in which
  // files end does not matter, and one failure does not keep the others from being drawn.
  platform::ForEachOnCores(
      files.size(), jobs, [&](std::size_t i) { if (!view::ConvertFile(files[i], out_name, verbose)) ok = false; },
      [] { return platform::StopSignal() != 0; });
  return ok ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // As the translators: a file-size limit or a closed pipe is a failed
  // write, and a termination signal or a break is held until the drawing
  // under way has removed what it had begun; then the process ends as the
  // signal would.
  host::ProcessStart();
  host::HoldTermination();
  host::PauseWhenAloneOnConsole();
  int status = Run(argc, argv);
  // Asked after Run whatever its status, since a stop can leave files undrawn without any of them
  // having failed.
  if (int signal_number = platform::StopSignal()) host::EndByTermination(signal_number);
  host::ProcessExit(status);
}
