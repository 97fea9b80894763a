/*
 * Checks the DES helpers for hex and raw text, the hex number parser and the Base64 coders. DES
 * works on whole blocks of eight bytes, which explains the lengths and the ignored leftovers.
 * Base64 has two decoders: DecodeBase64String skips stray characters and trims its result, while
 * Base64DecodeBytes refuses malformed input and keeps every byte.
 */
#include "core/DESCrypt.h"

#include <gtest/gtest.h>

namespace {

const std::string kFipsKey("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);

TEST(DESCrypt, MatchesThePublishedEcbSample) {
  EXPECT_EQ(DesEncryptHex("Now is t", kFipsKey), "3fa40e8a984d4815");
  // In ECB mode each block is encrypted by itself, so the first 16 digits equal the one-block
  // result above.
  EXPECT_EQ(DesEncryptHex("Now is the time for all ", kFipsKey),
            "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  EXPECT_EQ(DesDecryptHex("3fa40e8a984d4815", kFipsKey), "Now is t");
}

TEST(DESCrypt, LengthTable) {
  struct Case { std::size_t textLen, hexLen; };
  // Every started block of eight bytes gives 16 digits: 9 bytes take two blocks and 32 digits, 17
  // take three and 48. A full block gets no extra one.
  for (Case c : {Case{0, 0}, Case{1, 16}, Case{7, 16}, Case{8, 16}, Case{9, 32}, Case{16, 32}, Case{17, 48}}) {
    std::string text(c.textLen, 'p');
    std::string hex = DesEncryptHex(text, "QVK");
    EXPECT_EQ(hex.size(), c.hexLen) << c.textLen;
    EXPECT_EQ(DesDecryptHex(hex, "QVK"), text) << c.textLen;
  }
}

TEST(DESCrypt, RoundTripsBytesAndUsesOnlyEightKeyBytes) {
  const std::string gbk("\xd6\xd0\xce\xc4 pass\x01", 10);
  EXPECT_EQ(DesDecryptHex(DesEncryptHex(gbk, "QVK"), "QVK"), gbk);
  EXPECT_EQ(DesEncryptHex("admin", "12345678tail"), DesEncryptHex("admin", "12345678"));
  // A short key is filled with zero bytes, so "QVK" and "QVK\0" are one key.
  EXPECT_EQ(DesEncryptHex("admin", "QVK"), DesEncryptHex("admin", std::string("QVK\0", 4)));
  // The lowest bit of each key byte is parity and does not count.
  EXPECT_EQ(DesEncryptHex("admin", "QVK"), DesEncryptHex("admin", "QVJ"));
  // 'K' is 0x4B and 'J' 0x4A, which differ only in the parity bit; 'L' is 0x4C and differs in
  // higher bits, so it makes another key.
  EXPECT_NE(DesEncryptHex("admin", "QVK"), DesEncryptHex("admin", "QVL"));
  // A wrong key gives other bytes, never the text.
  EXPECT_NE(DesDecryptHex(DesEncryptHex("admin", "QVK"), "XYZ"), "admin");
}

TEST(DESCrypt, ErrorsAndLooseInput) {
  try {
    // The explicit length keeps the zero byte, which a plain literal would lose.
    DesEncryptText(std::string("abc\0", 4), "QVK");
    FAIL() << "a trailing zero byte must raise";
  } catch (const EDesError& e) {
    EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
  }
  EXPECT_THROW(DesDecryptHex("3fa40e8a984d48zz", kFipsKey), EDesError);
  // An odd last digit and an incomplete last block are ignored.
  EXPECT_EQ(DesDecryptHex("3fa40e8a984d4815f", kFipsKey), "Now is t");
  // The three raw bytes left after the first block are too few to decrypt and are dropped.
  EXPECT_EQ(DesDecryptText(DesEncryptText("Now is t", kFipsKey) + "xyz", kFipsKey), "Now is t");
  EXPECT_EQ(HexToInt("7fFF"), 0x7fff);
  EXPECT_EQ(HexToInt(""), 0);
  EXPECT_THROW(HexToInt("0x10"), EDesError);
}

TEST(Base64, Vectors) {
  struct Case { const char* text; const char* encoded; };
  for (Case c : {Case{"", ""}, Case{"a", "YQ=="}, Case{"ab", "YWI="}, Case{"abc", "YWJj"},
                 Case{"foobar", "Zm9vYmFy"}, Case{"\xff\xfe", "//4="}}) {
    EXPECT_EQ(EncodeBase64String(c.text), c.encoded);
    EXPECT_EQ(DecodeBase64String(c.encoded), c.text);
  }
  // Starts filled to show that the result replaces the old text instead of being appended. An
  // answer of 0 means success.
  std::string out = "old";
  EXPECT_EQ(Base64Encode("abc", out), 0);
  EXPECT_EQ(out, "YWJj");
  EXPECT_EQ(Base64Decode("YWI=", out), 0);
  EXPECT_EQ(out, "ab");
}

TEST(Base64, DecodeSkipsStrayCharactersAndTrimsTheResult) {
  EXPECT_EQ(DecodeBase64String(" YWJj\r\n"), "abc");
  EXPECT_EQ(DecodeBase64String("YW-Jj!"), "abc");
  // The blanks survive the encoding and are lost to the trim, so this decoder does not suit binary
  // data.
  EXPECT_EQ(DecodeBase64String(EncodeBase64String(" x ")), "x");
  EXPECT_EQ(DecodeBase64String("YWJjZA"), "abc");  // an incomplete last group is dropped
}

TEST(Base64, StrictBytesKeepEveryByte) {
  // Holds zero bytes and blanks at both ends and inside, which trimming or zero-terminated
  // handling would lose.
  const std::string bytes("\0 a\0\x01 ", 6);
  std::string back;
  ASSERT_TRUE(Base64DecodeBytes(EncodeBase64String(bytes), back));
  EXPECT_EQ(back, bytes);
  // In order: a short group, padding inside a group, data after padding, a stray character, and
  // nothing but padding.
  for (const char* bad : {"YWJ", "YW=j", "YQ==YQ==", "Y!Jj", "===="})
    EXPECT_FALSE(Base64DecodeBytes(bad, back)) << bad;
}

}  // namespace
