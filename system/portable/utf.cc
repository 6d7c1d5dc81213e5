#include "system/portable/utf.h"

#include <cstdint>
#include <cstring>

namespace linesubst::sys {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

// The maximal ill-formed subpart follows the Unicode recommendation that
// also W3C and Windows use.
char* PutUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

size_t Utf8SequenceAt(std::string_view bytes, size_t i, char32_t* value, size_t* ill_length) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t b0 = at(i);
  if (b0 < 0x80) {
    *value = b0;
    return 1;
  }
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *ill_length = 1;
    return 0;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= bytes.size()) break;
    const uint8_t b = at(i + k);
    if (b < lo || b > hi) break;
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (k <= need) {
    *ill_length = k;
    return 0;
  }
  *value = cp;
  return need + 1;
}

namespace {

void AppendCodePoint(char32_t cp, std::u16string* out) {
  char16_t units[2];
  out->append(units, static_cast<size_t>(PutUtf16(cp, units) - units));
}

void AppendUtf8(char32_t cp, std::string* out) {
  char bytes[4];
  out->append(bytes, static_cast<size_t>(PutUtf8(cp, bytes) - bytes));
}

// Shared by both encoders: `escape` is called for an unpaired surrogate and
// appends what stands for it.
template <typename Escape>
std::string EncodeWith(std::u16string_view text, Escape escape) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(CombineSurrogates(u, text[i + 1]), &out);
      ++i;
    } else if (IsSurrogate(u)) {
      escape(u, &out);
    } else {
      AppendUtf8(u, &out);
    }
  }
  return out;
}

// Shared by both lenient decoders: `bad` is called where bytes[i] starts no
// well-formed sequence, the maximal ill-formed subpart being `ill` bytes
// long; it appends what stands for them and returns how many bytes it took.
template <typename Bad>
std::u16string DecodeWith(std::string_view bytes, Bad bad) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    size_t ill;
    const size_t n = Utf8SequenceAt(bytes, i, &cp, &ill);
    if (n == 0) {
      i += bad(bytes, i, ill, &out);
    } else {
      AppendCodePoint(cp, &out);
      i += n;
    }
  }
  return out;
}

}  // namespace

bool DecodeUtf8Strict(std::string_view bytes, std::u16string* out, size_t* invalid_at) {
  // No more units than bytes; written through a pointer, trimmed at the end.
  out->resize(bytes.size());
  char16_t* o = out->data();
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the bulk of most texts, go eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, b + i, 8);
      if (word & 0x8080808080808080u) break;
      for (int k = 0; k < 8; ++k) o[k] = b[i + k];
      o += 8;
      i += 8;
    }
    if (i == bytes.size()) break;
    if (b[i] < 0x80) {
      *o++ = b[i++];
      continue;
    }
    char32_t cp;
    size_t ill;
    const size_t n = Utf8SequenceAt(bytes, i, &cp, &ill);
    if (n == 0) {
      *invalid_at = i;
      return false;
    }
    o = PutUtf16(cp, o);
    i += n;
  }
  out->resize(static_cast<size_t>(o - out->data()));
  return true;
}

size_t Utf8CompletePrefix(std::string_view bytes) {
  // A sequence is at most four bytes long, so only the last three can begin
  // an unfinished one.
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const size_t start = n - back;
    const uint8_t b = static_cast<uint8_t>(bytes[start]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    char32_t cp;
    size_t ill = 0;
    if (Utf8SequenceAt(bytes, start, &cp, &ill) == 0 && ill == back && b >= 0xC2 && b <= 0xF4) {
      return start;  // every byte so far fits; the end cut the sequence off
    }
    return n;
  }
  return n;
}

std::u16string DecodeUtf8Lenient(std::string_view bytes) {
  return DecodeWith(bytes, [](std::string_view, size_t, size_t ill, std::u16string* out) {
    out->push_back(kReplacement);
    return ill;
  });
}

std::string EncodeUtf8(std::u16string_view text) {
  return EncodeWith(text, [](char16_t, std::string* out) { AppendUtf8(kReplacement, out); });
}

void DecodeUtf16(std::string_view bytes, bool big_endian, std::u16string* out) {
  const size_t units = bytes.size() / 2;
  const size_t base = out->size();
  out->resize(base + units);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  char16_t* dst = out->data() + base;
  for (size_t i = 0; i < units; ++i) {
    const uint8_t first = p[2 * i], second = p[2 * i + 1];
    dst[i] = big_endian ? static_cast<char16_t>((first << 8) | second)
                        : static_cast<char16_t>((second << 8) | first);
  }
}

std::u16string DecodeUtf8Escaped(std::string_view bytes) {
  return DecodeWith(bytes, [](std::string_view bad, size_t i, size_t, std::u16string* out) {
    out->push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(bad[i])));
    return size_t{1};
  });
}

std::string EncodeUtf8Escaped(std::u16string_view text) {
  return EncodeWith(text, [](char16_t u, std::string* out) {
    if (u >= 0xDC80 && u <= 0xDCFF) {
      out->push_back(static_cast<char>(u - 0xDC00));
    } else {
      AppendUtf8(kReplacement, out);
    }
  });
}

}  // namespace linesubst::sys
