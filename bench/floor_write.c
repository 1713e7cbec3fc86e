/* The floor of writing an output: BYTES bytes into a new file from one
 * filled 256 KiB buffer, as the programs' buffers write them, with no
 * translation at all. Given INPUT too, it reads that file 256 KiB at a
 * time and writes the output's share of each part after it: the floor of
 * one thread that must both read and write, as a translator does.
 * Usage: floor_write BYTES FILE [INPUT] */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBuffer = 256 * 1024 };

static unsigned char buffer[kBuffer];
static unsigned char input[kBuffer];

static int write_bytes(int fd, long long count) {
  while (count > 0) {
    size_t part = count < kBuffer ? (size_t)count : kBuffer;
    ssize_t n = write(fd, buffer, part);
    if (n <= 0) return -1;
    count -= n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  long long bytes = atoll(argv[1]);
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  memset(buffer, 0x5A, sizeof buffer);
  if (argc == 4) {
    int in = open(argv[3], O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0 || st.st_size <= 0) return 1;
    long long read_so_far = 0, written = 0;
    ssize_t n;
    while ((n = read(in, input, sizeof input)) > 0) {
      read_so_far += n;
      long long due = (long long)((double)bytes * (double)read_so_far / (double)st.st_size);
      if (due > written) {
        if (write_bytes(fd, due - written) != 0) return 1;
        written = due;
      }
    }
    if (n < 0 || close(in) != 0 || write_bytes(fd, bytes - written) != 0) return 1;
  } else if (write_bytes(fd, bytes) != 0) {
    return 1;
  }
  return close(fd) == 0 ? 0 : 1;
}
