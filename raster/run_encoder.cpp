// The run-length encoder of PCX rows, byte by byte and in twins that use
// the instruction sets SSE2, SSSE3 and AVX2, chosen by what the processor
// runs. Only bytes in memory: what is written is the image writer's.
#include "raster/run_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#include <tmmintrin.h>
#define RASTER_SSSE3_ENCODER 1
#endif

#include "formats/pcx.h"

namespace raster {

namespace pcx = formats::pcx;

namespace {

// Appends the pending run as an item at `out`: a count byte when the run
// is longer than one byte or its value could be read as a count, then the
// value.
inline std::uint8_t* FlushRun(std::uint8_t* out, std::uint8_t RunValue, unsigned RunLength) {
  if (RunLength > 1 || RunValue >= pcx::kCountFlag) *out++ = static_cast<std::uint8_t>(pcx::kCountFlag + RunLength);
  *out++ = RunValue;
  return out;
}

// Appends the items of a run of `length` bytes of `value`: pieces of 63
// and the rest.
inline std::uint8_t* FlushRuns(std::uint8_t* out, std::uint8_t value, std::size_t length) {
  for (; length > pcx::kMaxRun; length -= pcx::kMaxRun) out = FlushRun(out, value, pcx::kMaxRun);
  return FlushRun(out, value, static_cast<unsigned>(length));
}

// The items of the run-ends found in `ends` (bit i: a run ends before byte
// p + i), the pending run starting at `start`.
inline std::uint8_t* FlushEnds(const std::uint8_t* row, std::size_t p, std::uint64_t ends, std::size_t& start,
                               std::uint8_t* out) {
  for (; ends != 0; ends &= ends - 1) {
    std::size_t end = p + static_cast<std::size_t>(std::countr_zero(ends));
    out = FlushRuns(out, row[start], end - start);
    start = end;
  }
  return out;
}

// The rest of a row from byte p on, byte by byte, the pending run starting
// at `start`, and the last run.
std::uint8_t* EncodeRest(const std::uint8_t* row, std::size_t p, std::size_t bytes, std::size_t start,
                         std::uint8_t* out) {
  for (; p < bytes; ++p)
    if (row[p] != row[p - 1]) {
      out = FlushRuns(out, row[start], p - start);
      start = p;
    }
  return FlushRuns(out, row[start], bytes - start);
}

}  // namespace

std::uint8_t* EncodeRunsScalar(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
  return EncodeRest(row, 1, bytes, 0, out);
}

// Run ends are found 64 bytes at a time, one bit a byte, so that the loop
// over them leaves (and mispredicts) once for each 64 bytes rather than for
// each 16; the rest as the scalar encoder does.
std::uint8_t* EncodeRunsSse2(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
#if defined(__SSE2__)
  std::size_t start = 0;
  std::size_t p = 1;
  auto ends16 = [&](std::size_t at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at - 1));
    return static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)) & 0xFFFF);
  };
  for (; p + 64 <= bytes; p += 64) {
    std::uint64_t ends = ends16(p) | ends16(p + 16) << 16 | ends16(p + 32) << 32 | ends16(p + 48) << 48;
    out = FlushEnds(row, p, ends, start, out);
  }
  for (; p + 16 <= bytes; p += 16) out = FlushEnds(row, p, ends16(p), start, out);
  return EncodeRest(row, p, bytes, start, out);
#else
  return EncodeRunsScalar(row, bytes, out);
#endif
}

#if defined(RASTER_SSSE3_ENCODER)

// A block of bytes holds a run end before byte j where it differs from the
// byte before; each such end closes the run that started at the previous
// end (or before the block), and that run's item is a count byte of
// 0xC0 + its length when needed, then its value. Every lane computes its
// would-be item at once: the previous start by a running maximum across
// the lanes, the length, whether a count byte is needed; the (count,
// value) pairs are then packed with byte shuffles, keeping the bytes of
// the lanes that end a run. A run carried in from before the block that
// would be too long for one count byte sends the block to the one-by-one
// emission. Nothing branches on the bytes but that and an empty block.

namespace {

// For each mask of eight bytes to keep: their positions in order as a byte
// shuffle of the low half of a vector and of the high half (0x80 clears
// the rest), the same for eight pairs of bytes, and how many there are;
// and for each mask of the eight (count, value) pairs whose count byte is
// kept, the shuffle that keeps those and every value.
// One table, so that one register holds its address; the 16-byte entries
// first, as an entry of 16 bytes takes a shift of its own to find and an
// offset would take one more.
struct KeptBytes {
  std::array<std::array<std::uint8_t, 16>, 256> pairs{};
  std::array<std::array<std::uint8_t, 16>, 256> items{};
  std::array<std::array<std::uint8_t, 8>, 256> low{}, high{};
  std::array<std::uint8_t, 256> count{};
};
constexpr KeptBytes kKept = [] {
  KeptBytes kept;
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (std::uint8_t b = 0; b < 8; ++b)
      if ((mask >> b & 1) != 0) {
        kept.low[mask][n] = b;
        kept.high[mask][n] = static_cast<std::uint8_t>(8 + b);
        kept.pairs[mask][2 * n] = static_cast<std::uint8_t>(2 * b);
        kept.pairs[mask][2 * n + 1] = static_cast<std::uint8_t>(2 * b + 1);
        ++n;
      }
    kept.count[mask] = static_cast<std::uint8_t>(n);
    unsigned i = 0;
    for (std::uint8_t b = 0; b < 8; ++b) {
      if ((mask >> b & 1) != 0) kept.items[mask][i++] = static_cast<std::uint8_t>(2 * b);
      kept.items[mask][i++] = static_cast<std::uint8_t>(2 * b + 1);
    }
    for (; i < 16; ++i) kept.items[mask][i] = 0x80;
    for (; n < 8; ++n) kept.low[mask][n] = kept.high[mask][n] = kept.pairs[mask][2 * n] = kept.pairs[mask][2 * n + 1] = 0x80;
  }
  return kept;
}();

// The bytes of `pairs` that the sixteen bits of `keep` mark, at `out`;
// sixteen are stored, the ones past the kept ones to be overwritten.
__attribute__((target("ssse3"))) inline std::uint8_t* Keep(__m128i pairs, unsigned keep, std::uint8_t* out) {
  unsigned low = keep & 0xFF;
  unsigned high = keep >> 8 & 0xFF;
  __m128i low_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKept.low[low].data()));
  __m128i high_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKept.high[high].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, low_order));
  out += kKept.count[low];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, high_order));
  return out + kKept.count[high];
}

constexpr int kLaneBias = 64;  // a lane's position plus this is its byte: a carried start fits too

// The items of the sixteen bytes from p on.
__attribute__((target("ssse3"))) inline std::uint8_t* Items16(const std::uint8_t* row, std::size_t p,
                                                              std::size_t& start, std::uint8_t* out) {
  __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + p - 1));
  __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + p)), before);
  auto ends = static_cast<unsigned>(~_mm_movemask_epi8(same) & 0xFFFF);
  if (ends == 0) return out;  // the pending run goes on
  std::size_t carried = p - start;
  // (The first end lies at most 15 bytes in.)
  if (carried > pcx::kMaxRun - 15 && carried + static_cast<std::size_t>(std::countr_zero(ends)) > pcx::kMaxRun)
    return FlushEnds(row, p, ends, start, out);
  const __m128i positions =
      _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm_set1_epi8(kLaneBias));
  const __m128i count_flag = _mm_set1_epi8(static_cast<char>(pcx::kCountFlag));
  __m128i is_end = _mm_xor_si128(same, _mm_set1_epi8(-1));
  // The start of the run each lane would close: the last end before it,
  // else the pending run's start.
  __m128i from = _mm_or_si128(_mm_slli_si128(_mm_and_si128(is_end, positions), 1),
                              _mm_cvtsi32_si128(static_cast<int>(kLaneBias - carried)));
  from = _mm_max_epu8(from, _mm_slli_si128(from, 1));
  from = _mm_max_epu8(from, _mm_slli_si128(from, 2));
  from = _mm_max_epu8(from, _mm_slli_si128(from, 4));
  from = _mm_max_epu8(from, _mm_slli_si128(from, 8));
  __m128i length = _mm_sub_epi8(positions, from);
  __m128i counted = _mm_or_si128(_mm_cmpgt_epi8(length, _mm_set1_epi8(1)),
                                 _mm_cmpeq_epi8(_mm_max_epu8(before, count_flag), before));
  __m128i keep_counts = _mm_and_si128(counted, is_end);
  __m128i counts = _mm_add_epi8(length, count_flag);
  out = Keep(_mm_unpacklo_epi8(counts, before),
             static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi8(keep_counts, is_end))), out);
  out = Keep(_mm_unpackhi_epi8(counts, before),
             static_cast<unsigned>(_mm_movemask_epi8(_mm_unpackhi_epi8(keep_counts, is_end))), out);
  start = p + static_cast<std::size_t>(31 ^ std::countl_zero(ends));  // the last end's lane
  return out;
}

}  // namespace

__attribute__((target("ssse3"))) std::uint8_t* EncodeRunsSsse3(const std::uint8_t* row, std::size_t bytes,
                                                                 std::uint8_t* out) {
  std::size_t start = 0;
  std::size_t p = 1;
  for (; p + 16 <= bytes; p += 16) out = Items16(row, p, start, out);
  return EncodeRest(row, p, bytes, start, out);
}

bool HasSsse3() { return __builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0; }

// Thirty-two bytes a block, in two passes over the row's runs. The first
// writes at `out`, for each run, a pair: where it ends (the position in
// the row of the byte after it, modulo 256) and its value; it keeps the
// pairs of the lanes that end a run, one shuffle for each eight lanes, and
// splits a run too long for one count byte into pieces, each a run of its
// own here. The second forms the items in place, sixteen bytes of pairs at
// a time: a run's length is its end less the end before, which never
// exceeds 63, so the difference modulo 256 is the length. So the first
// pass needs no lengths, and the second works on the runs alone, which
// are few: most lanes end no run.

namespace {

inline std::uint8_t* PairEnd(std::uint8_t* out, std::size_t end, std::uint8_t value) {
  out[0] = static_cast<std::uint8_t>(end & 0xFF);
  out[1] = value;
  return out + 2;
}

// The pairs of the run of `value` from `start` to `end`: pieces of 63,
// then the rest.
inline std::uint8_t* PairRuns(std::uint8_t* out, std::uint8_t value, std::size_t start, std::size_t end) {
  for (; end - start > pcx::kMaxRun; start += pcx::kMaxRun) out = PairEnd(out, start + pcx::kMaxRun, value);
  return PairEnd(out, end, value);
}

// The pairs of the eight lanes `ends` marks, at `out`; sixteen bytes are
// stored, the ones past the kept pairs to be overwritten.
__attribute__((target("avx2"))) inline std::uint8_t* KeepPairs(__m128i pairs, unsigned ends, std::uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKept.pairs[ends].data()))));
  return out + 2 * std::size_t{kKept.count[ends]};
}

// The pairs of the runs that end in the lanes `lanes` marks among the
// thirty-two bytes from p on; the pending run starts at `start`, which may
// lie in a lane left out.
__attribute__((target("avx2"))) inline std::uint8_t* Pairs32(const std::uint8_t* row, std::size_t p, std::uint32_t lanes,
                                                             std::size_t& start, std::uint8_t* out) {
  __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + p - 1));
  __m256i same = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + p)), before);
  auto ends = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(same)) & lanes;
  if (ends == 0) return out;  // the pending run goes on
  // A run from before the block that reaches past 63 bytes is split one
  // run at a time. (The first end lies at most 31 bytes in; the runs that
  // start in the block are shorter.)
  auto carried = static_cast<std::ptrdiff_t>(p) - static_cast<std::ptrdiff_t>(start);
  if (carried > pcx::kMaxRun - 31 && carried + std::countr_zero(ends) > pcx::kMaxRun) {
    for (; ends != 0; ends &= ends - 1) {
      std::size_t end = p + static_cast<std::size_t>(std::countr_zero(ends));
      out = PairRuns(out, row[start], start, end);
      start = end;
    }
    return out;
  }
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  __m256i positions = _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(p & 0xFF)), lane);
  // Pairs of lanes 0-7 and 16-23, and of lanes 8-15 and 24-31.
  __m256i low = _mm256_unpacklo_epi8(positions, before);
  __m256i high = _mm256_unpackhi_epi8(positions, before);
  out = KeepPairs(_mm256_castsi256_si128(low), ends & 0xFF, out);
  out = KeepPairs(_mm256_castsi256_si128(high), ends >> 8 & 0xFF, out);
  out = KeepPairs(_mm256_extracti128_si256(low, 1), ends >> 16 & 0xFF, out);
  out = KeepPairs(_mm256_extracti128_si256(high, 1), ends >> 24, out);
  start = p + static_cast<std::size_t>(31 - std::countl_zero(ends));  // the last end's lane
  return out;
}

// The items of the pairs in [first, end), written from `first` on: each
// sixteen bytes are in a register before any of their items is stored,
// and the last pair before them is kept in one. Every value is kept, so
// one shuffle keeps the eight pairs' items, chosen by which of them keep
// their count byte.
__attribute__((target("avx2"))) std::uint8_t* FormItems(std::uint8_t* first, const std::uint8_t* end) {
  const __m128i count_flag = _mm_set1_epi8(static_cast<char>(pcx::kCountFlag));
  const __m128i end_bytes = _mm_set1_epi16(0x00FF);
  __m128i previous = _mm_setzero_si128();  // the first run starts at 0
  std::uint8_t* out = first;
  for (const std::uint8_t* in = first; in < end; in += 16) {
    __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // In the even bytes: each run's end less the one before.
    __m128i length = _mm_sub_epi8(pairs, _mm_alignr_epi8(pairs, previous, 14));
    previous = pairs;
    // In the odd bytes: a value that could be read as a count.
    __m128i high_value = _mm_cmpeq_epi8(_mm_max_epu8(pairs, count_flag), pairs);
    __m128i counted = _mm_or_si128(_mm_cmpgt_epi8(length, _mm_set1_epi8(1)), _mm_srli_si128(high_value, 1));
    __m128i items = _mm_blendv_epi8(pairs, _mm_add_epi8(length, count_flag), end_bytes);
    // One bit a pair: whether its count byte is kept.
    auto counts = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packus_epi16(_mm_and_si128(counted, end_bytes), _mm_setzero_si128())));
    // The pairs there are (the last sixteen bytes may hold fewer than
    // eight): each gives its value, and its count where kept.
    auto there = static_cast<unsigned>(std::min<std::ptrdiff_t>(end - in, 16)) / 2;
    if (there < 8) counts &= (1U << there) - 1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(items, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKept.items[counts].data()))));
    out += there + kKept.count[counts];
  }
  return out;
}

}  // namespace

__attribute__((target("avx2"))) std::uint8_t* EncodeRunsAvx2(const std::uint8_t* row, std::size_t bytes,
                                                               std::uint8_t* out) {
  std::size_t start = 0;
  std::size_t p = 1;
  std::uint8_t* pairs = out;
  for (; p + 32 <= bytes; p += 32) pairs = Pairs32(row, p, ~0U, start, pairs);
  if (p < bytes && bytes > 32) {
    // The last bytes as the lanes of the block that ends with the row.
    pairs = Pairs32(row, bytes - 32, ~0U << (32 - (bytes - p)), start, pairs);
  } else {
    for (; p < bytes; ++p)
      if (row[p] != row[p - 1]) {
        pairs = PairRuns(pairs, row[start], start, p);
        start = p;
      }
  }
  pairs = PairRuns(pairs, row[start], start, bytes);
  return FormItems(out, pairs);
}

bool HasAvx2() { return __builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0; }

#else

std::uint8_t* EncodeRunsSsse3(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
  return EncodeRunsSse2(row, bytes, out);
}

bool HasSsse3() { return false; }

std::uint8_t* EncodeRunsAvx2(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
  return EncodeRunsSsse3(row, bytes, out);
}

bool HasAvx2() { return false; }

#endif

}  // namespace raster
