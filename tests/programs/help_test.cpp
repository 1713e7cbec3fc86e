// --help and --version: one text on standard output, exit status 0, no
// screen and no file; any other argument stays a name.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/version.h"
#include "tests/support/gem_format.h"
#include "tests/support/programs.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// The programs run with this directory as their working directory, so a file they created by a
// relative name would show up here.
bool Empty(const TempDir& dir) { return fs::is_empty(dir.path()); }

TEST(HelpAndVersion, PrintOnePageAndTouchNothing) {
  for (const auto& [program, name] : {std::pair{kQuillan, "quillan"}, std::pair{kMervane, "mervane"}}) {
    TempDir dir;
    RunResult help = RunWithoutTerminal(program, {"--help"}, dir.path());
    EXPECT_EQ(help.exit_status, 0) << name;
    EXPECT_EQ(help.standard_output.rfind(std::string("Usage: ") + name + " NAME" + kLineEnd, 0), 0u) << help.standard_output;
    EXPECT_NE(help.standard_output.find("Exit status:"), std::string::npos);
    EXPECT_NE(help.standard_output.find("  101  Disk Write Error"), std::string::npos);
    EXPECT_EQ(help.standard_error, "") << "no screen";
    EXPECT_TRUE(Empty(dir));

    RunResult version = RunWithoutTerminal(program, {"--version", "ignored"}, dir.path());
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.standard_output, std::string(name) + " " + std::string(package::kVersion) + kLineEnd)
        << "the package's version";
    EXPECT_EQ(version.standard_error, "");
  }
  TempDir dir;
  EXPECT_NE(RunWithoutTerminal(kQuillan, {"--help"}, dir.path()).standard_output.find("QUILLAN.PEN"),
            std::string::npos)
      << "quillan's page names the pen width file";
  std::string mervane_page = RunWithoutTerminal(kMervane, {"--help"}, dir.path()).standard_output;
  EXPECT_EQ(mervane_page.find("106"), std::string::npos) << "mervane reads no pen width file";
}

// The widths the page names for pens the pen width file does not give are
// the ones quillan writes without one (the tests' own list, which the pen
// file tests hold quillan's output to), in pen order.
TEST(HelpAndVersion, QuillansPageNamesTheDefaultPenWidths) {
  TempDir dir;
  const std::string page = RunWithoutTerminal(kQuillan, {"--help"}, dir.path()).standard_output;
  const std::string lead = "keep the widths ";
  const std::size_t start = page.find(lead);
  ASSERT_NE(start, std::string::npos) << page;
  const std::size_t end = page.find('.', start);
  ASSERT_NE(end, std::string::npos);
  std::string list = page.substr(start + lead.size(), end - start - lead.size());
  for (char& c : list) c = c == '\r' || c == '\n' ? ' ' : c;
  std::istringstream words(list);
  std::vector<int> named;
  for (std::string word; words >> word;) named.push_back(std::stoi(word));
  EXPECT_EQ(named, std::vector<int>(kDefaultPenWidths.begin(), kDefaultPenWidths.end())) << list;
}

// The options match only when spelled exactly: another case, a short form, a longer word or an
// attached value makes a name. The exit status is 0 either way, so the empty standard output and
// the message on row 4 tell the two apart.
TEST(HelpAndVersion, AnythingElseIsAName) {
  TempDir dir;
  for (const char* arg : {"--HELP", "-h", "--helpme", "--version=1"}) {
    RunResult r = RunWithoutTerminal(kQuillan, {arg}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << arg;
    EXPECT_EQ(r.standard_output, "") << arg;
    std::string upper = arg;
    // The expected name is upper-cased for ASCII letters only, so "--version=1" is reported as
    // "--VERSION=1.PLT".
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(Row(r, 4), "Error: Can't Find " + upper + ".PLT") << arg;
  }
}

}  // namespace
}  // namespace testing_support
