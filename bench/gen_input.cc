// Writes benchmark inputs: seeded, so every run measures the same bytes.
// Inputs are made, never committed.
//
//   gen_input <kind> <bytes> <file>
//
// kinds: ansi     cp1252 text, CR LF, one mixed-case "needle" a line
//        utf8     the same text after a UTF-8 signature, with some accents
//        utf16le  the same text in UTF-16 (low byte first) after its signature
//        utf16be  the same, high byte first
//        cp932    Japanese text in code page 932 with one "needle" a line
//        cp936    Chinese text in code page 936 (GBK), the same way
//        cp949    Korean text in code page 949, the same way
//        cp950    Chinese text in code page 950 (Big5), the same way
//        oneline  cp1252 text with no line end at all, "needle" every 64 bytes
//        a        nothing but the letter a, in lines of 4 KiB: with a search
//                 text of many a's and a b, the worst case for a search that
//                 compares position by position
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const char* const kWords[] = {"alpha", "bravo",    "charlie", "delta",  "echo",   "foxtrot",
                              "golf",  "hotel",    "india",   "juliet", "kilo",   "lima",
                              "mike",  "november", "oscar",   "papa",   "quebec", "romeo"};
const char* const kJapanese[] = {"\x93\xFA\x96\x7B", "\x8C\xEA",
                                 "\x82\xCC",         "\x83\x65\x83\x4C\x83\x58\x83\x67",
                                 "\x95\xB6\x8E\x9A", "\x82\xA0\x82\xA2\x82\xA4"};
const char* const kChinese936[] = {"\xD6\xD0\xCE\xC4", "\xCE\xC4\xB1\xBE", "\xB2\xE2\xCA\xD4",
                                   "\xCE\xD2\xC3\xC7", "\xCA\xFD\xBE\xDD", "\xB5\xC4"};
const char* const kKorean949[] = {"\xC7\xD1\xB1\xB9\xBE\xEE", "\xC5\xD8\xBD\xBA\xC6\xAE",
                                  "\xB5\xA5\xC0\xCC\xC5\xCD", "\xC0\xC7", "\xB9\xAE\xC0\xDA"};
const char* const kChinese950[] = {"\xA4\xA4\xA4\xE5", "\xB8\xEA\xAE\xC6", "\xB4\xFA\xB8\xD5",
                                   "\xAA\xBA", "\xA4\xE5\xA6\x72"};

template <size_t N>
const char* Pick(std::mt19937& random, const char* const (&words)[N]) {
  return words[random() % N];
}

std::string Needle(std::mt19937& random) {
  std::string needle = "needle";
  for (char& c : needle) {
    if (random() % 2) c = static_cast<char>(c - 'a' + 'A');
  }
  return needle;
}

std::string Line(std::mt19937& random, const std::string& kind) {
  std::string line;
  const size_t words = 5 + random() % 6;
  const size_t at = random() % words;
  for (size_t w = 0; w < words; ++w) {
    if (w) line += ' ';
    if (w == at) line += Needle(random);
    if (kind == "cp932") {
      line += Pick(random, kJapanese);
    } else if (kind == "cp936") {
      line += Pick(random, kChinese936);
    } else if (kind == "cp949") {
      line += Pick(random, kKorean949);
    } else if (kind == "cp950") {
      line += Pick(random, kChinese950);
    } else {
      line += kWords[random() % (sizeof kWords / sizeof *kWords)];
      if (kind == "utf8" && random() % 4 == 0) line += "\xC3\xA9";  // é
    }
  }
  return line + "\r\n";
}

std::string Utf16(const std::string& ascii_or_utf8, bool big_endian) {
  std::string out;
  for (size_t i = 0; i < ascii_or_utf8.size(); ++i) {
    unsigned c = static_cast<unsigned char>(ascii_or_utf8[i]);
    if (c == 0xC3) c = 0xC0 | (static_cast<unsigned char>(ascii_or_utf8[++i]) & 0x3F);
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen_input <kind> <bytes> <file>\n");
    return 2;
  }
  const std::string kind = argv[1];
  const uint64_t size = std::strtoull(argv[2], nullptr, 10);
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) return 1;
  std::mt19937 random(20261215);
  uint64_t written = 0;
  if (kind == "utf8") written += std::fwrite("\xEF\xBB\xBF", 1, 3, f);
  if (kind == "utf16le") written += std::fwrite("\xFF\xFE", 1, 2, f);
  if (kind == "utf16be") written += std::fwrite("\xFE\xFF", 1, 2, f);
  std::string block;
  while (written < size) {
    block.clear();
    while (block.size() < (1 << 20)) {
      if (kind == "a") {
        block += std::string(4094, 'a') + "\r\n";
      } else if (kind == "oneline") {
        std::string piece = Line(random, "ansi");
        piece.resize(piece.size() - 2);
        block += piece + ' ';
        while (block.size() % 64) block += '.';
      } else if (kind == "utf16le" || kind == "utf16be") {
        block += Utf16(Line(random, "utf8"), kind == "utf16be");
      } else {
        block += Line(random, kind);
      }
    }
    const uint64_t take = size - written < block.size() ? size - written : block.size();
    written += std::fwrite(block.data(), 1, take, f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
