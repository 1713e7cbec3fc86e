// Writes the sample inputs DEMO.PLT and DEMO.PRP into the given folder:
// a drawing of spirals and stars, and a picture of rings and stripes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutWord(Bytes& out, int value) {
  auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

void Point(Bytes& out, std::uint8_t opcode, double x, double y) {
  out.push_back(opcode);
  PutWord(out, static_cast<int>(std::lround(x)));
  PutWord(out, static_cast<int>(std::lround(y)));
}

Bytes Drawing() {
  constexpr std::uint8_t kMove = 3, kDraw = 4, kPen = 5, kEnd = 0;
  constexpr double kPi = 3.14159265358979323846;
  Bytes out;
  // A spiral in pen 2.
  out.push_back(kPen);
  out.push_back(2);
  Point(out, kMove, 6000, 6000);
  for (int i = 1; i <= 240; ++i) {
    double a = i * kPi / 20, r = i * 20.0;
    Point(out, kDraw, 6000 + r * std::cos(a), 6000 + r * std::sin(a));
  }
  // Four stars in pens 5 to 8.
  for (int s = 0; s < 4; ++s) {
    out.push_back(kPen);
    out.push_back(static_cast<std::uint8_t>(5 + s));
    double cx = 2500 + 7000 * (s % 2), cy = 2500 + 7000 * (s / 2), r = 1800;
    Point(out, kMove, cx + r, cy);
    for (int k = 1; k <= 7; ++k) {
      double a = k * 3 * 2 * kPi / 7;
      Point(out, kDraw, cx + r * std::cos(a), cy + r * std::sin(a));
    }
  }
  // A frame in pen 1, then the end record.
  out.push_back(kPen);
  out.push_back(1);
  Point(out, kMove, 0, 0);
  Point(out, kDraw, 12000, 0);
  Point(out, kDraw, 12000, 12000);
  Point(out, kDraw, 0, 12000);
  Point(out, kDraw, 0, 0);
  out.push_back(kEnd);
  return out;
}

Bytes Picture() {
  constexpr int kWidth = 601, kRows = 300;  // an odd width: the last byte is part padding
  constexpr int kBytes = (kWidth + 7) / 8;
  Bytes out;
  for (int word : {0, 0, kWidth, kRows - 1, 0}) PutWord(out, word);
  for (int y = 0; y < kRows; ++y) {
    Bytes row(kBytes, 0);
    for (int x = 0; x < kWidth; ++x) {
      double dx = x - 300.0, dy = y - 150.0;
      bool ring = static_cast<int>(std::sqrt(dx * dx + dy * dy)) / 12 % 2 == 0;
      bool stripe = (x + y) / 20 % 5 == 0;
      if (ring != stripe) {
        auto& byte = row[static_cast<std::size_t>(x / 8)];
        byte = static_cast<std::uint8_t>(byte | 0x80 >> (x % 8));
      }
    }
    // Every fifth row is stored short, and the reader fills it with white.
    int stored = y % 5 == 4 ? kBytes / 2 : kBytes;
    PutWord(out, stored);
    out.insert(out.end(), row.begin(), row.begin() + stored);
  }
  PutWord(out, -1);  // end record
  return out;
}

bool Save(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!Save(folder + "/DEMO.PLT", Drawing()) || !Save(folder + "/DEMO.PRP", Picture())) {
    std::fprintf(stderr, "make_samples: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
