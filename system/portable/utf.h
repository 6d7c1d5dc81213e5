// UTF-8 and UTF-16: the surrogates and the conversions, for every part of
// the program that handles either.
//
// Pure functions over memory. Positions and lengths of UTF-16 text count code
// units; nothing here allocates beyond its result or touches the system.
#ifndef LINESUBST_SYSTEM_PORTABLE_UTF_H_
#define LINESUBST_SYSTEM_PORTABLE_UTF_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace linesubst::sys {

// A high surrogate (U+D800 to U+DBFF) followed by a low one (U+DC00 to
// U+DFFF) is one character from U+10000 to U+10FFFF; either by itself is
// unpaired.
constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The character of the pair `high`, `low`.
constexpr char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
}

// Writes the UTF-16 of the code point `cp` (below 0x110000) at `out`: the
// unit itself, or the pair above U+FFFF. Returns the end.
inline char16_t* PutUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
  return out;
}

// Strict UTF-8 (RFC 3629) to UTF-16; characters above U+FFFF become surrogate
// pairs. On success returns true and replaces *out. When any sequence is not
// well formed (overlong forms, surrogates, values above U+10FFFF, stray
// continuation bytes, a sequence cut off by the end) returns false, sets
// *invalid_at to the offset of the first byte of the first such sequence and
// leaves *out unspecified.
bool DecodeUtf8Strict(std::string_view bytes, std::u16string* out, size_t* invalid_at);

// The well-formed UTF-8 sequence at bytes[i]: returns its length and sets
// *value, or returns 0 when none starts there and sets *ill_length to the
// length of the maximal ill-formed subpart (at least 1). A sequence that the
// end of `bytes` cuts off is ill-formed, its subpart running to the end.
size_t Utf8SequenceAt(std::string_view bytes, size_t i, char32_t* value, size_t* ill_length);

// Lenient UTF-8 to UTF-16: each maximal ill-formed subpart becomes one U+FFFD.
// Never fails.
std::u16string DecodeUtf8Lenient(std::string_view bytes);

// The length of the longest prefix of `bytes` that does not end inside a
// sequence that more bytes could still complete: `bytes` less a trailing
// well-formed but unfinished sequence. Lets a stream decode chunk by chunk.
size_t Utf8CompletePrefix(std::string_view bytes);

// Writes the UTF-8 of the code point `cp` (below 0x110000) at `out`, one to
// four bytes, and returns the end.
char* PutUtf8(char32_t cp, char* out);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD (EF BF BD).
std::string EncodeUtf8(std::u16string_view text);

// Appends the code units of `bytes`, two bytes a unit, to *out. The first byte
// of a pair is the low byte unless `big_endian`. An odd last byte is ignored.
void DecodeUtf16(std::string_view bytes, bool big_endian, std::u16string* out);

// A lossless pair for byte strings that are meant to be UTF-8 but need not be
// (POSIX file names and arguments). Bytes outside well-formed sequences map to
// the lone low surrogates U+DC80..U+DCFF, one unit a byte, and come back as the
// same bytes, so EncodeUtf8Escaped(DecodeUtf8Escaped(b)) == b for every b.
// Other unpaired surrogates encode as U+FFFD.
std::u16string DecodeUtf8Escaped(std::string_view bytes);
std::string EncodeUtf8Escaped(std::u16string_view text);

}  // namespace linesubst::sys

#endif  // LINESUBST_SYSTEM_PORTABLE_UTF_H_
