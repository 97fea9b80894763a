/*
 * Encrypts and decrypts byte strings with DES and converts bytes to and from hex and Base64. A key
 * text becomes sixteen subkeys, and each 8-byte block then runs through sixteen rounds on its own,
 * so no block depends on another. Encryption pads with zero bytes and decryption strips them,
 * which is why a text ending in a zero byte is refused. The hex pair wraps the raw pair. Base64 is
 * independent of the cipher and has two decoders: a lenient one that trims its result and a strict
 * one that keeps every byte.
 */
#include "core/DESCrypt.h"

#include <array>
#include <cstdint>

namespace {

// Tables of the DES standard; entries number the bits from 1 = most significant.
constexpr std::uint8_t kInitialPerm[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Undoes kInitialPerm: there output bit 1 is taken from input bit 58, and here entry 58 is 1.
constexpr std::uint8_t kFinalPerm[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by letting neighbouring six-bit groups share their edge bits: the first
// group reads 32, 1, 2, 3, 4, 5 and the second starts again at 4.
constexpr std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::uint8_t kRoundPerm[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr std::uint8_t kKeyPerm1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kKeyPerm2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so both key halves are back where they started after the last round.
constexpr std::uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 laid out flat; its values stay within 0 to 15, so a result fills
// exactly four bits.
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Picks bits of an inWidth-bit value in table order into a value as wide as the table.
template <std::size_t N>
std::uint64_t Permute(std::uint64_t in, int inWidth, const std::uint8_t (&table)[N]) {
  std::uint64_t out = 0;
  // Entries must lie in 1 to inWidth or the shift count is invalid. With inWidth 32, entry 1
  // shifts by 31 to read the top bit and entry 32 shifts by 0 to read the lowest.
  for (std::size_t i = 0; i < N; ++i) out = (out << 1) | ((in >> (inWidth - table[i])) & 1u);
  return out;
}

using Subkeys = std::array<std::uint64_t, 16>;

// Only the first eight bytes of the key text count; a shorter one is filled with zero bytes at the
// end, so "abc" becomes 0x6162630000000000.
Subkeys MakeSubkeys(const std::string& keyText) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = (key << 8) | (i < keyText.size() ? static_cast<std::uint8_t>(keyText[i]) : 0u);
  std::uint64_t cd = Permute(key, 64, kKeyPerm1);  // parity bits drop out here
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0x0FFFFFFFu;
  std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFFu;
  Subkeys keys{};
  for (int round = 0; round < 16; ++round) {
    int s = kKeyShifts[round];
    // The halves are 28-bit values in 32-bit variables: the right shift brings back the bits that
    // leave at the top, and the mask removes their copies above bit 27. The rotation accumulates
    // from round to round, so the rounds must run in order.
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
    keys[round] = Permute((static_cast<std::uint64_t>(c) << 28) | d, 56, kKeyPerm2);
  }
  return keys;
}

std::uint32_t Feistel(std::uint32_t r, std::uint64_t subkey) {
  std::uint64_t x = Permute(r, 32, kExpansion) ^ subkey;
  std::uint32_t out = 0;
  for (int box = 0; box < 8; ++box) {
    // Box 0 takes the top six of the 48 bits (shift 42) and box 7 the lowest six (shift 0).
    unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3Fu;
    // The outer two bits choose the row and the middle four the column: for binary 100101 the row
    // is 3 and the column 2, which is index 50.
    unsigned row = ((six & 0x20u) >> 4) | (six & 1u);
    unsigned col = (six >> 1) & 0x0Fu;
    out = (out << 4) | kSBoxes[box][row * 16 + col];
  }
  return static_cast<std::uint32_t>(Permute(out, 32, kRoundPerm));
}

// Both directions use the same steps; decryption only takes the subkeys in reverse order.
std::uint64_t CryptBlock(std::uint64_t block, const Subkeys& keys, bool decrypt) {
  std::uint64_t x = Permute(block, 64, kInitialPerm);
  std::uint32_t l = static_cast<std::uint32_t>(x >> 32);
  std::uint32_t r = static_cast<std::uint32_t>(x);
  for (int round = 0; round < 16; ++round) {
    std::uint32_t next = l ^ Feistel(r, keys[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  // The right half goes on top, undoing the exchange of the last round. Without this, running the
  // same steps with reversed subkeys would not restore the block.
  return Permute((static_cast<std::uint64_t>(r) << 32) | l, 64, kFinalPerm);
}

// Handles whole blocks only: a tail shorter than 8 bytes is left out of the result, so 20 bytes in
// give 16 out. Callers that must keep the tail pad first.
std::string CryptBlocks(const std::string& data, const std::string& key, bool decrypt) {
  Subkeys keys = MakeSubkeys(key);
  std::string out;
  out.reserve(data.size());
  for (std::size_t pos = 0; pos + 8 <= data.size(); pos += 8) {
    std::uint64_t block = 0;
    // The first byte becomes the most significant, and the loop below writes bytes back in that
    // order. The cast to unsigned keeps a byte of 0x80 or more from spreading sign bits over the
    // earlier ones.
    for (std::size_t i = 0; i < 8; ++i) block = (block << 8) | static_cast<std::uint8_t>(data[pos + i]);
    block = CryptBlock(block, keys, decrypt);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((block >> (8 * i)) & 0xFFu));
  }
  return out;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Must stay the inverse of kBase64Alphabet: the value is the character's index there. The fill
// character '=' also gives -1, so callers test for it separately.
int Base64Value(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

// Needs four readable characters, each from the alphabet or '='; the -1 of anything else would set
// bits across the whole group. It appends three bytes even when there is fill, which counts as
// zero: "QUI=" gives 0x41, 0x42, 0x00, and the caller removes the surplus.
void DecodeGroup(const char* group, std::string& out) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 6) | static_cast<std::uint32_t>(group[i] == '=' ? 0 : Base64Value(group[i]));
  out.push_back(static_cast<char>((v >> 16) & 0xFFu));
  out.push_back(static_cast<char>((v >> 8) & 0xFFu));
  out.push_back(static_cast<char>(v & 0xFFu));
}

}  // namespace

std::string DesEncryptText(const std::string& text, const std::string& key) {
  // Decryption could not tell such a byte from padding and would drop it.
  if (!text.empty() && text.back() == '\0') throw EDesError("Error: the last char is NULL char.");
  std::string padded = text;
  // Rounds up to a multiple of 8: 9 bytes become 16, while 8 stay 8 and an empty text stays empty,
  // with no extra block.
  padded.resize((text.size() + 7) / 8 * 8, '\0');
  return CryptBlocks(padded, key, false);
}

// Nothing here detects a wrong key: the result is then simply other bytes, less any zeros at the
// end.
std::string DesDecryptText(const std::string& data, const std::string& key) {
  std::string out = CryptBlocks(data, key, true);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::string DesEncryptHex(const std::string& text, const std::string& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string raw = DesEncryptText(text, key);
  std::string hex;
  hex.reserve(raw.size() * 2);
  // Unsigned bytes keep b >> 4 within 0 to 15; a negative char would index outside the digits.
  for (unsigned char b : raw) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0Fu]);
  }
  return hex;
}

std::string DesDecryptHex(const std::string& hexText, const std::string& key) {
  std::string raw;
  raw.reserve(hexText.size() / 2);
  // An odd last digit is ignored. Either letter case is accepted, and any other character in a
  // pair makes HexToInt throw.
  for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
    raw.push_back(static_cast<char>(HexToInt(hexText.substr(i, 2))));
  return DesDecryptText(raw, key);
}

// An empty text gives 0, "1F" gives 1 * 16 + 15 = 31, and eight digits with the top bit set come
// out negative.
int HexToInt(const std::string& text) {
  std::uint32_t v = 0;  // wraps at 32 bits on long texts
  for (char ch : text) {
    int d = HexDigit(ch);
    if (d < 0) throw EDesError("Error: not a Hex String");
    v = v * 16u + static_cast<std::uint32_t>(d);
  }
  return static_cast<int>(v);
}

int Base64Encode(const std::string& text, std::string& output) {
  // Emptied before text is read, so the two must not be the same string.
  output.clear();
  output.reserve((text.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    std::uint32_t v = (static_cast<std::uint8_t>(text[i]) << 16) |
                      (static_cast<std::uint8_t>(text[i + 1]) << 8) | static_cast<std::uint8_t>(text[i + 2]);
    output.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
    output.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
    output.push_back(kBase64Alphabet[(v >> 6) & 0x3F]);
    output.push_back(kBase64Alphabet[v & 0x3F]);
  }
  std::size_t rest = text.size() - i;
  if (rest > 0) {
    // One byte left over gives two characters and "==", two give three and "=". For "A", 0x410000
    // splits into 16 and 16, hence "QQ==".
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i + 1])) << 8;
    output.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
    output.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
    output.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=');
    output.push_back('=');
  }
  return 0;
}

// Lenient: characters outside the alphabet, such as line breaks, are skipped, and a last group of
// fewer than four characters is dropped. The answer is 0 whatever the input.
int Base64Decode(const std::string& text, std::string& output) {
  std::string clean;
  clean.reserve(text.size());
  for (char ch : text)
    if (ch == '=' || Base64Value(ch) >= 0) clean.push_back(ch);
  std::string raw;
  raw.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= clean.size(); i += 4) DecodeGroup(clean.data() + i, raw);
  // Dropping control bytes and blanks at both ends removes the zeros the
  // fill produced (and, as ever, such bytes of the text itself).
  std::size_t first = 0, last = raw.size();
  while (first < last && static_cast<unsigned char>(raw[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(raw[last - 1]) <= ' ') --last;
  output = raw.substr(first, last - first);
  return 0;
}

std::string EncodeBase64String(const std::string& text) {
  std::string out;
  Base64Encode(text, out);
  return out;
}

// Shares the trimming of Base64Decode; data whose first or last bytes may be 0x20 or below needs
// Base64DecodeBytes.
std::string DecodeBase64String(const std::string& text) {
  std::string out;
  Base64Decode(text, out);
  return out;
}

// Strict: a stray character, a wrong length or fill before the last group gives false, and bytes
// may then hold the groups decoded so far. An empty text is valid and gives no bytes.
bool Base64DecodeBytes(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const char* g = text.data() + i;
    bool last = i + 4 == text.size();
    // A '=' in third place counts only when the fourth is one too, so "QQ=Q" has fill 0 and fails
    // the alphabet test below.
    int fill = (g[3] == '=') + (g[2] == '=' && g[3] == '=');
    if (Base64Value(g[0]) < 0 || Base64Value(g[1]) < 0 || (fill > 0 && !last) ||
        (fill < 2 && Base64Value(g[2]) < 0) || (fill < 1 && Base64Value(g[3]) < 0))
      return false;
    DecodeGroup(g, bytes);
    // Removes the zero bytes that stood for fill: "QQ==" decodes to three bytes and keeps one.
    bytes.resize(bytes.size() - fill);
  }
  return true;
}
