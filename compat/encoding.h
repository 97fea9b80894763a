#pragma once
// Text is UTF-8 in memory. Fixed byte fields, index and log texts hold
// GB18030, which gives every character GBK has the same bytes as GBK and keeps
// every other character. Files labelled "gb2312" hold GB2312 bytes and
// character references. Conversions never fail: malformed bytes become "?",
// or, in the Keeping forms, stay in the text as they stand (never valid UTF-8
// in memory) and are written back as they came.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace compat {

// Reads GB18030 bytes, and so GBK bytes, including the code page's single
// byte 0x80 for the euro sign.
std::string Gb18030ToUtf8(const std::string& bytes);
std::string Gb18030ToUtf8Keeping(const std::string& bytes);
// The GB18030 bytes of utf8, except that the euro sign keeps GBK's single byte
// 0x80: every text GBK holds is written as before.
std::string Utf8ToGb18030(const std::string& utf8);
std::string Utf8ToGb18030Keeping(const std::string& utf8);
// The GB2312 bytes of utf8, with outside(codepoint) standing for each character
// GB2312 lacks. The bytes of a GB2312 character are its GBK bytes. utf8
// must be well formed.
std::string Utf8ToGb2312(const std::string& utf8, const std::function<std::string(std::uint32_t)>& outside);

bool IsValidUtf8(const std::string& bytes);
// The UTF-8 character at s[at]: answers its length in bytes and sets cp to it,
// or answers 0 when it is malformed (or at is past the end).
std::size_t Utf8CharAt(const std::string& s, std::size_t at, std::uint32_t& cp);
// Whether a file's bytes are GB18030 text rather than UTF-8, decided for the
// whole file: UTF-8 after a byte order mark; GB18030 when not valid UTF-8, or
// when the UTF-8 reading holds only two-byte characters that are GB2312
// characters too, one at least beyond the Latin letters: short Chinese text
// in GBK reads so ("未知" as "δ֪"), while accented Latin text ("café") does
// not.
bool IsGb18030Text(const std::string& bytes);
// The text of a file's bytes, read by IsGb18030Text's decision.
std::string AnyToUtf8(const std::string& bytes);

// The GB18030 bytes of utf8, cut to at most maxBytes on a character boundary
// (sequences of 1, 2 or 4 bytes).
std::string Gb18030Cut(const std::string& utf8, std::size_t maxBytes);
// A UTF-8 text cut to at most maxBytes UTF-8 bytes on a character boundary.
std::string Utf8Cut(const std::string& utf8, std::size_t maxBytes);

// Fills a fixed zero-terminated field: at most size-1 bytes of GB18030, cut
// on a character boundary, the rest zero.
void PutGb18030Field(char* field, std::size_t size, const std::string& utf8);
// Reads a fixed GB18030 field up to its first zero (or its end) as UTF-8; a
// character the end of the field splits is left out.
std::string GetGb18030Field(const char* field, std::size_t size);

}  // namespace compat
