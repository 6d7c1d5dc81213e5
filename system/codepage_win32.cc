#include <windows.h>

#include <climits>

#include "system/codepage.h"
#include "system/utf.h"

namespace linesubst::sys {
namespace {

const wchar_t* Wide(std::u16string_view s) { return reinterpret_cast<const wchar_t*>(s.data()); }

// The services take int counts. Replacing can grow a text past that, so text
// is encoded in chunks that never end inside a surrogate pair.
constexpr size_t kMaxChunk = INT_MAX / 4;

}  // namespace

uint32_t AnsiCodePage() { return GetACP(); }

uint32_t OemCodePage() { return GetOEMCP(); }

bool IsCodePageValid(uint32_t code_page) {
  CPINFO info;
  return GetCPInfo(code_page, &info) != 0;
}

std::u16string MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  // UTF-8 is converted by the code both builds share: it replaces each bad
  // sequence as Windows documents, where Wine's conversion drops a byte
  // after a bad sequence at the very end of its input.
  if (code_page == kCodePageUtf8) return DecodeUtf8Lenient(bytes);
  std::u16string out;
  if (bytes.empty()) return out;
  // The source is below 2 GiB, so one call pair covers it.
  const int in_len = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), in_len, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(code_page, 0, bytes.data(), in_len, reinterpret_cast<wchar_t*>(out.data()),
                      n);
  return out;
}

size_t CompletePrefix(uint32_t code_page, std::string_view bytes) {
  if (code_page == kCodePageUtf8) return Utf8CompletePrefix(bytes);
  CPINFO info;
  if (!GetCPInfo(code_page, &info) || info.MaxCharSize == 1) return bytes.size();
  bool lead[256] = {};
  for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2) {
    for (int b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b) lead[b] = true;
  }
  // The conversion takes a lead byte and whatever follows it as one
  // character, so only a lead byte in the last place is unfinished.
  size_t i = 0;
  while (i < bytes.size()) i += lead[static_cast<unsigned char>(bytes[i])] ? 2 : 1;
  return i > bytes.size() ? bytes.size() - 1 : bytes.size();
}

std::string WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  if (code_page == kCodePageUtf8) return EncodeUtf8(text);
  std::string out;
  while (!text.empty()) {
    size_t take = text.size() < kMaxChunk ? text.size() : kMaxChunk;
    if (take < text.size() && text[take - 1] >= 0xD800 && text[take - 1] <= 0xDBFF) {
      --take;
    }
    const int len = static_cast<int>(take);
    const int n = WideCharToMultiByte(code_page, 0, Wide(text), len, nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      const size_t base = out.size();
      out.resize(base + static_cast<size_t>(n));
      WideCharToMultiByte(code_page, 0, Wide(text), len, out.data() + base, n, nullptr, nullptr);
    }
    text.remove_prefix(take);
  }
  return out;
}

}  // namespace linesubst::sys
