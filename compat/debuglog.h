#pragma once
// The system debug output. Traces ("[QZM] ...", "[VRS] ...", "[TUTK] ...") go
// to stderr when VISTAMON_DEBUG is set, and to a hook that tests can install.
// Never pass a secret here.
#include <functional>
#include <string>

namespace compat {

void OutputDebugString(const std::string& text);
// Installs a hook receiving every line (nullptr removes it). Thread-safe.
void SetDebugHook(std::function<void(const std::string&)> hook);

}  // namespace compat
