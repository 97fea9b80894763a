#pragma once
// Two small text codecs over 8-bit texts (bytes, whatever they encode):
// DES in ECB mode, written as hexadecimal, for the passwords of the user and
// device-tree files; Base64 for the remembered log-in password.
#include <stdexcept>
#include <string>

// Raised by the DES helpers; the message is the text callers match on.
class EDesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raw enciphered bytes; the length is Text's rounded up to a multiple of 8.
// Only the first 8 bytes of Key count; a shorter key is filled with zero bytes.
// Raises EDesError when Text ends with a zero byte (the fill could not be told
// from the text when deciphering).
std::string DesEncryptText(const std::string& text, const std::string& key);
// Deciphers every whole block and drops the zero bytes at the end.
std::string DesDecryptText(const std::string& data, const std::string& key);
// DesEncryptText as lower-case hexadecimal.
std::string DesEncryptHex(const std::string& text, const std::string& key);
// Hexadecimal pairs back to bytes (an odd last digit is ignored), deciphered.
// Raises EDesError on a character that is no hexadecimal digit.
std::string DesDecryptHex(const std::string& hexText, const std::string& key);
// Value of a hexadecimal text; raises EDesError on any other character.
int HexToInt(const std::string& text);

// Base64 of RFC 4648 with "=" fill and no line breaks. The result code is
// always 0: neither direction fails.
int Base64Encode(const std::string& text, std::string& output);
// Skips every character outside the alphabet, decodes whole groups of four
// ("=" counts as 0) and trims bytes <= ' ' from both ends of the result.
int Base64Decode(const std::string& text, std::string& output);
std::string EncodeBase64String(const std::string& text);
std::string DecodeBase64String(const std::string& text);

// Strict decoding for binary data: whole groups with proper fill only, nothing
// trimmed. False on anything else.
bool Base64DecodeBytes(const std::string& text, std::string& bytes);
