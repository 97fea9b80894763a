#pragma once
// Text is UTF-8 in memory. Files labelled "gb2312" and fixed byte fields hold
// GBK bytes. Conversions never fail: bytes that do not convert become "?".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace compat {

std::string GbkToUtf8(const std::string& gbk);
std::string Utf8ToGbk(const std::string& utf8);
// As Utf8ToGbk, with missing(codepoint) giving the bytes that stand for a
// character GBK lacks (malformed bytes still become "?").
std::string Utf8ToGbk(const std::string& utf8, const std::function<std::string(std::uint32_t)>& missing);
bool IsValidUtf8(const std::string& bytes);
// The UTF-8 character at s[at]: answers its length in bytes and sets cp to it,
// or answers 0 when it is malformed (or at is past the end).
std::size_t Utf8CharAt(const std::string& s, std::size_t at, std::uint32_t& cp);
// UTF-8 when valid, else read as GBK (language files, device names).
std::string AnyToUtf8(const std::string& bytes);

// The GBK bytes of utf8, cut to at most maxBytes without splitting a character.
std::string GbkCut(const std::string& utf8, std::size_t maxBytes);
// A UTF-8 text cut to at most maxBytes UTF-8 bytes on a character boundary.
std::string Utf8Cut(const std::string& utf8, std::size_t maxBytes);

// Fills a fixed zero-terminated GBK field: at most size-1 bytes, cut on a
// character boundary, the rest zero.
void PutGbkField(char* field, std::size_t size, const std::string& utf8);
// Reads a fixed GBK field up to its first zero (or its end) as UTF-8.
std::string GetGbkField(const char* field, std::size_t size);

}  // namespace compat
