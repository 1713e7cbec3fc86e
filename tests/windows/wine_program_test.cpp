// Windows names as the programs take them under Wine: drive letters,
// backslashes, and the pen width file in the root of the current drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "packaging/version.h"
#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// The name is the program's only argument, and `directory` is the current folder that relative
// names and a drive's own folder start from.
RunResult Quillan(const fs::path& directory, const std::string& name) {
  return RunWithoutTerminal(kQuillan, {name}, directory);
}

// A drive letter of the test's own on a folder, for as long as it lives.
class Drive {
 public:
  // Wine takes a symbolic link named like "x:" in the prefix's dosdevices folder as that drive.
  // WINEPREFIX comes before HOME's .wine; where the folder is missing, `link_` stays empty and the
  // test is skipped.
  Drive(char letter, const fs::path& folder) {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    fs::path devices = prefix != nullptr ? fs::path(prefix) / "dosdevices" : fs::path(home) / ".wine" / "dosdevices";
    if (!fs::is_directory(devices)) return;
    link_ = devices / (std::string(1, letter) + ":");
    // Creating a link throws when the name is already there, so a drive of this letter gives way
    // first.
    fs::remove(link_);
    fs::create_directory_symlink(folder, link_);
  }
  ~Drive() {
    // This removes the link itself, not the folder it points to.
    if (!link_.empty()) fs::remove(link_);
  }
  bool mapped() const { return !link_.empty(); }

 private:
  // Empty until a drive is to be made, which is what mapped() and the destructor go by.
  fs::path link_;
};

TEST(WindowsPrograms, ADriveLetterAndBackslashesNameTheFile) {
  TempDir dir;
  fs::create_directories(dir / "plots" / "old");
  dir.Write("plots/old/DRAW.PLT", Plot().Draw(3, 4).End().bytes());
  // Declared after `dir`, so it is destroyed first: the link goes before the folder under it.
  Drive drive('x', dir.path());
  if (!drive.mapped()) GTEST_SKIP() << "no Wine prefix to map a drive in";
  RunResult r = Quillan(dir.path(), "x:\\plots\\old\\draw");
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(Row(r, 4), "Translating X:\\PLOTS\\OLD\\DRAW.PLT to X:\\PLOTS\\OLD\\DRAW.GEM");
  // The plot draws without a move before it, so the line is expected to run from 0, 0 to 3, 4.
  EXPECT_EQ(dir.Read("plots/old/DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 3, 4), 3, 4));

  // Without this the second run could do nothing and the first run's output would still match.
  fs::remove(dir / "plots" / "old" / "DRAW.GEM");
  r = Quillan(dir.path(), "x:plots/old\\draw");  // from the current folder of the drive, either slash
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  // Letters are upper-cased, but each slash stays as it was typed.
  EXPECT_EQ(Row(r, 4), "Translating X:PLOTS/OLD\\DRAW.PLT to X:PLOTS/OLD\\DRAW.GEM");
  EXPECT_EQ(dir.Read("plots/old/DRAW.GEM"), CompleteMetafile(Polyline(0, 0, 3, 4), 3, 4));
}

TEST(WindowsPrograms, APathThroughAMissingFolderIsNotFound) {
  TempDir dir;
  RunResult r = Quillan(dir.path(), "nowhere\\draw");
  // A file not found still ends with 0, so only the message on the screen tells this run from a
  // good one.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Row(r, 4), "Error: Can't Find NOWHERE\\DRAW.PLT");
}

TEST(WindowsPrograms, ThePenWidthFileInTheRootOfTheCurrentDrive) {
  // The run's current folder lies below the root of drive Y:, so
  // \\QUILLAN.PEN is the one in that root.
  TempDir dir;
  fs::create_directory(dir / "work");
  // The work folder has no pen file yet, so a width of 9 can only come from the root.
  dir.Write("QUILLAN.PEN", "9\r\n");
  dir.Write("work/DRAW.PLT", Plot().Pen(1).End().bytes());
  Drive drive('y', dir.path());
  if (!drive.mapped()) GTEST_SKIP() << "no Wine prefix to map a drive in";
  RunResult r = Quillan(dir / "work", "draw");
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  // The plot picks a pen and draws nothing: the width is the only record expected between the
  // metafile's start and end.
  EXPECT_EQ(dir.Read("work/DRAW.GEM"), CompleteMetafile(LineWidth(9), 0, 0));

  // The root's 9 stays in place, so a 7 in the output shows which file wins.
  dir.Write("work/QUILLAN.PEN", "7\r\n");
  fs::remove(dir / "work" / "DRAW.GEM");
  r = Quillan(dir / "work", "draw");
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(dir.Read("work/DRAW.GEM"), CompleteMetafile(LineWidth(7), 0, 0)) << "the current folder's comes first";
}

TEST(WindowsPrograms, QuestionMarkOptionsPrintTheUsage) {
  TempDir dir;
  for (const char* option : {"/?", "-?"}) {
    RunResult r = RunWithoutTerminal(kQuillan, {option}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << option;
    EXPECT_EQ(r.standard_output, RunWithoutTerminal(kQuillan, {"--help"}, dir.path()).standard_output) << option;
    EXPECT_NE(r.standard_output.find("quillan /?"), std::string::npos) << "names this page's option";
    EXPECT_EQ(r.standard_output.find("man "), std::string::npos) << "no manual pages on Windows";
    EXPECT_NE(r.standard_output.find("in the console"), std::string::npos);
  }
}

// Text on the standard streams ends its lines as Windows text does.
TEST(WindowsPrograms, StandardStreamsEndLinesWithCrLf) {
  auto only_crlf = [](const std::string& text) {
    // Each line feed must follow a carriage return: "a\r\n" passes, "a\n" fails at index 1. A
    // carriage return alone is not looked for.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    // Empty text fails, or a run that printed nothing would pass.
    return !text.empty();
  };
  TempDir dir;
  RunResult help = RunWithoutTerminal(kQuillan, {"--help"}, dir.path());
  EXPECT_TRUE(only_crlf(help.standard_output));
  EXPECT_EQ(RunWithoutTerminal(kMervane, {"--version"}, dir.path()).standard_output,
            "mervane " + std::string(package::kVersion) + "\r\n");
  // The folder holds no DRAW.PLT, so this run's screen, read from standard error, ends in an error
  // message.
  RunResult screen = Quillan(dir.path(), "draw");
  EXPECT_TRUE(only_crlf(screen.standard_error)) << screen.standard_error;
  EXPECT_EQ(Row(screen, 4), "Error: Can't Find DRAW.PLT");
}

}  // namespace
}  // namespace testing_support
