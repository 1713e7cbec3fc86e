/*
 * Writes the index's page and the data its script works on. Names and joblog texts pass through
 * Shown, which mends the bytes, with Html or Js adding the escapes of the place they go to, while
 * links pass through Href. CardHtml and CardData give the same card in two forms, as markup for
 * the first page and as an array for the script, so a change to one usually needs the other.
 * WritePage puts the tally, the controls, the first cards and the scripts into one stream and
 * reports failure only at its end.
 */
#include "view/index_html.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/utf8.h"
#include "view/drawing_cache.h"
#include "view/index_page_js.h"  // generated from view/index_page.js
#include "view/names.h"
#include "view/tree_walk.h"

namespace view::index {
namespace {

using platform::paths::NameOf;
using platform::paths::Normal;

// A name or a joblog's text as a page shows it: a byte that starts no
// UTF-8 character, a NUL or another control byte shown as U+FFFD; each
// character `escape` does not write itself is kept as it is.
template <typename Escape>
std::string Shown(const std::string& s, Escape escape) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const std::size_t length = platform::Utf8SequenceLength(std::string_view(s).substr(i));
    // Tabs and line breaks are control bytes as well, so a shown text is always a single line; Js
    // relies on this, as a raw line break would end its string literal early.
    if (length == 0 || (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))) {
      out += kReplacement;
      // Just one byte is passed over, so a valid character right after a bad byte is still read
      // from its start.
      ++i;
      continue;
    }
    // The escape sees single-byte characters only; it returns true when it has written the
    // character itself, and false leaves the copying to this line.
    if (length > 1 || !escape(c, out)) out.append(s, i, length);
    i += length;
  }
  return out;
}

// Text for the page, markup escaped.
std::string Html(const std::string& s) {
  // A single quote is left as it is, so attributes filled from this must be in double quotes.
  return Shown(s, [](char c, std::string& out) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else return false;
    return true;
  });
}

// A path in the page's folder as a link: each part escaped for a URL.
std::string Href(const std::string& relative) {
  // Works on bytes, not characters: "a b%.gem" becomes "a%20b%25.gem", and a two-byte letter
  // becomes two escapes. A colon is escaped too, so a name cannot be taken for a URL scheme. What
  // comes out has no quote or markup in it and goes into attributes without Html.
  std::string out;
  for (char ch : relative) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '-' || c == '_')
      out += static_cast<char>(c);
    else {
      // A percent sign, two digits and the closing NUL; the unsigned byte keeps it to two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string CardHtml(const Entry& entry) {
  std::string html = "<div class=\"file" + std::string(Failed(entry) ? " failed" : "") + "\" data-status=\"" +
                     Html(StatusKey(entry)) + "\">";
  if (!entry.thumbnail.empty()) {
    // The thumbnail opens the drawing, where there is one.
    if (!entry.full.empty()) html += "<a href=\"" + Href(entry.full) + "\">";
    html += "<img loading=\"lazy\" alt=\"" + Html(entry.relative) + "\" src=\"" + Href(entry.thumbnail) + "\">";
    if (!entry.full.empty()) html += "</a>";
  }
  html += "<div class=\"path\">" + Html(entry.relative) + "</div>";
  for (const auto& [bold, text] : CardLines(entry))
    html += std::string(bold ? "<div class=\"status\">" : "<div>") + Html(text) + "</div>";
  return html + "</div>\n";
}

// A text as a string of the page's scripts: what Html would show, quoted.
std::string Js(const std::string& s) {
  // The less-than sign is written as an escape so that a name containing a closing script tag
  // cannot end a script element around the string.
  return "\"" + Shown(s, [](char c, std::string& out) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '<') out += "\\u003c";
    else return false;
    return true;
  }) + "\"";
}


}  // namespace

std::string CardData(const Entry& entry) {
  // The fields have no names, only their order: group, failed, thumbnail, drawing, path, lines, as
  // in ["status 0",0,"t.png","f.svg","a/b.gem",[[0,"12 bytes"]]]. The drawing is left empty
  // without a thumbnail, just as CardHtml makes no link then.
  std::string data = "[" + Js(StatusKey(entry)) + "," + (Failed(entry) ? "1" : "0") + "," +
                     Js(entry.thumbnail.empty() ? std::string() : Href(entry.thumbnail)) + "," +
                     Js(entry.full.empty() || entry.thumbnail.empty() ? std::string() : Href(entry.full)) + "," +
                     Js(entry.relative) + ",[";
  bool first = true;
  for (const auto& [bold, text] : CardLines(entry)) {
    data += std::string(first ? "" : ",") + "[" + (bold ? "1," : "0,") + Js(text) + "]";
    first = false;
  }
  return data + "]]";
}

std::string WritePage(const std::string& dir, const IndexResult& result, const PageContent& content) {
  platform::OutputFileStream html;
  // The code is kept and looked at only after the whole page has been streamed.
  const int html_created = html.CreateReplacing(Join(dir, std::string(kPageName)));
  html << R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>qmview: )" << Html(NameOf(Normal(dir))) << R"(</title>
<style>
body { font-family: sans-serif; margin: 1em; }
#grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 12px; }
.file { border: 1px solid #ccc; padding: 6px; font-size: 12px; word-break: break-all; }
.file.failed { border-color: #c00; background: #fee; }
.file img { width: 160px; height: 160px; object-fit: contain; background: white; border: 1px solid #eee; display: block; }
.status { font-weight: bold; }
#summary a { margin-right: 1em; }
#controls { margin: 0.5em 0; }
</style>
<script>var qmAll = []; function qmCards(cards) { for (var i = 0; i < cards.length; i++) qmAll.push(cards[i]); }</script>
</head><body>
<h1>)" << Html(NameOf(Normal(dir))) << "</h1>\n<p>" << result.files << " files, " << result.failures
       << " failed.</p>\n<p id=\"summary\">";
  for (const auto& [key, count] : content.by_status)
    html << "<a href=\"#\" data-status=\"" << Html(key) << "\">" << Html(key) << ": " << count << "</a>";
  html << R"(</p>
<p id="controls"><label>Show <select id="filter"><option value="all">every status</option><option value="failed">failures only</option>
)";
  // The values share the list with the fixed "all" and "failed", so no StatusKey may ever be one
  // of those words.
  for (const auto& [key, count] : content.by_status)
    html << "<option value=\"" << Html(key) << "\">" << Html(key) << " only</option>";
  // Rounded up: 401 files at 200 a page give 600 / 200 = 3 pages, and no files still give page 1
  // of 1.
  html << R"(</select></label>
<label>Find <input id="search" type="search" placeholder="a name or a folder"></label>
<button id="previous">&lt;</button> <span id="pages">page 1 of )"
       << std::max<long long>(1, (result.files + static_cast<long long>(kCardsAPage) - 1) / static_cast<long long>(kCardsAPage))
       << R"(</span> <button id="next">&gt;</button></p>
<div id="grid">
)";
  // The first page as cards, so that it shows before any script has run.
  std::size_t shown = 0;
  // Failures come first and the others fill what is left: 150 failures leave room for 50.
  for (const std::vector<Entry>* first : {&content.first_failed, &content.first_fine})
    for (const Entry& entry : *first)
      if (shown++ < kCardsAPage) html << CardHtml(entry);
  html << "</div>\n";
  // Deferred scripts run in this order once the page is parsed, so the inline script below starts
  // before them.
  for (const std::string& part : content.parts) html << "<script defer src=\"" << Href(part) << "\"></script>\n";
  html << "<script>\nvar qmPageSize = " << kCardsAPage << ";\n" << kPageScript << "</script>\n</body></html>\n";
  // Checked before Commit, so that a page never created is reported with its own reason.
  if (html_created != 0) return "index.html could not be written: " + Reason(html_created);
  if (int code = html.Commit()) return "index.html could not be written: " + Reason(code);
  return std::string();
}

}  // namespace view::index
