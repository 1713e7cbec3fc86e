// The Windows host layer against real files (run under Wine): names with
// either slash and any case, the codes of refused opens, buffered reads
// and writes, and the code table of Windows errors.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/windows/error_codes.h"

namespace {

namespace fs = std::filesystem;

// The file tests share this one object, so a test that opens it must close it before it is opened
// again. An ASSERT that fails in between returns early and leaves it open for the next test.
platform::File TestFile;

// A directory entry of any kind for the name.
bool Found(const std::string& name) { return platform::LookUp(name) == platform::Lookup::Found; }

// A scratch folder that lives as long as the object. The process id keeps test programs running
// side by side apart, and the counter does the same for folders made within one program.
class Folder {
 public:
  Folder() {
    path_ = fs::temp_directory_path() / ("host-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  // Windows refuses to delete a read-only file, and a test that stops early can leave one behind,
  // so permissions are opened up before the removal. Errors are dropped, since a destructor must
  // not throw.
  ~Folder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Binary mode keeps newlines from being turned into CR LF, so the file holds exactly the bytes
  // given. The stream is a temporary, closed by the end of the statement.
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
  // Windows' own file search takes * as a pattern, and DR*W.PLT would then match draw.plt; the
  // lookup must treat it as a plain character.
  EXPECT_FALSE(Found(dir / "PLOTS\\DR*W.PLT")) << "no wildcards";
}

TEST(WindowsFiles, RefusedOpensGiveTheirCodes) {
  Folder dir;
  dir.Write("file", "x");
  fs::create_directory(dir / "sub");
  // A missing last name and a missing folder on the way to it give different codes, for reading as
  // for creating only the latter is a failure.
  EXPECT_EQ(platform::OpenForReading(TestFile, dir / "missing"), platform::io::kFileNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, dir / "nodir\\missing"), platform::io::kPathNotFound);
  EXPECT_EQ(platform::CreateForWriting(TestFile, dir / "nodir\\new"), platform::io::kPathNotFound);
  EXPECT_EQ(platform::OpenForReading(TestFile, dir / "sub"), platform::io::kAccessDenied);
  EXPECT_EQ(platform::CreateForWriting(TestFile, dir / "sub"), platform::io::kAccessDenied);
  dir.Write("ro", "keep");
  ASSERT_TRUE(SetFileAttributesW((fs::path(dir / "ro")).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(platform::CreateForWriting(TestFile, dir / "ro"), platform::io::kAccessDenied);
  // The refused create must not have emptied the file first, so its contents are read back as
  // well.
  std::ifstream in(dir / "ro", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep") << "left as it was";
  in.close();
  // The attribute is taken off again so that the file can be deleted with its folder.
  SetFileAttributesW((fs::path(dir / "ro")).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, BufferedReadsAndWritesKeepPositionsAndContents) {
  Folder dir;
  ASSERT_EQ(platform::CreateForWriting(TestFile, dir / "out"), 0);
  // Two full buffers and 17 bytes more make the writes and reads pass through the buffer several
  // times and end on one partly filled.
  std::vector<std::uint8_t> data(platform::kFileBufferSize * 2 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t at = 0; at < data.size(); at += 1000)
    ASSERT_EQ(platform::WriteBytes(TestFile, data.data() + at, std::min<std::size_t>(1000, data.size() - at)), 0);
  // The patch goes back into the first buffer's range, and the file is closed with the position at
  // 11. The size checked below shows that closing there does not cut the file short.
  ASSERT_EQ(platform::Seek(TestFile, 10), 0);
  const std::uint8_t patch = 0xAB;
  ASSERT_EQ(platform::WriteBytes(TestFile, &patch, 1), 0);
  ASSERT_EQ(platform::Close(TestFile), 0);
  // Byte 10 was 10 * 7 = 70, so the patch of 0xAB is a real change that the comparison below can
  // see.
  data[10] = patch;

  // The file was made as "out": opening for reading ignores case just as the lookup does.
  ASSERT_EQ(platform::OpenForReading(TestFile, dir / "OUT"), 0);
  EXPECT_EQ(platform::SizeAtOpen(TestFile), static_cast<std::int64_t>(data.size()));
  std::vector<std::uint8_t> back(data.size());
  for (std::size_t at = 0; at < back.size(); at += 1000)
    ASSERT_EQ(platform::ReadBytes(TestFile, back.data() + at, std::min<std::size_t>(1000, back.size() - at)), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(platform::Position(TestFile), static_cast<std::int64_t>(data.size()));
  std::uint8_t b = 0;
  // All bytes are consumed by now, so asking for one more must give the past-the-end code and not
  // a quiet success.
  EXPECT_EQ(platform::ReadBytes(TestFile, &b, 1), platform::io::kReadPastEnd);
  EXPECT_EQ(platform::Close(TestFile), 0);
}

TEST(WindowsErrors, MapOntoTheCodesOfTheFailureModel) {
  struct Entry {
    DWORD error;
    int code;
  };
  // The mapping is many to one: sharing and lock violations count as access denied, and both
  // disk-full errors give 101. ERROR_INVALID_PARAMETER gives the same 162 as a general failure.
  for (Entry e : {Entry{ERROR_FILE_NOT_FOUND, 2}, Entry{ERROR_PATH_NOT_FOUND, 3}, Entry{ERROR_INVALID_NAME, 3},
                  Entry{ERROR_TOO_MANY_OPEN_FILES, 4}, Entry{ERROR_ACCESS_DENIED, 5},
                  Entry{ERROR_SHARING_VIOLATION, 5}, Entry{ERROR_LOCK_VIOLATION, 5}, Entry{ERROR_WRITE_PROTECT, 150},
                  Entry{ERROR_NOT_READY, 152}, Entry{ERROR_CRC, 154}, Entry{ERROR_SEEK, 156},
                  Entry{ERROR_SECTOR_NOT_FOUND, 158}, Entry{ERROR_GEN_FAILURE, 162}, Entry{ERROR_DISK_FULL, 101},
                  Entry{ERROR_HANDLE_DISK_FULL, 101}, Entry{ERROR_INVALID_PARAMETER, 162}})
    EXPECT_EQ(platform::CodeForWindowsError(e.error), e.code) << e.error;
}

// A hidden or system file is replaced only when the create passes those
// attributes (real Windows refuses it otherwise; Wine does not).
TEST(WindowsFiles, ACreateOverAHiddenOrSystemFileKeepsThoseAttributes) {
  struct Case {
    DWORD existing, passed;
  };
  // INVALID_FILE_ATTRIBUTES is what Windows reports when there is no such file. It has every bit
  // set, so it must be told apart before the hidden and system bits are picked out, or each new
  // file would come out hidden. Of real attributes only those two are passed on: hidden, system
  // and archive, 0x26, become 0x06.
  for (Case c : {Case{INVALID_FILE_ATTRIBUTES, FILE_ATTRIBUTE_NORMAL}, Case{FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL},
                 Case{FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN}, Case{FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
                 Case{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}})
    EXPECT_EQ(platform::CreationAttributes(c.existing), c.passed) << c.existing;

  Folder dir;
  dir.Write("OLD.GEM", "old contents");
  std::wstring wide = fs::path(dir / "OLD.GEM").wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(platform::CreateForWriting(TestFile, dir / "OLD.GEM"), 0);
  std::uint8_t b = 7;
  ASSERT_EQ(platform::WriteBytes(TestFile, &b, 1), 0);
  ASSERT_EQ(platform::Close(TestFile), 0);
  // The 12 old bytes are gone and only the new one is left. The size is asked for after the close,
  // when the buffered byte has been written out.
  EXPECT_EQ(fs::file_size(dir / "OLD.GEM"), 1u) << "replaced";
  EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "still hidden";
}

TEST(WindowsConsole, ItsOwnWrapIsOffFrom80ColumnsOn) {
  struct Case {
    int columns;
    bool wraps;
  };
  for (Case c : {Case{40, true}, Case{79, true}, Case{80, false}, Case{120, false}}) {
    // The mode passed in has only the wrap flag, so the processed-output flag checked below must
    // be added by the function, whatever the width. 79 and 80 are the two sides of the limit.
    unsigned long mode = platform::RunOutputMode(ENABLE_WRAP_AT_EOL_OUTPUT, c.columns);
    EXPECT_EQ((mode & ENABLE_WRAP_AT_EOL_OUTPUT) != 0, c.wraps) << c.columns;
    EXPECT_NE(mode & ENABLE_PROCESSED_OUTPUT, 0u);
  }
}

// The pause needs all three at once: the console was used, input comes from a console, and exactly
// one process is attached. Each of the other cases breaks one of these, and a count of 0 does not
// pass for 1.
TEST(WindowsConsole, AWindowOfItsOwnWaitsForAKeyBeforeItCloses) {
  struct Case {
    bool console_used, input_is_console;
    unsigned long processes;
    bool pauses;
  };
  // 1: started by a double-click or a shortcut; 2 or more: from a command
  // prompt, which keeps the window.
  for (Case c : {Case{true, true, 1, true}, Case{true, true, 2, false}, Case{true, true, 3, false},
                 Case{false, true, 1, false}, Case{true, false, 1, false}, Case{true, true, 0, false}})
    EXPECT_EQ(platform::PauseBeforeClosing(c.console_used, c.input_is_console, c.processes), c.pauses)
        << c.processes << " " << c.console_used << c.input_is_console;
}

TEST(WindowsStreams, LinesEndWithCrLf) {
  struct Case {
    std::string_view text, written;
  };
  // A newline that already follows a CR gets no second one, so text with CR LF endings passes
  // through unchanged. Text without a final newline is not given one.
  for (Case c : {Case{"", ""}, Case{"a\n", "a\r\n"}, Case{"a\nb\n", "a\r\nb\r\n"}, Case{"a\r\n", "a\r\n"},
                 Case{"\n\n", "\r\n\r\n"}, Case{"no end", "no end"}})
    EXPECT_EQ(platform::WithCrLf(c.text), c.written) << c.text;
}

TEST(WindowsUsage, QuestionMarkOptionsAskForHelp) {
  for (std::string_view a : {"--help", "/?", "-?"}) EXPECT_TRUE(platform::host::IsHelpOption(a)) << a;
  for (std::string_view a : {"/h", "?", "--HELP", "/??", "-h"}) EXPECT_FALSE(platform::host::IsHelpOption(a)) << a;
}

}  // namespace
