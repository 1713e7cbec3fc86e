// Paths as text: split, joined and normalised on the host's separators
// (host::PathSeparators), the one rule for a run's argument, a batch's
// list, its joblog and qmview. Nothing else splits a path.
#pragma once

#include <string>
#include <string_view>

namespace platform::paths {

// Whether `c` separates the parts of a path on this host.
bool IsSeparator(char c);

// `name` in `folder`, joined with the host's joiner (the last of its
// separators); a folder that ends in a separator gets no second one, an
// empty folder adds nothing.
std::string Join(std::string_view folder, std::string_view name);

// `name` in `folder`, joined with '/', which every host takes: for paths
// that are also a page's links (qmview's). An empty folder or "." adds
// nothing; the folder is kept as given.
std::string JoinPortable(std::string_view folder, std::string_view name);

// The last part of a path: all of it when it has one part.
std::string NameOf(std::string_view path);

// What comes before the last part, without the separator between (the
// root of "/NAME" is kept); empty for a path of one part.
std::string ParentOf(std::string_view path);

// What comes before the last part, with the separator that ends it; empty
// for a path of one part.
std::string_view FolderOf(std::string_view path);

// The last part's extension, its dot included, and the part without it.
// A name's leading dot starts no extension (".qmview" has none).
std::string Extension(std::string_view path);
std::string Stem(std::string_view path);

// True for a path that names its place without the current folder.
bool IsAbsolute(std::string_view path);

// The path with . and .. parts taken out, as far as the text alone tells
// (a link's .. is not followed), its parts joined with '/'; "." for none.
std::string Normal(std::string_view path);

// The path from the root, normalised: a relative one taken from the
// current folder (asked once: no program changes its folder).
std::string Absolute(std::string_view path);

}  // namespace platform::paths
