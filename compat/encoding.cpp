#include "compat/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace compat {

namespace {

// One conversion descriptor per thread and direction: iconv descriptors keep
// state and must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in, handing each byte run that does not convert to skip, which
  // answers how many input bytes to drop and appends what stands for them.
  template <typename Skip>
  std::string Run(const std::string& in, Skip skip) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      out.reserve(in.size());
      for (unsigned char c : in) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a cut sequence at the end).
      std::string stand;
      std::size_t n = skip(reinterpret_cast<const unsigned char*>(src), srcLeft, stand);
      if (n == 0 || n > srcLeft) n = 1;
      src += n;
      srcLeft -= n;
      while (out.size() - used < stand.size()) out.resize(out.size() * 2);
      out.replace(used, stand.size(), stand);
      used += stand.size();
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence starting at p when it is well formed, else 0.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

std::uint32_t DecodeCodepoint(const unsigned char* p, std::size_t n) {
  if (n == 1) return p[0];
  std::uint32_t cp = p[0] & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

// Length of the GB18030 sequence at gb[at]: a lead byte 0x81..0xFE starts
// four bytes when a digit follows it, else two (also when the text ends
// after it); anything else stands alone.
std::size_t Gb18030CharLength(const std::string& gb, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(gb[at]);
  if (c < 0x81 || c == 0xFF) return 1;
  if (at + 1 >= gb.size()) return 2;
  const unsigned char next = static_cast<unsigned char>(gb[at + 1]);
  return next >= 0x30 && next <= 0x39 ? 4 : 2;
}

// The length of gb's longest prefix that holds only whole characters.
std::size_t WholeCharsLength(const std::string& gb, std::size_t maxBytes) {
  std::size_t at = 0;
  while (at < gb.size()) {
    const std::size_t n = Gb18030CharLength(gb, at);
    if (at + n > maxBytes || at + n > gb.size()) break;
    at += n;
  }
  return at;
}

// Whether lead and trail are a character of GB2312 as the system's converter
// knows it, which is what strict readers of "gb2312" files accept.
bool IsGb2312Pair(unsigned char lead, unsigned char trail) {
  constexpr int kRow = 94;  // GB2312's rows and cells run 0xA1..0xFE
  static const std::vector<bool> cells = [] {
    std::vector<bool> known(kRow * kRow, false);
    const iconv_t cd = iconv_open("UTF-8", "GB2312");
    for (int i = 0; i < kRow * kRow; ++i) {
      char in[2] = {static_cast<char>(0xA1 + i / kRow), static_cast<char>(0xA1 + i % kRow)};
      char out[8];
      char* src = in;
      char* dst = out;
      std::size_t srcLeft = 2, dstLeft = sizeof out;
      known[static_cast<std::size_t>(i)] =
          cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return known;
  }();
  if (lead < 0xA1 || lead == 0xFF || trail < 0xA1 || trail == 0xFF) return false;
  return cells[static_cast<std::size_t>((lead - 0xA1) * kRow + (trail - 0xA1))];
}

constexpr char kEuroUtf8[] = "\xE2\x82\xAC";
constexpr char kGbkEuro = '\x80';
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace

namespace {

// Decodes GB18030; a byte that does not decode becomes "?", or stays as it
// stands with keep.
std::string FromGb18030(const std::string& bytes, bool keep) {
  thread_local Converter conv("UTF-8", "GB18030");
  return conv.Run(bytes, [keep](const unsigned char* p, std::size_t, std::string& stand) -> std::size_t {
    if (*p == static_cast<unsigned char>(kGbkEuro)) stand = kEuroUtf8;
    else stand = keep ? std::string(1, static_cast<char>(*p)) : std::string("?");
    return 1;
  });
}

// Encodes GB18030; a malformed UTF-8 byte becomes "?", or stays as it stands
// with keep.
std::string ToGb18030(const std::string& utf8, bool keep) {
  thread_local Converter conv("GB18030", "UTF-8");
  auto convert = [&](const std::string& part) {
    return conv.Run(part, [keep](const unsigned char* p, std::size_t left, std::string& stand) -> std::size_t {
      const std::size_t n = Utf8SequenceLength(p, left);
      stand = n == 0 && keep ? std::string(1, static_cast<char>(*p)) : std::string("?");
      return n ? n : 1;
    });
  };
  std::string out;
  std::size_t at = 0;
  for (std::size_t euro; (euro = utf8.find(kEuroUtf8, at)) != std::string::npos; at = euro + 3)
    out += convert(utf8.substr(at, euro - at)) + kGbkEuro;
  return out + convert(utf8.substr(at));
}

}  // namespace

std::string Gb18030ToUtf8(const std::string& bytes) { return FromGb18030(bytes, false); }
std::string Gb18030ToUtf8Keeping(const std::string& bytes) { return FromGb18030(bytes, true); }
std::string Utf8ToGb18030(const std::string& utf8) { return ToGb18030(utf8, false); }
std::string Utf8ToGb18030Keeping(const std::string& utf8) { return ToGb18030(utf8, true); }

std::string Utf8ToGb2312(const std::string& utf8, const std::function<std::string(std::uint32_t)>& outside) {
  const std::string gb = Utf8ToGb18030(utf8);
  std::string out;
  out.reserve(gb.size());
  for (std::size_t at = 0; at < gb.size();) {
    const std::size_t n = std::min(Gb18030CharLength(gb, at), gb.size() - at);
    const auto lead = static_cast<unsigned char>(gb[at]);
    if (lead < 0x80 || (n == 2 && IsGb2312Pair(lead, static_cast<unsigned char>(gb[at + 1])))) {
      out.append(gb, at, n);
    } else {
      std::uint32_t cp = '?';
      Utf8CharAt(Gb18030ToUtf8(gb.substr(at, n)), 0, cp);
      out += outside(cp);
    }
    at += n;
  }
  return out;
}

bool IsValidUtf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t n = Utf8SequenceLength(p, left);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::size_t Utf8CharAt(const std::string& s, std::size_t at, std::uint32_t& cp) {
  if (at >= s.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  const std::size_t n = Utf8SequenceLength(p, s.size() - at);
  if (n) cp = DecodeCodepoint(p, n);
  return n;
}

bool IsGb18030Text(const std::string& bytes) {
  if (bytes.compare(0, 3, kUtf8Bom) == 0) return false;
  if (!IsValidUtf8(bytes)) return true;
  constexpr std::uint32_t kPastLatin = 0x250;  // Latin-1 and Latin Extended end here
  bool beyondLatin = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    std::uint32_t cp;
    if (Utf8CharAt(bytes, at, cp) != 2 || !IsGb2312Pair(lead, static_cast<unsigned char>(bytes[at + 1])))
      return false;
    beyondLatin = beyondLatin || cp >= kPastLatin;
    at += 2;
  }
  return beyondLatin;
}

std::string AnyToUtf8(const std::string& bytes) { return IsGb18030Text(bytes) ? Gb18030ToUtf8(bytes) : bytes; }

std::string Gb18030Cut(const std::string& utf8, std::size_t maxBytes) {
  std::string gb = Utf8ToGb18030(utf8);
  gb.resize(WholeCharsLength(gb, maxBytes));
  return gb;
}

std::string Utf8Cut(const std::string& utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::size_t at = maxBytes;
  while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) --at;
  return utf8.substr(0, at);
}

void PutGb18030Field(char* field, std::size_t size, const std::string& utf8) {
  if (!field || size == 0) return;
  std::memset(field, 0, size);
  const std::string gb = Gb18030Cut(utf8, size - 1);
  std::memcpy(field, gb.data(), gb.size());
}

std::string GetGb18030Field(const char* field, std::size_t size) {
  if (!field) return {};
  std::string gb(field, strnlen(field, size));
  gb.resize(WholeCharsLength(gb, gb.size()));
  return Gb18030ToUtf8(gb);
}

}  // namespace compat
