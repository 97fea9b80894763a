#pragma once
// Small text helpers shared by every folder.
#include <cstdint>
#include <string>
#include <vector>

namespace compat {

bool SameText(const std::string& a, const std::string& b);  // ASCII case-insensitive
std::string UpperCase(const std::string& s);                // ASCII only
std::string LowerCase(const std::string& s);
std::string Trim(const std::string& s);                     // drops bytes <= ' ' at both ends
bool TryStrToInt(const std::string& s, int& out);           // signed decimal, whole text
int StrToIntDef(const std::string& s, int def);
std::vector<std::string> Split(const std::string& s, char sep);
// printf formatting. %f and %g follow the process locale (a "," in some):
// numbers that go into files use FloatToText / FloatToTextDigits instead.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to);

}  // namespace compat
