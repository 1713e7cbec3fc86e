/*
 * Reads and writes the lines of a joblog and works out from them what became of each file.
 * ReadBoundedLine takes a line from a stream, ParseRecord sorts it into a kind of record and has
 * ParseJoblogLine split its columns, and ParseJobCommand finds the program, the file name and the
 * note in the command by way of ShellWords. Fold then takes the records of one file, oldest first,
 * into a FileOutcome, from which the two Resume functions answer. ShellQuoted and FormatJoblogLine
 * go the other way, and must keep to what the readers accept.
 */
#include "formats/joblog.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "formats/exit_codes.h"

namespace formats::joblog {
namespace {

constexpr std::size_t kColumns = 9;
// Columns count from 0. The command has to be the last, since it takes whatever follows the eighth
// tab.
constexpr std::size_t kHostColumn = 1, kExitvalColumn = 6, kSignalColumn = 7, kCommandColumn = 8;

// The whole text must be the number: from_chars skips no blanks and takes no plus sign, so " 5"
// and "+5" fail. A number out of range is still stored in value before false comes back.
bool Integer(std::string_view text, int low, int high, int& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

// False means that not one character was left. A last line without its newline still returns true,
// with eofbit already set, so a loop must go by the result and not by the stream's state. An
// overlong line is read to its end but kept only up to kMaxJoblogLine, so the next call starts on
// the next line.
bool ReadBoundedLine(std::istream& in, std::string& line, bool& cut) {
  line.clear();
  cut = false;
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  for (;;) {
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxJoblogLine) line.push_back(static_cast<char>(c));
    else cut = true;
  }
}

bool ParseJoblogLine(std::string_view text, JoblogLine& line, std::string& error) {
  if (text.find('\0') != std::string_view::npos) {
    error = "it holds NUL bytes";
    return false;
  }
  std::array<std::string_view, kColumns> columns{};
  std::size_t count = 0, at = 0;
  // The command is the rest of the line, tabs and all.
  while (count + 1 < kColumns) {
    std::size_t tab = text.find('\t', at);
    if (tab == std::string_view::npos) break;
    columns[count++] = text.substr(at, tab - at);
    at = tab + 1;
  }
  // The piece after the last tab is a column too, hence the added one: a line with 5 tabs leaves
  // count at 5 and is reported as having 6.
  if (count + 1 < kColumns) {
    error = "it has " + std::to_string(count + 1) + " of the joblog's 9 columns";
    return false;
  }
  columns[count] = text.substr(at);
  if (!Integer(columns[kExitvalColumn], -1, 255, line.exit_value)) {
    error = "its Exitval is not a number from -1 to 255";
    return false;
  }
  if (!Integer(columns[kSignalColumn], 0, 255, line.signal)) {
    error = "its Signal is not a number from 0 to 255";
    return false;
  }
  line.host = std::string(columns[kHostColumn]);
  line.command = std::string(columns[kCommandColumn]);
  return true;
}

Record ParseRecord(std::string_view text, bool whole) {
  Record record;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return record;
  const std::string_view cut_mark = kCutMark.substr(0, kCutMark.size() - 1);
  // This comes before the columns are looked at, because a line cut within its command still has
  // all nine and would pass for a whole job.
  if (!whole || (text.size() >= cut_mark.size() && text.substr(text.size() - cut_mark.size()) == cut_mark)) {
    record.kind = RecordKind::Broken;
    record.error = "it was cut short";
    return record;
  }
  if (text.rfind("Seq\t", 0) == 0) {
    record.kind = RecordKind::Header;
    return record;
  }
  const bool begun = text.rfind(kBegunMark, 0) == 0;
  if (begun) text.remove_prefix(kBegunMark.size());
  record.kind = ParseJoblogLine(text, record.line, record.error) ? begun ? RecordKind::Begun : RecordKind::Job
                                                                 : RecordKind::Broken;
  return record;
}

// Splits without expanding anything: variables stay as written, and "&&" or ";" are ordinary
// characters. The comment is set only if one is found, so the caller's string should start out
// empty.
std::vector<std::string> ShellWords(std::string_view s, std::string* comment) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that '' still gives a word, an empty one.
  bool in_word = false;
  auto end_word = [&] {
    if (in_word) words.push_back(word);
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      end_word();
    } else if (c == '#' && !in_word) {
      if (comment != nullptr) {
        std::size_t from = s.find_first_not_of(" \t", i + 1);
        *comment = from == std::string_view::npos ? std::string() : std::string(s.substr(from));
      }
      break;
    } else if (c == '\\') {
      in_word = true;
      if (i + 1 < s.size()) {
        if (s[i + 1] != '\n') word += s[i + 1];  // a backslash and a newline join lines
        ++i;
      }
    } else if (c == '\'') {
      in_word = true;
      std::size_t close = s.find('\'', i + 1);
      // An unclosed quote runs to the end of the text and is no error.
      if (close == std::string_view::npos) close = s.size();
      word.append(s.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '\'') {
      in_word = true;
      for (i += 2; i < s.size() && s[i] != '\''; ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
          word += s[i];
          continue;
        }
        char e = s[++i];
        switch (e) {
          case 'n': word += '\n'; break;
          case 't': word += '\t'; break;
          case 'r': word += '\r'; break;
          case 'a': word += '\a'; break;
          case 'b': word += '\b'; break;
          case 'e': case 'E': word += '\x1B'; break;
          case 'f': word += '\f'; break;
          case 'v': word += '\v'; break;
          case 'x': {
            int value = 0, digits = 0;
            while (digits < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
              char h = s[++i];
              // Setting bit 0x20 makes a letter lower case, so \x4B and \x4b both give 4 * 16 + 11
              // = 75.
              value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
              ++digits;
            }
            word += static_cast<char>(value);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              int value = e - '0', digits = 1;
              while (digits < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7')
                value = value * 8 + (s[++i] - '0'), ++digits;
              // Three octal digits can pass a byte, and the cast keeps the low eight bits: \101
              // gives 65, \777 gives 511 and so 255.
              word += static_cast<char>(value);
            } else {
              word += e;  // \\ \' \" and any other
            }
        }
      }
    } else if (c == '"') {
      in_word = true;
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        // Within double quotes a backslash escapes only these five characters; before any other it
        // stays in the word.
        if (s[i] == '\\' && i + 1 < s.size() &&
            (s[i + 1] == '$' || s[i + 1] == '`' || s[i + 1] == '"' || s[i + 1] == '\\' || s[i + 1] == '\n')) {
          if (s[i + 1] != '\n') word += s[i + 1];
          ++i;
        } else {
          word += s[i];
        }
      }
    } else {
      in_word = true;
      word += c;
    }
  }
  end_word();
  return words;
}

// Picks the plainest form that ShellWords reads back as the same word: bare, in single quotes, or
// as $'...' when there are control characters. The last keeps a newline or tab in a name from
// breaking the joblog's lines and columns.
std::string ShellQuoted(std::string_view word) {
  auto plain = [](unsigned char c) {
    return std::isalnum(c) || std::string_view("_./:@%+,=-").find(static_cast<char>(c)) != std::string_view::npos;
  };
  bool special = word.empty(), control = false;
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    if (!plain(c)) special = true;
    if (c < 0x20 || c == 0x7F) control = true;
  }
  if (!special) return std::string(word);
  std::string quoted;
  if (!control) {
    quoted = "'";
    // A single quote cannot stand inside single quotes, so they are closed, an escaped one is put
    // in, and they open again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  quoted = "$'";
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      // Both digits are always written, so a hex digit that follows is not taken into the escape:
      // a newline and then "a" gives \x0aa.
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "'";
}

std::string FormatJoblogLine(long long seq, double start, double runtime, int exit_value, int signal,
                             std::string_view command) {
  char numbers[128];
  int n = std::snprintf(numbers, sizeof numbers, "%lld\t:\t%.3f\t%10.3f\t0\t0\t%d\t%d\t", seq, start, runtime,
                        exit_value, signal);
  std::string line(numbers, n > 0 ? static_cast<std::size_t>(n) : 0);
  // The command goes in as it is. It may hold tabs, being the last column, but a newline would end
  // the record early.
  line.append(command);
  line += '\n';
  return line;
}

bool ParseJobCommand(std::string_view command, std::vector<std::string_view> programs, JobCommand& job) {
  std::string note;
  std::vector<std::string> w = ShellWords(command, &note);
  // Stops before the last word, as the name is the word after the program. In "cd DIR && PROGRAM
  // FILE" the match is at word 3 and the name is word 4; w[1] exists whenever the loop runs.
  // Without a match job is left untouched.
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    std::string_view word = w[i];
    // The program word as a shell command names it, on either host (formats
    // sits below platform and cannot ask the host's separators).
    std::size_t slash = word.find_last_of("/\\");
    std::string_view program = slash == std::string_view::npos ? word : word.substr(slash + 1);
    for (std::string_view known : programs)
      if (program == known) {
        job.program = std::string(known);
        job.name = w[i + 1];
        job.folder = w[0] == "cd" ? w[1] : std::string();
        job.note = note;
        return true;
      }
  }
  return false;
}

// Order matters, as each record builds on the last. A job that exits with 1 gives Failed and one
// try; a begun record saves that in before and sets Unfinished; a kept job then brings Failed
// back, still with one try.
void Fold(FileOutcome& file, RecordKind kind, const JoblogLine& line, std::string_view note) {
  if (kind != RecordKind::Job && kind != RecordKind::Begun) return;
  const bool kept = kind == RecordKind::Job && note.rfind(kKeptNote, 0) == 0;
  if (kind == RecordKind::Job && !kept) ++file.tries;  // a kept output was no try
  // (A begun record after one never settled saves that: an output kept
  // after a kill is the killed run's part.)
  if (kind == RecordKind::Begun) file.before = file;
  // A kept output was no conversion: what was known of the file before
  // this run began stands.
  if (kept && file.outcome == Outcome::Unfinished) static_cast<Settled&>(file) = file.before;
  // Kept is recorded only for a file of which nothing else is known.
  if (kept && file.known && file.outcome != Outcome::Kept) return;
  file.known = true;
  file.exit_value = line.exit_value;
  file.signal = line.signal;
  file.host = line.host;
  file.reason.clear();
  if (kind == RecordKind::Begun) {
    file.outcome = Outcome::Unfinished;
  } else if (kept) {
    file.outcome = Outcome::Kept;
  } else if (note.rfind(kNotConvertedNote, 0) == 0) {
    // The note is looked at before the status, so it decides whatever the exit value is. A note
    // that goes on with ": disk full" leaves "disk full" as the reason.
    file.outcome = Outcome::NotConverted;
    std::string_view reason = note.substr(kNotConvertedNote.size());
    if (!reason.empty() && reason[0] == ':') reason.remove_prefix(1);
    while (!reason.empty() && reason[0] == ' ') reason.remove_prefix(1);
    file.reason = std::string(reason);
  } else if (line.signal != 0 || line.exit_value == exit_code::kUserBreak || line.exit_value < 0) {
    // Tested before the plain statuses, or a break's 255 would count as Failed and be converted
    // again only when failed_too is set.
    file.outcome = Outcome::Stopped;
  } else {
    file.outcome = line.exit_value == 0 ? Outcome::Done : Outcome::Failed;
  }
}

bool ResumeConverts(Outcome outcome, bool failed_too) {
  switch (outcome) {
    case Outcome::Done:
    case Outcome::Kept:
      return false;
    case Outcome::Failed:
      return failed_too;
    case Outcome::Stopped:
    case Outcome::Unfinished:
    case Outcome::NotConverted:
      return true;
  }
  return true;
}

// A stopped or cut file's output is that run's own part, and a failed one's
// is what its failure left.
bool ResumeReplaces(Outcome outcome) {
  // NotConverted is missing here although ResumeConverts accepts it: such a file is converted, but
  // an output already there is not to be replaced.
  return outcome == Outcome::Failed || outcome == Outcome::Stopped || outcome == Outcome::Unfinished;
}

std::string SignalName(int signal) {
  // The index is the signal's number, so the order is fixed: 9 gives SIGKILL. Zero, negatives and
  // numbers from 16 up come out as "signal 24" and the like.
  static constexpr std::array<const char*, 16> kNames{"",        "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGTRAP",
                                                     "SIGABRT", "SIGBUS",  "SIGFPE",  "SIGKILL", "SIGUSR1", "SIGSEGV",
                                                     "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM"};
  if (signal > 0 && static_cast<std::size_t>(signal) < kNames.size()) return kNames[static_cast<std::size_t>(signal)];
  return "signal " + std::to_string(signal);
}

}  // namespace formats::joblog
