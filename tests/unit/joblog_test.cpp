// qmview's reading of GNU parallel's joblog: the shell's quoting of a
// command undone, a line's columns and numbers checked.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/joblog.h"

namespace testing_support {
namespace {

using Words = std::vector<std::string>;

// Each result is compared as a whole list, so the number and order of the words matter as much as
// their text. An empty pair of quotes still makes a word, a run of blanks makes none, and a quote
// left open takes the rest of the command as its word.
TEST(ShellWords, UndoTheQuotingParallelWrites) {
  struct Case {
    const char* command;
    Words words;
  };
  // The C++ literals hide a layer of escaping. The third case is 'IT'\''S' to the shell: a quoted
  // piece, an escaped quote and another quoted piece, which join into the one word IT'S. In the
  // $'...' case \x41 and \101 both give A, in hex and in octal, and \' is a quote that does not
  // end the string.
  for (const Case& c : std::vector<Case>{
           {"cd archive/old && quillan DRAW", {"cd", "archive/old", "&&", "quillan", "DRAW"}},
           {"cd 'archive/old plots' && quillan 'a & b'", {"cd", "archive/old plots", "&&", "quillan", "a & b"}},
           {"quillan 'IT'\\''S'", {"quillan", "IT'S"}},
           {"quillan IT\\'S\\ NEW", {"quillan", "IT'S NEW"}},
           {"quillan \"say \\\"hi\\\" \\$5\"", {"quillan", "say \"hi\" $5"}},
           {"quillan $'line\\none\\t\\x41\\101\\''", {"quillan", "line\none\tAA'"}},
           {"cd '图纸' && mervane 'Ä'", {"cd", "图纸", "&&", "mervane", "Ä"}},
           {"  quillan   a  ", {"quillan", "a"}},
           {"quillan ''", {"quillan", ""}},
           {"quillan 'unclosed", {"quillan", "unclosed"}},
       })
    EXPECT_EQ(formats::joblog::ShellWords(c.command), c.words) << c.command;
}

TEST(JoblogLine, ColumnsAndNumbersAreChecked) {
  struct Case {
    const char* line;
    bool ok;
    int exit_value, signal;
    const char* command;  // or the error's start
  };
  for (const Case& c : std::vector<Case>{
           {"1\t:\t1.0\t0.1\t0\t0\t0\t0\tquillan A", true, 0, 0, "quillan A"},
           {"2\t:\t1.0\t0.1\t0\t0\t100\t0\tquillan B", true, 100, 0, "quillan B"},
           {"3\t:\t1.0\t0.1\t0\t0\t0\t9\tquillan C", true, 0, 9, "quillan C"},
           {"4\t:\t1.0\t0.1\t0\t0\t-1\t15\tquillan D", true, -1, 15, "quillan D"},
           {"5\t:\t1.0\t0.1\t0\t0\t0\t0\tquillan 'a\tb'", true, 0, 0, "quillan 'a\tb'"},
           {"6\t:\t1.0\t0.1\t0\t0\t7x\t0\tquillan E", false, 0, 0, "its Exitval"},
           {"7\t:\t1.0\t0.1\t0\t0\t\t0\tquillan F", false, 0, 0, "its Exitval"},
           {"8\t:\t1.0\t0.1\t0\t0\t99999999999\t0\tquillan G", false, 0, 0, "its Exitval"},
           {"9\t:\t1.0\t0.1\t0\t0\t0\tx\tquillan H", false, 0, 0, "its Signal"},
           {"10\t:\t1.0\tquillan I", false, 0, 0, "it has 4 of"},
       }) {
    formats::joblog::JoblogLine line;
    std::string error;
    bool ok = formats::joblog::ParseJoblogLine(c.line, line, error);
    EXPECT_EQ(ok, c.ok) << c.line;
    if (ok) {
      EXPECT_EQ(line.exit_value, c.exit_value) << c.line;
      EXPECT_EQ(line.signal, c.signal) << c.line;
      EXPECT_EQ(line.command, c.command) << c.line;
    } else {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // check.
      EXPECT_EQ(error.rfind(c.command, 0), 0u) << c.line << ": " << error;
    }
  }
  formats::joblog::JoblogLine line;
  std::string error;
  // The length is given because the text holds a NUL: 16 characters up to the last tab, 8 for
  // "quillan ", the NUL and the A make 26. Built from the literal alone, the string would end
  // before the NUL.
  EXPECT_FALSE(formats::joblog::ParseJoblogLine(std::string("1\t:\t1\t0\t0\t0\t0\t0\tquillan \0A", 26), line, error));
  EXPECT_EQ(error, "it holds NUL bytes");
}

TEST(JoblogLine, AnOverlongLineIsCutAndTheNextOneRead) {
  std::string text = std::string(formats::joblog::kMaxJoblogLine + 10, 'x') + "\nnext\nlast";
  std::istringstream in(text);
  std::string line;
  bool cut = false;
  ASSERT_TRUE(formats::joblog::ReadBoundedLine(in, line, cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(line.size(), formats::joblog::kMaxJoblogLine);
  // The ten surplus characters must have been thrown away with their newline, or this call would
  // return them in place of "next".
  ASSERT_TRUE(formats::joblog::ReadBoundedLine(in, line, cut));
  // The flag is still true from the first call, so this shows that a read also clears it.
  EXPECT_FALSE(cut);
  EXPECT_EQ(line, "next");
  // The last line has no newline and still counts as a line; only the call after it reports the
  // end.
  ASSERT_TRUE(formats::joblog::ReadBoundedLine(in, line, cut));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(formats::joblog::ReadBoundedLine(in, line, cut));
}

}  // namespace
}  // namespace testing_support
