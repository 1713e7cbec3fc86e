/* A plain C translation of a plot file into a GEM metafile, for the
 * benchmark: the bytes quillan writes for a plot that ends with an end
 * record, read and written in 1 MiB blocks, with no screen and no checks
 * beyond what the translation needs. Usage: plain_quillan IN.PLT OUT.GEM */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };

static uint8_t in[kBlock + 8];
static uint8_t out[kBlock + 64];
static size_t out_used;
static int out_fd;

static const int16_t kPrologue[45] = {-1, 14, 101, 2, 0, 0, 0, 11999, 1905, 1905, 0, 11999, 0, 0, 32,
                                      0, 1, 0, 1, 108, 0, 2, 0, 2, 2, 104, 0, 1, 0, 0,
                                      23, 0, 1, 0, 1, 17, 0, 1, 0, 1, 15, 0, 1, 0, 1};
static const int16_t kWidth[17] = {0, 1, 5, 8, 11, 15, 30, 45, 60, 90, 120, 150, 1, 1, 1, 1, 1};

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

static void put(int16_t w) {
  out[out_used++] = (uint8_t)((uint16_t)w & 0xFF);
  out[out_used++] = (uint8_t)((uint16_t)w >> 8);
}

static int16_t word_at(const uint8_t* p) {
  int16_t w;
  memcpy(&w, p, 2); /* little-endian host */
  return w;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in_fd = open(argv[1], O_RDONLY);
  out_fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in_fd < 0 || out_fd < 0) return 1;
  for (int i = 0; i < 45; ++i) put(kPrologue[i]);
  int16_t x = 0, y = 0, max_x = 0, max_y = 0;
  size_t have = 0, at = 0;
  for (;;) {
    if (have - at < 5) { /* keep a whole record in the block */
      memmove(in, in + at, have - at);
      have -= at;
      at = 0;
      ssize_t n = read(in_fd, in + have, kBlock);
      if (n < 0) return 1;
      have += (size_t)n;
      if (have == 0) return 1;
    }
    uint8_t op = in[at];
    if (op == 4 || op == 3) {
      if (have - at < 5) return 1;
      int16_t nx = word_at(in + at + 1), ny = word_at(in + at + 3);
      at += 5;
      if (op == 4) {
        if (x > max_x) max_x = x;
        if (nx > max_x) max_x = nx;
        if (y > max_y) max_y = y;
        if (ny > max_y) max_y = ny;
        int16_t record[8] = {6, 2, 0, 0, x, (int16_t)(12000 - y), nx, (int16_t)(12000 - ny)};
        memcpy(out + out_used, record, sizeof record); /* little-endian host */
        out_used += sizeof record;
      }
      x = nx;
      y = ny;
    } else if (op == 5) {
      if (have - at < 2 || in[at + 1] < 1 || in[at + 1] > 16) return 1;
      int16_t record[6] = {16, 1, 0, 0, kWidth[in[at + 1]], 0};
      memcpy(out + out_used, record, sizeof record);
      out_used += sizeof record;
      at += 2;
    } else if (op == 1 || op == 6 || op == 7) {
      at += 2;
    } else if (op == 8) {
      at += 1;
    } else {
      break; /* an end record */
    }
    if (out_used >= kBlock && flush_out() != 0) return 1;
  }
  put(-1);
  if (flush_out() != 0) return 1;
  uint8_t patch[4];
  int16_t a = (int16_t)(12000 - max_y);
  patch[0] = (uint8_t)((uint16_t)a & 0xFF), patch[1] = (uint8_t)((uint16_t)a >> 8);
  patch[2] = (uint8_t)((uint16_t)max_x & 0xFF), patch[3] = (uint8_t)((uint16_t)max_x >> 8);
  if (pwrite(out_fd, patch, 4, 10) != 4) return 1;
  uint8_t window[4] = {patch[2], patch[3], patch[0], patch[1]};
  if (pwrite(out_fd, window, 4, 24) != 4) return 1;
  return close(out_fd) == 0 ? 0 : 1;
}
