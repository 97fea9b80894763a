#include "compat/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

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

std::size_t SkipOneByte(const unsigned char*, std::size_t, std::string& stand) {
  stand = "?";
  return 1;
}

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

// GBK's lead bytes are 0x81..0xFE, each followed by one trail byte.
std::size_t GbkCharLength(const std::string& gbk, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(gbk[at]);
  if (c >= 0x81 && c <= 0xFE && at + 1 < gbk.size()) return 2;
  return 1;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  // GB18030 reads every GBK byte pair alike and also knows the few the
  // Windows code page added.
  thread_local Converter conv("UTF-8", "GB18030");
  return conv.Run(gbk, SkipOneByte);
}

std::string Utf8ToGbk(const std::string& utf8) { return Utf8ToGbk(utf8, nullptr); }

std::string Utf8ToGbk(const std::string& utf8, const std::function<std::string(std::uint32_t)>& missing) {
  thread_local Converter conv("GBK", "UTF-8");
  // A character GBK lacks is replaced whole; a malformed byte alone.
  return conv.Run(utf8, [&](const unsigned char* p, std::size_t left, std::string& stand) -> std::size_t {
    const std::size_t n = Utf8SequenceLength(p, left);
    stand = n && missing ? missing(DecodeCodepoint(p, n)) : "?";
    return n ? n : 1;
  });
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

std::string AnyToUtf8(const std::string& bytes) { return IsValidUtf8(bytes) ? bytes : GbkToUtf8(bytes); }

std::string GbkCut(const std::string& utf8, std::size_t maxBytes) {
  std::string gbk = Utf8ToGbk(utf8);
  std::size_t at = 0;
  while (at < gbk.size()) {
    const std::size_t n = GbkCharLength(gbk, at);
    if (at + n > maxBytes) break;
    at += n;
  }
  gbk.resize(at);
  return gbk;
}

std::string Utf8Cut(const std::string& utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::size_t at = maxBytes;
  while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) --at;
  return utf8.substr(0, at);
}

void PutGbkField(char* field, std::size_t size, const std::string& utf8) {
  if (!field || size == 0) return;
  std::memset(field, 0, size);
  const std::string gbk = GbkCut(utf8, size - 1);
  std::memcpy(field, gbk.data(), gbk.size());
}

std::string GetGbkField(const char* field, std::size_t size) {
  if (!field) return {};
  return GbkToUtf8(std::string(field, strnlen(field, size)));
}

}  // namespace compat
