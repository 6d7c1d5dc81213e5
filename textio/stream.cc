/*
 * Carries text between bytes and UTF-16 in pieces, keeping just enough state to give the same
 * result as one pass. On the way in, bytes wait until the signature can be judged, then each chunk
 * is decoded up to its last complete character. On the way out, line ends are made uniform and the
 * text is buffered, encoded and handed to the sink. Each stage needs its Finish call, which
 * releases what was held for a next piece.
 */
#include "textio/stream.h"

#include <utility>

#include "system/codepage.h"
#include "system/utf.h"

namespace linesubst {

SourceDecoder::SourceDecoder(const TEncoding& default_encoding)
    : default_encoding_(&default_encoding), encoding_(&default_encoding) {}

bool SourceDecoder::Feed(std::string_view bytes, std::u16string* text, size_t* invalid_at) {
  if (decided_) return Decode(bytes, false, text, invalid_at);
  pending_.append(bytes);
  // The longest signature is three bytes long.
  if (pending_.size() < 3) return true;
  return DecideAndDecode(false, text, invalid_at);
}

bool SourceDecoder::Finish(std::u16string* text, size_t* invalid_at) {
  if (decided_) return Decode({}, true, text, invalid_at);
  return DecideAndDecode(true, text, invalid_at);
}

bool SourceDecoder::DecideAndDecode(bool last, std::u16string* text, size_t* invalid_at) {
  const size_t skip = TEncoding::GetBufferEncoding(pending_, &encoding_, *default_encoding_);
  decided_ = true;
  // Starting at the signature's size makes error offsets count from the start of the source.
  consumed_ = skip;
  const std::string start = pending_.substr(skip);
  // Decode puts pending_ in front of its input, so bytes left here would be decoded twice.
  pending_.clear();
  return Decode(start, last, text, invalid_at);
}

bool SourceDecoder::Decode(std::string_view bytes, bool last, std::u16string* text,
                           size_t* invalid_at) {
  std::string joined;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    pending_.clear();
    bytes = joined.append(bytes);
  }
  size_t complete = bytes.size();
  if (!last) {
    // Encodings are told apart by address. Any object other than these three is cast to
    // TMBCSEncoding below, so a default encoding must be one or the other.
    if (encoding_ == &TEncoding::UTF8()) {
      complete = sys::Utf8CompletePrefix(bytes);
    } else if (encoding_ == &TEncoding::Unicode() || encoding_ == &TEncoding::BigEndianUnicode()) {
      // Rounds down to whole two-byte units: 5 bytes give 4, and one waits.
      complete = bytes.size() & ~size_t{1};
    } else {
      complete = sys::CompletePrefix(static_cast<const TMBCSEncoding*>(encoding_)->CodePage(),
                                     bytes);
    }
  }
  pending_.assign(bytes.substr(complete));
  std::u16string piece;
  size_t bad = 0;
  if (!encoding_->Decode(bytes.substr(0, complete), &piece, &bad)) {
    *invalid_at = static_cast<size_t>(consumed_) + bad;
    return false;
  }
  consumed_ += complete;
  text->append(piece);
  return true;
}

void LineEnds::Feed(std::u16string_view text, std::u16string* out) {
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  // An empty piece leaves the flag set, so the LF is still recognised in a later piece. "a\r" then
  // "\nb" gives one line end, not two.
  if (after_cr_ && p != end) {
    if (*p == u'\n') ++p;  // the LF of a CR LF cut in two
    after_cr_ = false;
  }
  while (p != end) {
    // Text up to the next line end goes over in one piece.
    const char16_t* stop = p;
    while (stop != end && *stop != u'\r' && *stop != u'\n') ++stop;
    if (stop != p) {
      out->append(p, static_cast<size_t>(stop - p));
      line_open_ = true;
    }
    if (stop == end) break;
    *out += u"\r\n";
    line_open_ = false;
    p = stop + 1;
    if (*stop == u'\r') {
      // The line end is already written; what is unknown is whether an LF belonging to it follows.
      if (p == end) {
        after_cr_ = true;
      } else if (*p == u'\n') {
        ++p;
      }
    }
  }
}

void LineEnds::Finish(std::u16string* out) {
  // "a" gains a line end, while "a\r\n" and empty text gain nothing.
  if (line_open_) *out += u"\r\n";
  line_open_ = false;
  after_cr_ = false;
}

TextEncoder::TextEncoder(const TEncoding& encoding, bool write_bom, ByteSink* sink,
                         size_t flush_bytes)
    : encoding_(encoding), sink_(sink), flush_units_(flush_bytes / 2 + 1) {
  const std::string_view preamble = write_bom ? encoding.GetPreamble() : "";
  // Written at construction, so even empty text gets its signature.
  if (!preamble.empty()) sink_->Write(preamble);
}

void TextEncoder::Feed(std::u16string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= flush_units_) Flush(false);
}

void TextEncoder::Finish() { Flush(true); }

void TextEncoder::Flush(bool last) {
  // A high surrogate at the end waits for its partner, so that the pair is
  // encoded as one character.
  size_t take = buffer_.size();
  // At the end no partner can come, so a lone surrogate is passed on to the encoding as it is.
  if (!last && take > 0 && buffer_[take - 1] >= 0xD800 && buffer_[take - 1] <= 0xDBFF) --take;
  if (take == 0) return;
  const std::string bytes = encoding_.GetBytes(std::u16string_view(buffer_).substr(0, take));
  buffer_.erase(0, take);
  if (!bytes.empty()) sink_->Write(bytes);
}

}  // namespace linesubst
