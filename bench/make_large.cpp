// Writes large inputs for measuring: `make_large plot N FILE` writes a plot
// of N draw records and an end record (5 N + 1 bytes); `make_large raster
// MIB FILE` a raster print file of about MIB mebibytes with busy rows,
// `make_large page MIB FILE` one of pages of print: mostly blank rows, a
// few lines of marks. A size that would not fit on the disk is refused
// before anything is written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/statvfs.h>

namespace {

void PutWord(std::vector<std::uint8_t>& out, int value) {
  auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

bool Flush(std::FILE* f, std::vector<std::uint8_t>& out) {
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  out.clear();
  return ok;
}

}  // namespace

// Bytes free on the file system that will hold `file`.
long long FreeBytes(const char* file) {
  std::string folder = file;
  std::size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return -1;
  return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

int main(int argc, char** argv) {
  // The kind is looked at only once there are all three arguments.
  bool page = argc == 4 && std::strcmp(argv[1], "page") == 0;
  if (argc != 4 || (std::strcmp(argv[1], "plot") != 0 && std::strcmp(argv[1], "raster") != 0 && !page)) {
    std::fprintf(stderr,
                 "usage: make_large plot RECORDS FILE   (a plot of RECORDS draw records, 5 bytes each)\n"
                 "       make_large raster MIB FILE     (a raster print file of about MIB MiB, busy rows)\n"
                 "       make_large page MIB FILE       (the same of pages of print, mostly blank)\n");
    return 2;
  }
  long long amount = std::atoll(argv[2]);
  if (amount < 0 || amount > (1LL << 40)) {
    std::fprintf(stderr, "make_large: %s is not a size\n", argv[2]);
    return 2;
  }
  long long bytes = std::strcmp(argv[1], "plot") == 0 ? amount * 5 + 1 : amount * 1024 * 1024;
  long long free_bytes = FreeBytes(argv[3]);
  if (free_bytes >= 0 && bytes > free_bytes) {
    std::fprintf(stderr, "make_large: %lld bytes would not fit: %lld are free\n", bytes, free_bytes);
    return 1;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) return 1;
  std::vector<std::uint8_t> out;
  bool ok = true;
  if (std::strcmp(argv[1], "plot") == 0) {
    for (long long i = 0; i < amount && ok; ++i) {
      out.push_back(4);
      PutWord(out, static_cast<int>(i % 12000));
      PutWord(out, static_cast<int>(i * 7 % 12000));
      if (out.size() > (1 << 20)) ok = Flush(f, out);
    }
    out.push_back(0);
  } else {
    constexpr int kWidth = 4800, kBytes = kWidth / 8;
    long long rows = amount * 1024 * 1024 / (kBytes + 2);
    for (int w : {0, 0, kWidth, 32766, 0}) PutWord(out, w);
    for (long long y = 0; y < rows && ok; ++y) {
      PutWord(out, kBytes);
      for (int x = 0; x < kBytes; ++x) {
        // A page: lines of text 24 rows high every 60 rows, words of marks
        // between blank margins; the rest blank.
        bool text = y % 60 < 24 && x >= 60 && x < kBytes - 60 && (x / 7) % 5 != 0;
        std::uint8_t mark = static_cast<std::uint8_t>((x * 37 + y * 11) % 251 < 90 ? (x * 13 + y) & 0xFF : 0);
        out.push_back(page ? (text ? mark : 0)
                           : static_cast<std::uint8_t>((x / 9 + y / 5) % 3 == 0 ? 0xFF : (x * y) % 7 == 0 ? 0x5A : 0));
      }
      if (out.size() > (1 << 20)) ok = Flush(f, out);
    }
    PutWord(out, -1);
  }
  ok = ok && Flush(f, out);
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
