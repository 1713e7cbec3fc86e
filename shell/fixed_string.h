// A string of fixed capacity in static storage; appending past the
// capacity cuts the text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace shell {

template <std::size_t Capacity>
class FixedString {
 public:
  void Clear() { size_ = 0; }
  FixedString& Append(std::string_view text) {
    for (char c : text) {
      if (size_ == Capacity) break;
      chars_[size_++] = c;
    }
    return *this;
  }
  std::string_view View() const { return {chars_.data(), size_}; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  char& operator[](std::size_t i) { return chars_[i]; }

 private:
  std::array<char, Capacity> chars_{};
  std::size_t size_ = 0;
};

}  // namespace shell
