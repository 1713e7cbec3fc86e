#include "view/drawing_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "platform/folders.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "plot/quillan_names.h"
#include "view/convert.h"
#include "view/gem_interpreter.h"
#include "view/names.h"
#include "view/pcx_image.h"
#include "view/png_writer.h"
#include "view/svg_writer.h"
#include "view/thumbnail.h"
#include "view/tree_walk.h"

namespace view::index {
namespace {

// The cache's layout, from DIR.
const std::string kCache(kCacheName);
const std::string kThumbs = Join(kCache, "thumbs");  // thumbnails, and the notes beside them
const std::string kFull = Join(kCache, "full");      // the drawings the thumbnails open
const std::string kList = Join(kCache, "list");      // the page's data, in parts
const std::array<std::string, 3> kPageFolders{kThumbs, kFull, kList};
// The cards' lists as a run makes them, before its parts.
constexpr std::string_view kFailedList = "failed.cards";
constexpr std::string_view kFineList = "fine.cards";

// Writes one PNG of the picture, whole or not at all; the code of its
// failure, 0 for none.
int WritePicture(const std::string& name, const Picture& picture) {
  platform::OutputFileStream out;
  if (int code = out.CreateReplacing(name)) return code;
  PngFormat format;
  format.width = picture.width, format.height = picture.height;
  PngWriter png(out, format);
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) png.Row(picture.rgb.data() + row * static_cast<std::size_t>(y));
  png.Finish();
  return out.Commit();
}


constexpr std::size_t kCardsAPart = 10000;  // cards of a file of the page's data

// What changes a drawing without changing its file: qmview's way of
// drawing (raise it when that changes), and the options that choose.
std::string DrawingVersion() {
  return DrawnBy() + " drawing 2/" + std::to_string(static_cast<int>(TextCharset)) + "/" + std::to_string(MaxPixels);
}


// The name of a file's thumbnail, drawing and note: the same for as long
// as the file, its size, its time and the drawing's version are.
std::string DrawingId(const std::string& relative, std::uintmax_t size, std::int64_t modified) {
  // Each part ends in a byte that no part of UTF-8 text holds.
  const std::string parts = relative + '\xFF' + std::to_string(size) + '\xFF' + std::to_string(modified) + '\xFF' +
                            DrawingVersion() + '\xFF';
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(NameHash(parts)));
  return hex;
}

// The note written beside a thumbnail once its file is drawn whole: what
// was drawn and what the card says of it.
struct KeptDrawing {
  bool thumbnail = false, full = false;
  std::string problem, note;
};

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

bool ReadKeptDrawing(const std::string& name, KeptDrawing& kept) {
  platform::InputFileStream in;
  if (in.OpenRegular(name) != 0) return false;
  std::string thumbnail, full;
  if (!std::getline(in, thumbnail) || !std::getline(in, full) || !std::getline(in, kept.problem) ||
      !std::getline(in, kept.note))
    return false;
  if (thumbnail.rfind("thumbnail ", 0) != 0 || full.rfind("drawing ", 0) != 0 || kept.problem.rfind("problem ", 0) != 0 ||
      kept.note.rfind("note ", 0) != 0)
    return false;
  kept.thumbnail = thumbnail == "thumbnail 1";
  kept.full = full == "drawing 1";
  kept.problem.erase(0, 8);
  kept.note.erase(0, 5);
  return true;
}

bool WriteKeptDrawing(const std::string& name, const KeptDrawing& kept) {
  platform::OutputFileStream out;
  if (out.CreateReplacing(name) != 0) return false;
  out << "thumbnail " << kept.thumbnail << "\ndrawing " << kept.full << "\nproblem " << OneLine(kept.problem)
      << "\nnote " << OneLine(kept.note) << "\n";
  return out.Commit() == 0;
}





bool Holds(const NameSet& names, const std::string& name) {
  return std::binary_search(names.begin(), names.end(), NameHash(name));
}



// Whether the drawing at `path` is one that qmview made of the file as it
// is now: the mark on the second line of its SVG, or its PNG's Software
// text among the chunks before its image data.
bool MadeOfFile(const std::string& path, bool svg, std::uintmax_t size, std::int64_t modified) {
  platform::InputFileStream in;
  if (in.OpenRegular(path) != 0) return false;
  const std::string mark = DrawingMark(static_cast<std::int64_t>(size), modified);
  std::array<char, 4096> head{};  // a PNG's header, its palette and its texts
  in.read(head.data(), head.size());
  const std::string_view bytes(head.data(), static_cast<std::size_t>(in.gcount()));
  if (svg) {
    const std::size_t end = bytes.find('\n');
    const std::string line = "<!-- " + mark + " -->\n";
    return bytes.rfind("<?xml", 0) == 0 && end != std::string_view::npos && bytes.substr(end + 1, line.size()) == line;
  }
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.substr(0, kSignature.size()) != kSignature) return false;
  const std::string text = std::string("Software") + '\0' + mark;
  // Each chunk: its length (high byte first), its type, its data, its CRC.
  for (std::size_t at = kSignature.size(); at + 8 <= bytes.size();) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
    const std::string_view type = bytes.substr(at + 4, 4);
    if (type == "IDAT" || length > bytes.size() - at - 8) return false;
    if (type == "tEXt" && bytes.substr(at + 8, length) == text) return true;
    at += 12 + length;
  }
  return false;
}



// Whether `name`, in the page's folder `place` ("" for DIR itself), is the
// temporary file of one of the page's own outputs there: a name of its
// own, as DrawEntry, Lists and WriteIndex give them.
bool OwnTemporary(std::string_view place, std::string_view name) {
  std::string_view output;
  if (!platform::IsTemporaryName(name, output)) return false;
  auto hex_then = [&](std::initializer_list<std::string_view> extensions) {
    constexpr std::size_t kHex = 16;
    if (output.size() <= kHex || !std::all_of(output.begin(), output.begin() + kHex, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
      return false;
    return std::find(extensions.begin(), extensions.end(), output.substr(kHex)) != extensions.end();
  };
  if (place.empty()) return output == kPageName;
  if (place == kCache) return output == kFailedList || output == kFineList;
  if (place == kThumbs) return hex_then({".png", ".txt"});
  if (place == kFull) return hex_then({".svg", ".png"});
  if (place == kList) {
    const std::size_t digits = output.size() - std::min<std::size_t>(output.size(), 3);
    return digits >= 5 && output.substr(digits) == ".js" &&
           std::all_of(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(digits), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

bool OpenCache(const std::string& dir, const std::function<void()>& waiting, platform::FileHandle& lock,
               std::string& error) {
  const std::string cache = Join(dir, kCache);
  for (const std::string& folder : {cache, Join(dir, kThumbs), Join(dir, kFull), Join(dir, kList)})
    if (int code = platform::host::MakeFolder(folder)) {
      error = folder + (code == platform::io::kAccessDenied ? " is not a folder of this user's own"
                                                            : " cannot be made: " + Reason(code));
      return false;
    }
  // One run at a time writes the page and its folder: a second would take
  // the first's drawings for unused ones, or its temporary files for
  // leftovers. The lock goes with the process, however it ends.
  const std::string lock_name = Join(cache, "lock");
  int locked = platform::host::LockFile(lock_name, false, lock);
  if (locked == platform::host::kLockTaken) {
    waiting();
    locked = platform::host::LockFile(lock_name, true, lock);
  }
  if (locked == platform::host::kInterrupted) return false;  // the process ends as the signal would
  if (locked != 0) {
    error = lock_name + " cannot be made: " + Reason(locked);
    return false;
  }
  return true;
}

std::uint64_t NameHash(const std::string& name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

NameSet PageFiles(const std::string& dir) {
  NameSet names;
  for (const std::string& folder : kPageFolders) {
    std::vector<platform::FolderEntry> listing;
    if (platform::ListFolder(Join(dir, folder), listing, false) != 0) continue;
    for (const platform::FolderEntry& file : listing)
      if (file.kind == platform::host::EntryKind::File && file.name[0] != '.')
        names.push_back(NameHash(folder + "/" + file.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveUnused(const std::string& dir, NameSet& used) {
  std::sort(used.begin(), used.end());
  for (const std::string& folder : kPageFolders) {
    std::vector<platform::FolderEntry> listing;
    if (platform::ListFolder(Join(dir, folder), listing, false) != 0) continue;
    for (const platform::FolderEntry& file : listing) {
      const std::string relative = folder + "/" + file.name;
      if (file.kind == platform::host::EntryKind::File && file.name[0] != '.' && !Holds(used, relative))
        platform::host::Remove(Join(dir, relative));
    }
  }
}

std::string Lists::Name(bool failed) const { return Join(dir_, Join(kCache, std::string(failed ? kFailedList : kFineList))); }

int Lists::WriteParts(std::vector<std::string>& parts) {
  int code = failed_.Commit();
  if (int other = fine_.Commit(); code == 0) code = other;
  std::size_t in_part = 0;
  platform::OutputFileStream part;
  auto close_part = [&] {
    part << "\n]);\n";
    return part.Commit();
  };
  for (bool failed : {true, false}) {
    platform::InputFileStream in;
    if (code == 0) code = in.OpenRegular(Name(failed));
    std::string card;
    while (code == 0 && std::getline(in, card)) {
      if (parts.empty() || in_part == kCardsAPart) {
        if (!parts.empty() && (code = close_part()) != 0) break;
        char name[32];
        std::snprintf(name, sizeof name, "%05zu.js", parts.size());
        parts.push_back(Join(kList, name));
        if ((code = part.CreateReplacing(Join(dir_, parts.back()))) != 0) break;
        part << "qmCards([\n";
        in_part = 0;
      }
      part << (in_part++ == 0 ? "" : ",\n") << card;
    }
    if (code == 0 && in.failure() != 0) code = in.failure();
  }
  if (code == 0 && parts.empty()) {
    parts.push_back(Join(kList, "00000.js"));
    if ((code = part.CreateReplacing(Join(dir_, parts.back()))) == 0) part << "qmCards([\n";
  }
  if (code == 0) code = close_part();
  else part.Abandon();
  Remove();
  return code;
}

void Lists::Remove() {
  failed_.Abandon();
  fine_.Abandon();
  platform::host::Remove(Name(true));
  platform::host::Remove(Name(false));
}

void DrawEntry(const std::string& dir, const NameSet& present, Entry& entry, std::atomic<int>& unreadable,
               std::atomic<int>& kept) {
  if (!entry.exists || !entry.regular) return;
  const bool metafile = entry.maker == &plot::kQuillanNames;
  // A drawing beside the file is linked only when qmview made it of the
  // file as it is: else its own is drawn.
  if (!entry.beside.empty() && !MadeOfFile(Join(dir, entry.beside), metafile, entry.size, entry.modified))
    entry.beside.clear();
  const std::string id = DrawingId(entry.relative, entry.size, entry.modified);
  const std::string thumbnail = Join(kThumbs, id + ".png");
  const std::string full = Join(kFull, id + (metafile ? ".svg" : ".png"));
  const std::string note = Join(kThumbs, id + ".txt");
  auto problem = [&](const std::string& what) {
    if (entry.problem.empty()) ++unreadable, entry.problem = what;
  };
  // Drawn before: the thumbnail (or the note alone) is there, and the
  // drawing it opens.
  {
    KeptDrawing was;
    const bool has_note = Holds(present, note) && ReadKeptDrawing(Join(dir, note), was);
    if (!has_note) was.thumbnail = was.full = true;
    if ((was.thumbnail ? Holds(present, thumbnail) : has_note) &&
        (!was.full || !entry.beside.empty() || Holds(present, full))) {
      if (was.thumbnail) entry.thumbnail = thumbnail;
      if (!entry.beside.empty() && was.thumbnail) entry.full = entry.beside;
      else if (was.full) entry.full = full;
      if (has_note) entry.kept_note = note;
      if (!was.problem.empty()) problem(was.problem);
      if (entry.note.empty()) entry.note = was.note;
      ++kept;
      return;
    }
  }
  platform::InputFileStream in;
  if (int code = in.OpenRegular(Join(dir, entry.relative))) return problem(Reason(code));
  // One reading of the file makes both its drawing and its thumbnail; a
  // drawing beside it since it was written is linked instead.
  Picture picture;
  std::string error;
  const bool draw_full = entry.beside.empty();
  platform::OutputFileStream out;
  int created = 0;
  if (draw_full) {
    created = out.CreateReplacing(Join(dir, full));
    if (created != 0) problem("its drawing could not be written: " + Reason(created));
  }
  bool drawn = false;
  std::ostream nowhere(nullptr);
  if (metafile) {
    SvgCanvas svg(draw_full ? static_cast<std::ostream&>(out) : nowhere,
                  DrawingMark(static_cast<std::int64_t>(entry.size), entry.modified));
    ThumbnailCanvas small(picture);
    std::vector<Canvas*> canvases{&small};
    if (draw_full) canvases.push_back(&svg);
    DrawResult r = DrawMetafile(in, OptionsFor(Join(dir, entry.relative)), canvases);
    drawn = r.ok;
    error = r.error;
  } else {
    PcxInfo info;
    std::unique_ptr<PngWriter> png;
    ImageThumbnail small(picture);
    drawn = ReadPcx(in, info, error, [&](const std::vector<std::uint8_t>& samples) {
      if (draw_full && !png)
        png = std::make_unique<PngWriter>(out, info.format, DrawingMark(static_cast<std::int64_t>(entry.size), entry.modified));
      if (png) png->Row(samples);
      small.Row(info, samples);
    });
    if (png) png->Finish();
    if (!info.notes.empty() && entry.note.empty()) entry.note = info.notes.front();
  }
  if (int code = in.failure()) problem("could not be read: " + Reason(code));
  if (!drawn) problem(error);
  if (platform::StopSignal() != 0) {
    if (draw_full) out.Abandon();
    return;  // nothing of a drawing a stop cut short
  }
  // The drawing first: its temporary file, whole or removed, no longer
  // takes room the thumbnail may need.
  bool whole = true;
  if (picture.width == 0) {
    // Nothing was drawn: no drawing to click.
    if (draw_full) out.Abandon();
  } else if (!draw_full) {
    entry.full = entry.beside;
  } else if (created == 0) {
    if (int code = out.Commit()) {
      problem("its drawing could not be written: " + Reason(code));
      whole = false;
    } else {
      entry.full = full;
    }
  } else {
    whole = false;
  }
  // What the card says beyond the drawing, where it says anything, before
  // the thumbnail that marks the whole.
  if (whole && (!entry.problem.empty() || !entry.note.empty() || picture.width == 0)) {
    if (WriteKeptDrawing(Join(dir, note), {picture.width > 0, draw_full && !entry.full.empty(), entry.problem,
                                           entry.note}))
      entry.kept_note = note;
    else if (picture.width > 0)
      whole = false;  // a thumbnail without its note would be taken as clean
  }
  if (picture.width > 0 && whole) {
    entry.thumbnail = thumbnail;
    if (int code = WritePicture(Join(dir, entry.thumbnail), picture)) {
      problem("its thumbnail could not be written: " + Reason(code));
      entry.thumbnail.clear();
    }
  } else if (picture.width > 0) {
    // Drawn, but not written whole: shown as it is, kept nowhere.
    entry.thumbnail.clear();
  }
}

void RemoveLeftovers(const std::string& dir) {
  for (const std::string_view place : {std::string_view(), std::string_view(kCache), std::string_view(kThumbs),
                                       std::string_view(kFull), std::string_view(kList)}) {
    std::vector<platform::FolderEntry> listing;
    const std::string folder = place.empty() ? dir : Join(dir, std::string(place));
    if (platform::ListFolder(folder, listing, false) != 0) continue;
    for (const platform::FolderEntry& file : listing)
      if (file.kind == platform::host::EntryKind::File &&
          (OwnTemporary(place, file.name) || (place == kCache && (file.name == kFailedList || file.name == kFineList))))
        platform::host::Remove(Join(folder, file.name));
  }
}

}  // namespace view::index
