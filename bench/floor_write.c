/* The floor of writing an output: BYTES bytes into a new file from one
 * filled 256 KiB buffer, as the programs' buffers write them, with no
 * translation at all. Usage: floor_write BYTES FILE */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBuffer = 256 * 1024 };

static unsigned char buffer[kBuffer];

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long long left = atoll(argv[1]);
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  memset(buffer, 0x5A, sizeof buffer);
  while (left > 0) {
    size_t part = left < kBuffer ? (size_t)left : kBuffer;
    ssize_t n = write(fd, buffer, part);
    if (n <= 0) return 1;
    left -= n;
  }
  return close(fd) == 0 ? 0 : 1;
}
