/* A plain C translation of a raster print file into a PCX image, for the
 * benchmark: the bytes mervane writes for a well-formed raster, read and
 * written in 1 MiB blocks, with no screen and no checks beyond what the
 * translation needs. Usage: plain_mervane IN.PRP OUT.PCX */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20, kMaxRow = 9999 };

static uint8_t in[kBlock + 2 + kMaxRow];
static uint8_t out[kBlock + 4 * kMaxRow];
static uint8_t row[kMaxRow];
static size_t out_used, have, at;
static int in_fd, out_fd;

static int flush_out(void) {
  size_t done = 0;
  while (done < out_used) {
    ssize_t n = write(out_fd, out + done, out_used - done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  out_used = 0;
  return 0;
}

/* At least `need` bytes at `at`, or fewer at the end of the file. */
static size_t fill(size_t need) {
  if (have - at < need) {
    memmove(in, in + at, have - at);
    have -= at;
    at = 0;
    while (have < need) {
      ssize_t n = read(in_fd, in + have, kBlock);
      if (n <= 0) break;
      have += (size_t)n;
    }
  }
  return have - at;
}

static void put_word(int v) {
  out[out_used++] = (uint8_t)(v & 0xFF);
  out[out_used++] = (uint8_t)(v >> 8 & 0xFF);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  in_fd = open(argv[1], O_RDONLY);
  out_fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in_fd < 0 || out_fd < 0 || fill(10) < 10) return 1;
  int width = (int16_t)(in[4] | in[5] << 8), max_row = (int16_t)(in[6] | in[7] << 8);
  at = 10;
  int bytes = width / 8 + (width % 8 != 0);
  if (bytes < 1 || bytes > 4095 || max_row < 0 || max_row > 32766) return 1;
  const uint8_t head[4] = {10, 2, 1, 1};
  memcpy(out, head, 4);
  out_used = 4;
  put_word(0), put_word(0), put_word(bytes * 8 - 1), put_word(max_row), put_word(bytes * 8), put_word(max_row + 1);
  memset(out + out_used, 0, 3), out_used += 3;
  memset(out + out_used, 255, 45), out_used += 45;
  out[out_used++] = 0, out[out_used++] = 1;
  put_word(bytes);
  memset(out + out_used, 0, 60), out_used += 60;
  for (;;) {
    if (fill(2) < 2) return 1;
    int n = (int16_t)(in[at] | in[at + 1] << 8);
    at += 2;
    if (n < 0 || n > 32000) break;
    if (n > kMaxRow || fill((size_t)n) < (size_t)n) return 1;
    int keep = n < bytes ? n : bytes;
    for (int p = 0; p < keep; ++p) row[p] = (uint8_t)~in[at + (size_t)p];
    memset(row + keep, 255, (size_t)(bytes - keep));
    at += (size_t)n;
    /* Runs of at most 63; a count byte for a run or a byte from 0xC0 up. */
    for (int p = 0; p < bytes;) {
      uint8_t v = row[p];
      int run = 1;
      while (p + run < bytes && row[p + run] == v && run < 63) ++run;
      if (run > 1 || v >= 0xC0) out[out_used++] = (uint8_t)(0xC0 + run);
      out[out_used++] = v;
      p += run;
    }
    if (out_used >= kBlock && flush_out() != 0) return 1;
  }
  return flush_out() == 0 && close(out_fd) == 0 ? 0 : 1;
}
