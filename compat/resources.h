#pragma once
// Resources carried by a library (strings, pictures, animations), as a
// library of the original platform carried them. A library with resources
// exports kResourceEntry:
//   extern "C" const void* FindModuleResource(const char* type, int id, unsigned* size);
// answering the bytes of resource (type, id) and their count, or nullptr.
// The bytes stay valid while the library is loaded.
#include <string>

#include "compat/library.h"

namespace compat {

constexpr char kResourceEntry[] = "FindModuleResource";
using FindModuleResourceFn = const void* (*)(const char* type, int id, unsigned* size);

// Resource types: a string is UTF-8 text without terminator; an animation is
// a PNG picture of square frames side by side, played left to right.
constexpr char kStringResource[] = "STRING";
constexpr char kAnimationResource[] = "AVI";

// The bytes of resource (type, id) of module; false when it has none.
bool LoadResourceData(HMODULE module, const char* type, int id, std::string& bytes);
// String resource id, cut to at most maxChars characters on a character
// boundary; "" when missing.
std::string LoadResourceString(HMODULE module, int id, std::size_t maxChars);

}  // namespace compat
