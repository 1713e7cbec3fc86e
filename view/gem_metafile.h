// A GEM VDI metafile read record by record, in either byte order: the
// header by its own length, then records of an opcode, a vertex count, an
// integer count and a sub-opcode, the vertices (x, y pairs) and the
// integers, until the end word -1 or the end of the file. Memory stays
// that of the largest record, whatever the file's size.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace view {

struct GemHeader {
  bool big_endian = false;   // metafiles from Atari machines
  int header_words = 0;      // 14, 24 or more
  int version = 0;
  int coordinates = 0;       // 0: normalized (origin bottom left), 2: raster (origin top left)
  int min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // the extents
  int page_width = 0, page_height = 0;              // tenths of a millimetre, 0 when not given
  int window_llx = 0, window_lly = 0, window_urx = 0, window_ury = 0;  // 0, 0, 0, 0 when not given
};

struct GemRecord {
  int opcode = 0;
  int sub_opcode = 0;
  std::vector<std::int16_t> points;    // x, y, x, y, ...
  std::vector<std::int16_t> integers;
};

class GemReader {
 public:
  explicit GemReader(std::istream& in) : in_(in) {}
  // False with a message in error() when the file is no metafile.
  bool ReadHeader(GemHeader& header);
  // For a reader of a stream put back where the records begin (after a
  // first pass over them): what this reader had read ahead is dropped.
  void SkipHeader(const GemHeader& header);
  // The next record; false at the end word or the end of the file (then
  // error() is empty), or at a record the file cuts or a count beyond the
  // end (then error() says what is wrong).
  bool Next(GemRecord& record);
  const std::string& error() const { return error_; }
  long long records() const { return records_; }

 private:
  bool Word(std::int16_t& w);
  bool Words(std::vector<std::int16_t>& words, std::size_t count);
  bool Fill();

  std::istream& in_;
  // The file is read a block at a time: bytes [next_, end_) of block_.
  std::vector<unsigned char> block_ = std::vector<unsigned char>(64 * 1024);
  std::size_t next_ = 0, end_ = 0;
  bool big_endian_ = false;
  std::string error_;
  long long records_ = 0;
  long long offset_ = 0;  // in words
};

}  // namespace view
