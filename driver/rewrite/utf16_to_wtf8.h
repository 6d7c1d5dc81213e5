// UTF-16 text, arriving as bytes in pieces, turned into UTF-8 in which
// unpaired surrogates are kept, each as the three bytes UTF-8 would give its
// code point (the form known as WTF-8). Nothing is lost, ASCII stays ASCII
// byte for byte, and the units come back exactly (Wtf8UnitsAt), so the byte
// rewriter can take UTF-16 text.
#ifndef LINESUBST_DRIVER_REWRITE_UTF16_TO_WTF8_H_
#define LINESUBST_DRIVER_REWRITE_UTF16_TO_WTF8_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "driver/rewrite/kernels/utf16_narrow.h"

namespace linesubst {

class Utf16ToWtf8 {
 public:
  // Runs of units below U+0800 go through `narrow`.
  Utf16ToWtf8(bool big_endian, const Utf16Narrow& narrow)
      : big_endian_(big_endian), narrow_(narrow) {}

  // The text of the next `bytes`, valid until the next call. A unit cut in
  // two by the pieces, and a high surrogate at the end, wait for the next
  // piece.
  std::string_view Feed(std::string_view bytes);

  // What waits; an odd last byte is dropped, as decoding drops it.
  std::string_view Finish();

 private:
  std::string_view Convert(std::string_view bytes);

  bool big_endian_;
  const Utf16Narrow& narrow_;
  std::string held_;
  // The text made, in a buffer that is only ever made larger: a string
  // would fill every byte it grows by before the text overwrites it.
  std::unique_ptr<char[]> out_;
  size_t out_size_ = 0;
};

// `text` as Utf16ToWtf8 makes it.
std::string Wtf8Of(std::u16string_view text);

// The UTF-16 units of the WTF-8 sequence at p (at least one byte, which is
// above 0x7F, in text that Utf16ToWtf8 made): writes one or two units to
// units[] and returns the sequence's length; *count gets the number of units.
size_t Wtf8UnitsAt(const char* p, char16_t units[2], size_t* count);

}  // namespace linesubst

#endif  // LINESUBST_DRIVER_REWRITE_UTF16_TO_WTF8_H_
