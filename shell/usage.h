// The page of usage both programs print for --help: the parts they share.
#pragma once

#include <charconv>
#include <span>
#include <string_view>

#include "platform/host.h"
#include "shell/outcomes.h"

namespace shell {

inline constexpr std::string_view kNameUsage =
    "NAME is the file name without its extension, and may carry folders. Its\n"
    "first 32 characters count, and the letters a to z are upper-cased; the\n"
    "input is found whatever the case of its name.\n"
    "\n";

inline constexpr std::string_view kBatchUsage =
    "--batch converts many files in one process. Each path of the list (the\n"
    "PATHs given, else standard input or --list FILE, one a line or\n"
    "NUL-separated with -0; -- before a path that begins with -) is converted\n"
    "as \"cd FOLDER && PROGRAM NAME </dev/null 2>/dev/null\" would convert it,\n"
    "NAME being the path's last part without its extension; --replace answers\n"
    "the question Y instead, as \"printf y |\" would. --joblog FILE gets a\n"
    "line for each file in GNU parallel's joblog format (+FILE appends, so\n"
    "that batches running together can share one), and a #begun line before\n"
    "it; a line's comment says when an output was kept or a file not\n"
    "converted. --resume passes over the files the joblog lists as done,\n"
    "failed or kept, and converts again, replacing, a file whose run a\n"
    "signal, a break or a kill stopped; --resume-failed converts again,\n"
    "replacing, the files whose latest line is a failure too. --failures\n"
    "lists those. A termination signal stops the batch once the file being\n"
    "converted is settled. The batch's status is 0 when every file was\n"
    "converted or kept, 1 when one failed or was not converted (a summary on\n"
    "standard error names them), 2 when the list or the joblog fails, 255\n"
    "after a break.\n";

// The paragraph on the overwrite answer and the screen, in the platform's
// words, wrapped to the page's width.
template <typename Text>
void AppendScreenUsage(const platform::host::UsageWords& words, Text& text) {
  const std::string_view parts[] = {
      "An existing output is replaced only when the question \"Overwrite (Y/N)?\" is answered Y or y: a key from ",
      words.screen, " when standard input is ", words.screen,
      ", else the first byte of standard input (none is no). The screen is drawn ", words.drawn_on, " ",
      words.screen, " when standard error is ", words.screen,
      ", else written to standard error when the program ends."};
  constexpr std::size_t kWidth = 72;
  std::size_t column = 0;
  char word[64];
  std::size_t word_size = 0;
  auto put_word = [&] {
    if (word_size == 0) return;
    if (column > 0 && column + 1 + word_size > kWidth) {
      text.Append("\n");
      column = 0;
    } else if (column > 0) {
      text.Append(" ");
      ++column;
    }
    text.Append(std::string_view(word, word_size));
    column += word_size;
    word_size = 0;
  };
  for (std::string_view part : parts)
    for (char c : part) {
      if (c == ' ') put_word();
      else if (word_size < sizeof word) word[word_size++] = c;
    }
  put_word();
  text.Append("\n");
}

// The exit statuses as a table, from the outcomes: the shared ones with the
// program's own before the disk conditions. A row is the code, the message
// and its meaning; a meaning that does not fit beside its message goes on
// the next line, under the meanings of the other rows.
template <typename Text>
void AppendExitStatusUsage(std::span<const Outcome> own, Text& text) {
  constexpr std::string_view kBlanks = "                                ";
  constexpr std::size_t kMessageColumn = 7, kMeaningColumn = 31, kWidth = 80;
  auto row = [&](const Outcome& o) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, o.code).ptr;
    auto code = std::string_view(digits, static_cast<std::size_t>(end - digits));
    text.Append("  ").Append(code).Append(kBlanks.substr(0, kMessageColumn - 2 - code.size())).Append(o.message);
    if (!o.meaning.empty()) {
      std::size_t at = kMessageColumn + o.message.size();
      if (at + 2 <= kMeaningColumn && kMeaningColumn + o.meaning.size() <= kWidth) {
        text.Append(kBlanks.substr(0, kMeaningColumn - at));
      } else {
        text.Append("\n").Append(kBlanks.substr(0, kMeaningColumn));
      }
      text.Append(o.meaning);
    }
    text.Append("\n");
  };
  text.Append("Exit status:\n");
  bool own_written = false;
  for (const Outcome& o : kSharedOutcomes) {
    if (!own_written && o.code >= kFirstDiskCondition) {
      for (const Outcome& mine : own) row(mine);
      own_written = true;
    }
    row(o);
  }
}

}  // namespace shell
