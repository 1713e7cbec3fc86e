// The Windows host layer against real files (run under Wine): names with
// either slash and any case, the codes of refused opens, buffered reads
// and writes, and the code table of Windows errors.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/windows/error_codes.h"

namespace {

namespace fs = std::filesystem;

platform::File TestFile;

// A directory entry of any kind for the name.
bool Found(const std::string& name) { return platform::LookUp(name) == platform::Lookup::Found; }

class Folder {
 public:
  Folder() {
    path_ = fs::temp_directory_path() / ("host-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(WindowsFiles, LookupIgnoresCaseAndTakesEitherSlash) {
  Folder dir;
  fs::create_directories(dir / "Plots");
  dir.Write("Plots/draw.plt", "x");
  EXPECT_TRUE(Found(dir / "PLOTS\\DRAW.PLT"));
  EXPECT_TRUE(Found(dir / "plots/Draw.Plt"));
  EXPECT_TRUE(Found(dir / "PLOTS")) << "a folder is an entry too";
  EXPECT_FALSE(Found(dir / "PLOTS\\DRAW.GEM"));
  EXPECT_FALSE(Found(dir / "PLOTS\\DR*W.PLT")) << "no wildcards";
}

TEST(WindowsFiles, RefusedOpensGiveTheirCodes) {
  Folder dir;
  dir.Write("file", "x");
  fs::create_directory(dir / "sub");
  EXPECT_EQ(platform::OpenForReading(TestFile, dir / "missing"), platform::io::kFileNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, dir / "nodir\\missing"), platform::io::kPathNotFound);
  EXPECT_EQ(platform::CreateForWriting(TestFile, dir / "nodir\\new"), platform::io::kPathNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, dir / "sub"), platform::io::kAccessDenied);
  EXPECT_EQ(platform::CreateForWriting(TestFile, dir / "sub"), platform::io::kAccessDenied);
  dir.Write("ro", "keep");
  ASSERT_TRUE(SetFileAttributesW((fs::path(dir / "ro")).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(platform::CreateForWriting(TestFile, dir / "ro"), platform::io::kAccessDenied);
  std::ifstream in(dir / "ro", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep") << "left as it was";
  in.close();
  SetFileAttributesW((fs::path(dir / "ro")).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, BufferedReadsAndWritesKeepPositionsAndContents) {
  Folder dir;
  ASSERT_EQ(platform::CreateForWriting(TestFile, dir / "out"), 0);
  std::vector<std::uint8_t> data(platform::kFileBufferSize * 2 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t at = 0; at < data.size(); at += 1000)
    ASSERT_EQ(platform::WriteBytes(TestFile, data.data() + at, std::min<std::size_t>(1000, data.size() - at)), 0);
  ASSERT_EQ(platform::Seek(TestFile, 10), 0);
  const std::uint8_t patch = 0xAB;
  ASSERT_EQ(platform::WriteBytes(TestFile, &patch, 1), 0);
  ASSERT_EQ(platform::Close(TestFile), 0);
  data[10] = patch;

  ASSERT_EQ(platform::OpenForReading(TestFile, dir / "OUT"), 0);
  EXPECT_EQ(platform::SizeAtOpen(TestFile), static_cast<std::int64_t>(data.size()));
  std::vector<std::uint8_t> back(data.size());
  for (std::size_t at = 0; at < back.size(); at += 1000)
    ASSERT_EQ(platform::ReadBytes(TestFile, back.data() + at, std::min<std::size_t>(1000, back.size() - at)), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(platform::Position(TestFile), static_cast<std::int64_t>(data.size()));
  std::uint8_t b = 0;
  EXPECT_EQ(platform::ReadBytes(TestFile, &b, 1), platform::io::kReadPastEnd);
  EXPECT_EQ(platform::Close(TestFile), 0);
}

TEST(WindowsErrors, MapOntoTheCodesOfTheFailureModel) {
  struct Entry {
    DWORD error;
    int code;
  };
  for (Entry e : {Entry{ERROR_FILE_NOT_FOUND, 2}, Entry{ERROR_PATH_NOT_FOUND, 3}, Entry{ERROR_INVALID_NAME, 3},
                  Entry{ERROR_TOO_MANY_OPEN_FILES, 4}, Entry{ERROR_ACCESS_DENIED, 5},
                  Entry{ERROR_SHARING_VIOLATION, 5}, Entry{ERROR_LOCK_VIOLATION, 5}, Entry{ERROR_WRITE_PROTECT, 150},
                  Entry{ERROR_NOT_READY, 152}, Entry{ERROR_CRC, 154}, Entry{ERROR_SEEK, 156},
                  Entry{ERROR_SECTOR_NOT_FOUND, 158}, Entry{ERROR_GEN_FAILURE, 162}, Entry{ERROR_DISK_FULL, 101},
                  Entry{ERROR_HANDLE_DISK_FULL, 101}, Entry{ERROR_INVALID_PARAMETER, 162}})
    EXPECT_EQ(platform::CodeForWindowsError(e.error), e.code) << e.error;
}

}  // namespace
