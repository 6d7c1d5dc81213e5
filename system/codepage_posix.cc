// Code pages on POSIX. There is no system setting for them, so the ANSI/OEM
// pair comes from the locale the way Windows would choose it, and conversions
// use glibc's iconv. Single-byte code pages are turned into tables once, on
// first use, because iconv's per-call cost dwarfs a table look-up; double-byte
// code pages go through iconv with Windows-like handling of bad bytes.
#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/codepage.h"
#include "system/locale_table.h"
#include "system/utf.h"

namespace linesubst::sys {
namespace {

constexpr char kDefaultChar = '?';

std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

CodePagePair LocalePages() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view v = Env(name);
    if (!v.empty()) return CodePagesForLocale(v);
  }
  return CodePagesForLocale("");
}

// A setting that is present but not a number names code page 0, which no
// converter serves, so the run fails with "Invalid code page" instead of
// silently using another code page.
uint32_t PageFromSetting(const char* name, uint32_t fallback) {
  const std::string_view v = Env(name);
  if (v.empty()) return fallback;
  uint32_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || value > 0xFFFFFu) return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::vector<std::string> IconvNames(uint32_t cp) {
  const std::string n = std::to_string(cp);
  return {"CP" + n, "IBM" + n, "WINDOWS-" + n};
}

class Converter {
 public:
  virtual ~Converter() = default;
  virtual std::u16string Decode(std::string_view bytes) const = 0;
  virtual std::string Encode(std::u16string_view text) const = 0;
  virtual size_t CompletePrefix(std::string_view bytes) const { return bytes.size(); }
};

class Utf8Converter : public Converter {
 public:
  std::u16string Decode(std::string_view bytes) const override { return DecodeUtf8Lenient(bytes); }
  std::string Encode(std::u16string_view text) const override { return EncodeUtf8(text); }
  size_t CompletePrefix(std::string_view bytes) const override { return Utf8CompletePrefix(bytes); }
};

class SingleByteConverter : public Converter {
 public:
  // Returns null when iconv does not know the code page or it is not a
  // single-byte one.
  static std::unique_ptr<SingleByteConverter> Make(uint32_t cp) {
    for (const std::string& name : IconvNames(cp)) {
      Iconv cd("UTF-16LE", name);
      if (!cd.ok()) continue;
      auto conv = std::make_unique<SingleByteConverter>();
      std::array<bool, 256> defined{};
      for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* inp = &in;
        char* outp = out;
        size_t inleft = 1, outleft = sizeof out;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd.get(), &inp, &inleft, &outp, &outleft);
        iconv(cd.get(), nullptr, nullptr, &outp, &outleft);
        const size_t produced = sizeof out - outleft;
        if (r != static_cast<size_t>(-1) && inleft == 0 && produced == 2) {
          conv->to_wide_[b] = static_cast<char16_t>(static_cast<uint8_t>(out[0]) |
                                                    (static_cast<uint8_t>(out[1]) << 8));
          defined[b] = true;
        } else if (r == static_cast<size_t>(-1) && errno == EILSEQ) {
          // Undefined in this code page: Windows gives the control character
          // or Latin-1 character of the same value, and so do we, which keeps
          // every byte through a round trip.
          conv->to_wide_[b] = static_cast<char16_t>(b);
        } else {
          return nullptr;  // a multi-byte or stateful code page
        }
      }
      conv->to_byte_.assign(0x10000, kUnmapped);
      for (int pass = 0; pass < 2; ++pass) {
        for (int b = 0; b < 256; ++b) {
          if (defined[b] != (pass == 0)) continue;
          uint16_t& slot = conv->to_byte_[conv->to_wide_[b]];
          if (slot == kUnmapped) slot = static_cast<uint16_t>(b);
        }
      }
      return conv;
    }
    return nullptr;
  }

  std::u16string Decode(std::string_view bytes) const override {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      out[i] = to_wide_[static_cast<uint8_t>(bytes[i])];
    }
    return out;
  }

  std::string Encode(std::u16string_view text) const override {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      const uint16_t b = to_byte_[text[i]];
      out[i] = b == kUnmapped ? kDefaultChar : static_cast<char>(b);
    }
    return out;
  }

 private:
  static constexpr uint16_t kUnmapped = 0xFFFF;
  std::array<char16_t, 256> to_wide_{};
  std::vector<uint16_t> to_byte_;
};

class DoubleByteConverter : public Converter {
 public:
  static std::unique_ptr<DoubleByteConverter> Make(uint32_t cp) {
    for (const std::string& name : IconvNames(cp)) {
      Iconv probe("UTF-16LE", name);
      if (!probe.ok()) continue;
      return std::make_unique<DoubleByteConverter>(cp, name);
    }
    return nullptr;
  }

  DoubleByteConverter(uint32_t cp, std::string name) : cp_(cp), name_(std::move(name)) {}

  std::u16string Decode(std::string_view bytes) const override {
    Iconv cd("UTF-16LE", name_);
    std::u16string out;
    out.reserve(bytes.size());
    std::vector<char> buf(64 * 1024);
    char* in = const_cast<char*>(bytes.data());
    size_t inleft = bytes.size();
    while (inleft > 0) {
      char* outp = buf.data();
      size_t outleft = buf.size();
      const size_t r = iconv(cd.get(), &in, &inleft, &outp, &outleft);
      AppendUtf16(buf.data(), outp, &out);
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // A byte the table lacks, a lead byte with a bad trail byte, or a lead
      // byte cut off by the end: Windows gives the code page's default
      // Unicode character and steps over the lead byte and its trail byte.
      const uint8_t b = static_cast<uint8_t>(*in);
      const size_t skip = IsLeadByte(b) && inleft >= 2 ? 2 : 1;
      out.push_back(cp_ == 932 ? u'\u30FB' : u'?');
      in += skip;
      inleft -= skip;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

  // Decode() takes a lead byte and whatever follows it as one character, so
  // only a lead byte in the last place is unfinished.
  size_t CompletePrefix(std::string_view bytes) const override {
    size_t i = 0;
    while (i < bytes.size()) i += IsLeadByte(static_cast<uint8_t>(bytes[i])) ? 2 : 1;
    return i > bytes.size() ? bytes.size() - 1 : bytes.size();
  }

  std::string Encode(std::u16string_view text) const override {
    Iconv cd(name_, "UTF-16LE");
    std::string out;
    out.reserve(text.size() * 2);
    std::vector<char> buf(64 * 1024);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inleft = text.size() * 2;
    while (inleft > 0) {
      char* outp = buf.data();
      size_t outleft = buf.size();
      const size_t r = iconv(cd.get(), &in, &inleft, &outp, &outleft);
      out.append(buf.data(), outp);
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // A character the code page lacks, or an unpaired surrogate.
      const char16_t u =
          static_cast<char16_t>(static_cast<uint8_t>(in[0]) | (static_cast<uint8_t>(in[1]) << 8));
      size_t skip = 2;
      if (u >= 0xD800 && u <= 0xDBFF && inleft >= 4) {
        const char16_t next =
            static_cast<char16_t>(static_cast<uint8_t>(in[2]) | (static_cast<uint8_t>(in[3]) << 8));
        if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
      }
      out.push_back(kDefaultChar);
      in += skip;
      inleft -= skip;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  static void AppendUtf16(const char* begin, const char* end, std::u16string* out) {
    DecodeUtf16(std::string_view(begin, static_cast<size_t>(end - begin)), false, out);
  }

  bool IsLeadByte(uint8_t b) const {
    if (cp_ == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
  }

  uint32_t cp_;
  std::string name_;
};

bool IsDoubleByte(uint32_t cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// Converters live until the process ends, as the encodings that use them do.
const Converter* Find(uint32_t cp) {
  static std::map<uint32_t, std::unique_ptr<Converter>>* cache =
      new std::map<uint32_t, std::unique_ptr<Converter>>;
  auto it = cache->find(cp);
  if (it != cache->end()) return it->second.get();
  std::unique_ptr<Converter> conv;
  if (cp == kCodePageUtf8) {
    conv = std::make_unique<Utf8Converter>();
  } else if (IsDoubleByte(cp)) {
    conv = DoubleByteConverter::Make(cp);
  } else if (cp != 0 && cp != 1200 && cp != 1201) {
    conv = SingleByteConverter::Make(cp);
  }
  const Converter* result = conv.get();
  cache->emplace(cp, std::move(conv));
  return result;
}

}  // namespace

uint32_t AnsiCodePage() {
  static const uint32_t cp = PageFromSetting("LINESUBST_ACP", LocalePages().ansi);
  return cp;
}

uint32_t OemCodePage() {
  static const uint32_t cp = PageFromSetting("LINESUBST_OEMCP", LocalePages().oem);
  return cp;
}

bool IsCodePageValid(uint32_t code_page) { return Find(code_page) != nullptr; }

std::u16string MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  const Converter* conv = Find(code_page);
  return conv ? conv->Decode(bytes) : std::u16string();
}

size_t CompletePrefix(uint32_t code_page, std::string_view bytes) {
  const Converter* conv = Find(code_page);
  return conv ? conv->CompletePrefix(bytes) : bytes.size();
}

std::string WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  const Converter* conv = Find(code_page);
  return conv ? conv->Encode(text) : std::string();
}

}  // namespace linesubst::sys
