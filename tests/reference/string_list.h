// The line list: the text's lines in file order, loaded from the source and
// saved to the destination, the whole text in memory at once. The program
// streams instead (driver/rewrite/rewriter.h); this plain form of the same rules is
// what the tests check the stream against.
#ifndef LINESUBST_TESTS_REFERENCE_STRING_LIST_H_
#define LINESUBST_TESTS_REFERENCE_STRING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reference/lines.h"
#include "textio/encodings/encoding.h"

namespace linesubst {

class TStringList {
 public:
  // An empty list whose DefaultEncoding() is the ANSI encoding, made now if
  // no earlier request made it. Raises EEncodingError when it cannot be made.
  TStringList();
  // An empty list that reads signature-less text in `default_encoding`.
  explicit TStringList(const TEncoding& default_encoding);

  size_t Count() const { return lines_.size(); }
  std::u16string_view Get(size_t index) const {
    return std::u16string_view(text_).substr(lines_[index].start, lines_[index].length);
  }

  // Replaces all lines: `lines` are spans into `text`.
  void SetLines(std::u16string text, std::vector<LineSpan> lines);

  // Every line followed by LineBreak().
  std::u16string Text() const { return JoinLines(text_, lines_, LineBreak()); }

  const TEncoding& DefaultEncoding() const { return *default_encoding_; }
  // The encoding the last load found; DefaultEncoding() before any load.
  const TEncoding& Encoding() const { return *encoding_; }
  std::u16string_view LineBreak() const { return u"\r\n"; }
  bool WriteBOM() const { return true; }

  // Replaces the lines with those of the file `name`: its signature chooses
  // UTF-8 or UTF-16, and without one it is read in DefaultEncoding(). The
  // file is closed before this returns, whatever the outcome. Raises
  // EFOpenError when it cannot be opened, ERangeError when it holds
  // kMaxSourceSize bytes or more (source_file.h), EReadError when reading fails, and
  // EEncodingError when UTF-8 after a UTF-8 signature is not well formed.
  void LoadFromFile(std::u16string_view name);

  // The decoding and splitting part of LoadFromFile, for bytes in memory.
  // `name` only serves the message of an EEncodingError.
  void LoadFromBytes(std::string_view bytes, std::u16string_view name);

  // Writes the list to the file `name`: the signature of `encoding`
  // (DefaultEncoding() when null) if WriteBOM(), then Text() in that
  // encoding. The file's old content stays until the new one is complete,
  // and then the new one replaces it in one step; after any failure the file
  // is as it was. Raises EFCreateError, before anything is written, when the
  // file cannot be created or replaced, and EWriteError when writing fails.
  void SaveToFile(std::u16string_view name, const TEncoding* encoding) const;

  // The bytes SaveToFile writes.
  std::string SaveToBytes(const TEncoding* encoding) const;

 private:
  // Decodes the text after a signature of `signature_size` bytes and splits it.
  void LoadText(const TEncoding& encoding, size_t signature_size, std::string_view bytes,
                std::u16string_view name);

  std::u16string text_;
  std::vector<LineSpan> lines_;
  const TEncoding* default_encoding_;
  const TEncoding* encoding_;
};

}  // namespace linesubst

#endif  // LINESUBST_TESTS_REFERENCE_STRING_LIST_H_
