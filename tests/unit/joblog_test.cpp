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

// Each row is one form of quoting, and the expected words are what a shell would pass on. The
// operator && comes back as a word like any other, '' still gives an empty word, and a quote left
// open runs to the end of the text instead of failing.
TEST(ShellWords, UndoTheQuotingParallelWrites) {
  struct Case {
    const char* command;
    Words words;
  };
  // A word ends at an unquoted blank, not at a closing quote. So 'IT'\''S' is three pieces, a
  // quoted IT, an escaped quote and a quoted S, that join into IT'S. Inside $'...' both \x41 (hex)
  // and \101 (octal) give A, hence AA' at the end of that row.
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
    // For a row with ok false this is compared with the error, not with a parsed command.
    const char* command;  // or the error's start
  };
  // Only the first eight tabs part columns, so the tab inside job 5's quotes stays in its command.
  // Exitval must be a whole number that fits an int: 7x, an empty column and 99999999999 are each
  // refused. Job 10 has three tabs and so four columns, the count its error begins with.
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
      // rfind with position 0 can match only at the start, so this asks whether the error begins
      // with the expected text and leaves its remaining wording free.
      EXPECT_EQ(error.rfind(c.command, 0), 0u) << c.line << ": " << error;
    }
  }
  formats::joblog::JoblogLine line;
  std::string error;
  // The length is given because a string made from the bare literal would stop at the NUL. The 26
  // bytes are 16 for eight one-character columns with their tabs, 8 for "quillan " and 2 for the
  // NUL and the A.
  EXPECT_FALSE(formats::joblog::ParseJoblogLine(std::string("1\t:\t1\t0\t0\t0\t0\t0\tquillan \0A", 26), line, error));
  EXPECT_EQ(error, "it holds NUL bytes");
}

TEST(JoblogLine, AnOverlongLineIsCutAndTheNextOneRead) {
  // The first line is ten bytes over the limit, and the last has no newline, so both the cut and
  // the unfinished end are met in one stream.
  std::string text = std::string(formats::joblog::kMaxJoblogLine + 10, 'x') + "\nnext\nlast";
  std::istringstream in(text);
  std::string line;
  bool cut = false;
  ASSERT_TRUE(formats::joblog::ReadBoundedLine(in, line, cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(line.size(), formats::joblog::kMaxJoblogLine);
  // The ten bytes over the limit must have been consumed by the call before, or they would come
  // back here as a line of their own. The flag is still true from that call, so the reader has to
  // reset it.
  ASSERT_TRUE(formats::joblog::ReadBoundedLine(in, line, cut));
  EXPECT_FALSE(cut);
  EXPECT_EQ(line, "next");
  ASSERT_TRUE(formats::joblog::ReadBoundedLine(in, line, cut));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(formats::joblog::ReadBoundedLine(in, line, cut));
}

// A batch's records: what each line of a joblog is, as every reader takes it.
TEST(JoblogRecord, BegunCutAndBrokenLinesAreTold) {
  using formats::joblog::RecordKind;
  struct Case {
    std::string text;
    // False stands for a line whose end has not been written yet.
    bool whole;
    RecordKind kind;
  };
  // Two Broken rows have all nine columns and would otherwise pass as jobs: one is not whole, the
  // other ends in the cut mark. A carriage return at the end changes no kind, so "\r" alone is
  // Blank. The #begun prefix is not enough by itself: the columns after it must parse too.
  for (const Case& c : std::vector<Case>{
           {"Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand", true, RecordKind::Header},
           {"1\t:\t1.0\t0.1\t0\t0\t0\t0\tcd /a && quillan A </dev/null 2>/dev/null", true, RecordKind::Job},
           {"#begun 1\t:\t1.0\t0.0\t0\t0\t-1\t0\tcd /a && quillan A", true, RecordKind::Begun},
           {"1\t:\t1.0\t0.1\t0\t0\t0\t0\tcd /a && quillan A\r", true, RecordKind::Job},
           {"", true, RecordKind::Blank},
           {"\r", true, RecordKind::Blank},
           {"1\t:\t1.0\t0.1\t0\t0\t0\t0\tcd /a && quillan A", false, RecordKind::Broken},
           {"1\t:\t1.0\t0.1\t0\t0\t0\t0\tcd /a && quil\t#cut", true, RecordKind::Broken},
           {"1\t:\t1.0\t0.\t#cut", true, RecordKind::Broken},
           {"#begun nonsense", true, RecordKind::Broken},
       }) {
    formats::joblog::Record record = formats::joblog::ParseRecord(c.text, c.whole);
    EXPECT_EQ(record.kind, c.kind) << c.text;
  }
  // What a writer ends a cut line with is what the reader passes over.
  std::string cut = "3\t:\t1.0\t0.1\t0\t0\t0\t0\tcd /a && quillan PAR";
  // The command before the mark is complete, so the mark alone makes this line Broken.
  cut += formats::joblog::kCutMark;
  cut.pop_back();  // the reader takes a line without its newline
  EXPECT_EQ(formats::joblog::ParseRecord(cut, true).kind, RecordKind::Broken);
}

TEST(ShellWords, ACommentEndsTheCommandAndIsKept) {
  std::string comment;
  // A redirection stays one word together with its target, and the comment is handed back without
  // its # and the blank after it.
  EXPECT_EQ(formats::joblog::ShellWords("cd /a && quillan K </dev/null 2>/dev/null # kept: K.GEM exists", &comment),
            (Words{"cd", "/a", "&&", "quillan", "K", "</dev/null", "2>/dev/null"}));
  EXPECT_EQ(comment, "kept: K.GEM exists");
  // Emptied here, so the check below shows that nothing was put in, not that ShellWords clears an
  // old comment.
  comment.clear();
  EXPECT_EQ(formats::joblog::ShellWords("quillan 'a # b' c#d", &comment), (Words{"quillan", "a # b", "c#d"}));
  EXPECT_EQ(comment, "") << "a # inside a word or quotes begins no comment";
  formats::joblog::JobCommand job;
  // The folder is taken from the cd and the name from the word after the listed program, both with
  // their quotes undone; the comment becomes the note.
  ASSERT_TRUE(formats::joblog::ParseJobCommand("cd '/x y' && quillan N # not converted: the input is missing",
                                               {"quillan"}, job));
  EXPECT_EQ(job.folder, "/x y");
  EXPECT_EQ(job.name, "N");
  EXPECT_EQ(job.note, "not converted: the input is missing");
}

// A file's records folded in the order they were written: the latest
// decides, but a kept output's line, which leaves what was known before
// its run began.
TEST(FileOutcome, TheLatestRecordDecidesButAKeptOutputChangesNothing) {
  using formats::joblog::Outcome;
  using formats::joblog::RecordKind;
  struct Step {
    RecordKind kind;
    int exit_value, signal;
    const char* note;
  };
  // The exit value alone does not settle an outcome: termed, kept and missing all have 0 like
  // done, and are told apart by the signal or the note. Of the nonzero ones, 100 is a failure but
  // 255 counts as stopped.
  const Step begun{RecordKind::Begun, -1, 0, ""}, done{RecordKind::Job, 0, 0, ""},
      failed{RecordKind::Job, 100, 0, ""}, kept{RecordKind::Job, 0, 0, "kept: A.GEM exists"},
      missing{RecordKind::Job, 0, 0, "not converted: the input is missing"},
      termed{RecordKind::Job, 0, 15, ""}, broke{RecordKind::Job, 255, 0, ""}, timed{RecordKind::Job, -1, 15, ""};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Outcome outcome;
    int exit_value;
  };
  // A kept line has to undo the begun line before it, not just be skipped. In "failed, then kept"
  // the second begun makes the file Unfinished with -1, and kept brings back Failed with 100.
  // Doing this twice must still end at 100, so what is restored has to survive the next begun.
  for (const Case& c : std::vector<Case>{
           {"converted", {begun, done}, Outcome::Done, 0},
           {"failed", {begun, failed}, Outcome::Failed, 100},
           {"killed mid-file", {begun}, Outcome::Unfinished, -1},
           {"killed, then kept", {begun, begun, kept}, Outcome::Unfinished, -1},
           {"failed, then kept", {begun, failed, begun, kept}, Outcome::Failed, 100},
           {"failed, kept, kept", {begun, failed, begun, kept, begun, kept}, Outcome::Failed, 100},
           {"kept with nothing before", {begun, kept}, Outcome::Kept, 0},
           {"failed, then converted", {begun, failed, begun, done}, Outcome::Done, 0},
           {"not converted", {missing}, Outcome::NotConverted, 0},
           {"stopped by a signal", {begun, termed}, Outcome::Stopped, 0},
           {"a break", {begun, broke}, Outcome::Stopped, 255},
           {"parallel's --timeout", {timed}, Outcome::Stopped, -1},
           {"a line of parallel's own, no begun", {failed}, Outcome::Failed, 100},
       }) {
    // Fold builds on what the file already holds, so each case needs a fresh one.
    formats::joblog::FileOutcome file;
    for (const Step& step : c.steps) {
      formats::joblog::JoblogLine line;
      line.host = ":";
      line.exit_value = step.exit_value;
      line.signal = step.signal;
      formats::joblog::Fold(file, step.kind, line, step.note);
    }
    EXPECT_EQ(file.outcome, c.outcome) << c.what;
    EXPECT_EQ(file.exit_value, c.exit_value) << c.what;
  }
  // Tries count conversions: a kept output's line is none.
  formats::joblog::FileOutcome tried;
  // Three runs are begun here: the first fails and counts, the second is kept and does not, the
  // third converts and counts, which makes two.
  for (const Step& step : {begun, failed, begun, kept, begun, done}) {
    formats::joblog::JoblogLine line;
    line.exit_value = step.exit_value;
    formats::joblog::Fold(tried, step.kind, line, step.note);
  }
  EXPECT_EQ(tried.tries, 2);
  formats::joblog::FileOutcome file;
  // The note makes this NotConverted although the line is a finished job, and the reason is the
  // note without its "not converted: " prefix.
  formats::joblog::Fold(file, RecordKind::Job, {}, "not converted: its folder /x is missing");
  EXPECT_EQ(file.reason, "its folder /x is missing");
}

TEST(FileOutcome, WhatAResumeConvertsAgainAndReplaces) {
  using formats::joblog::Outcome;
  struct Case {
    Outcome outcome;
    // The first two are the answers of ResumeConverts with its second argument false and true.
    bool resume, resume_failed, replaces;
  };
  // Failed is the one outcome that the second argument changes. NotConverted is converted again
  // either way but replaces nothing, so the two functions cannot be folded into one.
  for (const Case& c : std::vector<Case>{{Outcome::Done, false, false, false},
                                         {Outcome::Kept, false, false, false},
                                         {Outcome::Failed, false, true, true},
                                         {Outcome::Stopped, true, true, true},
                                         {Outcome::Unfinished, true, true, true},
                                         {Outcome::NotConverted, true, true, false}}) {
    EXPECT_EQ(formats::joblog::ResumeConverts(c.outcome, false), c.resume) << static_cast<int>(c.outcome);
    EXPECT_EQ(formats::joblog::ResumeConverts(c.outcome, true), c.resume_failed) << static_cast<int>(c.outcome);
    EXPECT_EQ(formats::joblog::ResumeReplaces(c.outcome), c.replaces) << static_cast<int>(c.outcome);
  }
}

}  // namespace
}  // namespace testing_support
