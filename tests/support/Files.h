#pragma once
// Files as a test reads them back.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The bytes of the file at path, as they stand; empty when there is no
// such file or it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// n bytes that are no file of any kind (NUL bytes among them), the same on
// every run.
inline std::string NoiseBytes(std::size_t n) {
  std::string bytes(n, '\0');
  std::uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

// The copies kept aside in folder: the entries whose names end in ".bad".
inline std::vector<std::filesystem::path> BadCopies(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copies;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".bad") copies.push_back(e.path());
  return copies;
}

}  // namespace testsupport
