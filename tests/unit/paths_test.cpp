// Paths as text on this host's separators: on POSIX both slashes part a
// path (as on a DOS disk) and '/' joins one.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/paths.h"

namespace {

namespace paths = platform::paths;

// In each row folder + name gives back the path, and stem + extension gives back the name. The
// parent is the folder without its closing slash, except at the root, where the slash is all there
// is.
struct Split {
  const char* path;
  const char* name;
  const char* parent;
  const char* folder;
  const char* stem;
  const char* extension;
};

// Only the last dot of the name begins an extension, so archive.tar.gz gives .gz. A leading dot
// begins none (.qmview), nor does a dot in a folder's name (x.d/noext).
constexpr Split kSplits[] = {
    {"DEMO.GEM", "DEMO.GEM", "", "", "DEMO", ".GEM"},
    {"sub/deep/two.plt", "two.plt", "sub/deep", "sub/deep/", "two", ".plt"},
    {"sub\\ONE.PCX", "ONE.PCX", "sub", "sub\\", "ONE", ".PCX"},
    {"a/b\\c", "c", "a/b", "a/b\\", "c", ""},
    {"/ROOT.GEM", "ROOT.GEM", "/", "/", "ROOT", ".GEM"},
    {"/", "", "/", "/", "", ""},
    {"folder/", "", "folder", "folder/", "", ""},
    {"x/.qmview", ".qmview", "x", "x/", ".qmview", ""},
    {"x/archive.tar.gz", "archive.tar.gz", "x", "x/", "archive.tar", ".gz"},
    {"x.d/noext", "noext", "x.d", "x.d/", "noext", ""},
    {"", "", "", "", "", ""},
};

TEST(Paths, SplitsOnEitherSlash) {
  for (const Split& c : kSplits) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::NameOf(c.path), c.name);
    EXPECT_EQ(paths::ParentOf(c.path), c.parent);
    EXPECT_EQ(paths::FolderOf(c.path), c.folder);
    EXPECT_EQ(paths::Stem(c.path), c.stem);
    EXPECT_EQ(paths::Extension(c.path), c.extension);
  }
}

TEST(Paths, JoinsWithOneSeparator) {
  struct Case {
    const char *folder, *name, *joined, *portable;
  };
  // Join adds a slash only where the folder does not already end in one of either kind.
  // JoinPortable drops an empty or "." folder and otherwise puts in '/' without looking, hence
  // "sub//A.GEM".
  constexpr Case kCases[] = {
      {"", "A.GEM", "A.GEM", "A.GEM"},
      {".", "A.GEM", "./A.GEM", "A.GEM"},
      {"sub", "A.GEM", "sub/A.GEM", "sub/A.GEM"},
      {"sub/", "A.GEM", "sub/A.GEM", "sub//A.GEM"},
      {"sub\\", "A.GEM", "sub\\A.GEM", "sub\\/A.GEM"},
      {"/", "A.GEM", "/A.GEM", "//A.GEM"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    EXPECT_EQ(paths::Join(c.folder, c.name), c.joined);
    EXPECT_EQ(paths::JoinPortable(c.folder, c.name), c.portable);
  }
}

TEST(Paths, NormalTakesOutDotsAsTheTextTells) {
  struct Case {
    const char *path, *normal;
  };
  // A ".." takes away the part before it, and stays only when a relative path has none left: in
  // a/../../b the first removes a, the second is kept, giving ../b. At the root it is dropped.
  // Results are joined with '/', and one that comes out empty is ".".
  constexpr Case kCases[] = {
      {"a/./b", "a/b"},         {"a//b/", "a/b"},       {"a/b/../c", "a/c"},   {"../a", "../a"},
      {"a/../../b", "../b"},    {"/../a", "/a"},        {"/a/b/..", "/a"},     {".", "."},
      {"", "."},                {"a/..", "."},          {"a\\b\\..\\c", "a/c"}, {"//x//y", "/x/y"},
      {"../../x/../y", "../../y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::Normal(c.path), c.normal);
  }
}

TEST(Paths, AbsoluteStartsFromTheCurrentFolder) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The expected paths are built from this, since the folder the test runs in is not fixed.
  const std::string cwd = here;
  EXPECT_TRUE(paths::IsAbsolute("/a"));
  EXPECT_FALSE(paths::IsAbsolute("a/b"));
  EXPECT_FALSE(paths::IsAbsolute(""));
  EXPECT_EQ(paths::Absolute("/x/./y/../z"), "/x/z");
  EXPECT_EQ(paths::Absolute("sub/../A.GEM"), paths::Normal(cwd + "/A.GEM"));
  EXPECT_EQ(paths::Absolute("."), paths::Normal(cwd));
  EXPECT_EQ(paths::Absolute(".."), paths::ParentOf(cwd).empty() ? "/" : paths::Normal(paths::ParentOf(cwd)));
}

TEST(Paths, SeparatorsAreBothSlashes) {
  EXPECT_TRUE(paths::IsSeparator('/'));
  EXPECT_TRUE(paths::IsSeparator('\\'));
  // A colon parts nothing here, so a drive letter would stay in the name.
  EXPECT_FALSE(paths::IsSeparator(':'));
  EXPECT_FALSE(paths::IsSeparator('.'));
}

}  // namespace
