#pragma once
// Files as a test reads them back.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The bytes of the file at path, as they stand; empty when there is no
// such file or it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
