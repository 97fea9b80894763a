/*
 * Fetches resources through the lookup function a library exports, and cuts string resources to a
 * length counted in characters, not bytes.
 */
#include "compat/resources.h"

#include "compat/encoding.h"

namespace compat {

bool LoadResourceData(HMODULE module, const char* type, int id, std::string& bytes) {
  auto find = reinterpret_cast<FindModuleResourceFn>(GetProcAddress(module, kResourceEntry));
  if (find == nullptr) return false;
  unsigned size = 0;
  const void* data = find(type, id, &size);
  if (data == nullptr) return false;
  // Copied, so the caller's bytes outlive the library.
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}

std::string LoadResourceString(HMODULE module, int id, std::size_t maxChars) {
  std::string text;
  if (!LoadResourceData(module, kStringResource, id, text)) return "";
  std::size_t at = 0;
  std::uint32_t cp = 0;
  // at moves by whole characters: with maxChars 1, "éa" keeps both bytes of "é" and drops "a".
  for (std::size_t chars = 0; at < text.size() && chars < maxChars; ++chars) {
    const std::size_t len = Utf8CharAt(text, at, cp);
    if (len == 0) break;  // malformed bytes end the string
    at += len;
  }
  return text.substr(0, at);
}

}  // namespace compat
