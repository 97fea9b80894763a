/*
 * Pins down the edge cases of the text helpers and the debug log hook: strict integer parsing,
 * splitting, trimming, replacing, formatting, and a hook that logs from inside itself.
 */
#include "compat/strutil.h"

#include <gtest/gtest.h>

#include "compat/debuglog.h"

namespace {

TEST(StrUtil, IntegerText) {
  // Both ends of the int range must parse. The lowest is written as a subtraction because
  // 2147483648 does not fit an int literal.
  const std::pair<const char*, int> good[] = {
      {"0", 0}, {"+5", 5}, {"-17", -17}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) {
    int v = 99;
    EXPECT_TRUE(compat::TryStrToInt(text, v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  for (const char* bad : {"", "-", "+", " 5", "5 ", "12a", "2147483648", "-2147483649", "99999999999999999999"}) {
    // The 99 must survive a failed parse, so callers keep their old value.
    int v = 99;
    EXPECT_FALSE(compat::TryStrToInt(bad, v)) << bad;
    EXPECT_EQ(v, 99) << bad;
    EXPECT_EQ(compat::StrToIntDef(bad, -1), -1) << bad;
  }
}

TEST(StrUtil, TextHelpers) {
  EXPECT_EQ(compat::Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(compat::Split("a,", ','), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(compat::Split("", ',').empty());
  EXPECT_EQ(compat::Trim("\t\r\n x y \x01"), "x y");
  // Inserted text is not searched again, or replacing "a" with "aa" would never end.
  EXPECT_EQ(compat::ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(compat::ReplaceAll("abc", "", "x"), "abc");
  EXPECT_TRUE(compat::SameText("QZMSoft", "qzmsOFT"));
  EXPECT_FALSE(compat::SameText("abc", "abd"));
  EXPECT_EQ(compat::UpperCase("ab\xE4\xB8\xAD"), "AB\xE4\xB8\xAD");  // bytes above ASCII untouched
  const std::string longText(1000, 'x');
  EXPECT_EQ(compat::Format("%s-%.2d", longText.c_str(), 7), longText + "-07");
}

TEST(DebugLog, HookSeesEveryLineAndMayTraceItself) {
  std::vector<std::string> lines;
  compat::SetDebugHook([&](const std::string& line) {
    lines.push_back(line);
    // The inner line re-enters the hook while the outer call is still running; the comparison
    // stops it after one level.
    if (line == "[QZM] outer") compat::OutputDebugString("[QZM] inner");
  });
  compat::OutputDebugString("[QZM] outer");
  compat::SetDebugHook(nullptr);
  compat::OutputDebugString("[VRS] unseen");
  EXPECT_EQ(lines, (std::vector<std::string>{"[QZM] outer", "[QZM] inner"}));
}

}  // namespace
