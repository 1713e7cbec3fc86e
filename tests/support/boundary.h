// Where the output buffer ends, and plots that put a record across it.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline constexpr std::size_t kBuffer = platform::kFileBufferSize;

// Draw records after three pen records (90 + 36 bytes of metafile before
// them) that bring the next record's start two bytes short of the first
// buffer's end: 90 + 36 + 16 n = kBuffer - 2.
inline constexpr int kDrawsToTheBoundary = static_cast<int>((kBuffer - 128) / 16);

// The first `size` bytes, or all there are.
inline Bytes Prefix(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

}  // namespace testing_support
