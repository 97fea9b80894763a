// The resource library: the busy window's animation (101) and the text the
// picture manager's About box shows (string 1), found through the resource
// entry every resource library exports.
#include <cstring>

#include "compat/resources.h"

extern "C" const unsigned char kBusyAnimation[];
extern "C" const unsigned kBusyAnimationSize;

namespace {

constexpr char kAboutText[] = "Network Video Surveillance Software";

bool SameType(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* FindModuleResource(const char* type, int id,
                                                                                  unsigned* size) {
  const void* data = nullptr;
  unsigned bytes = 0;
  if (SameType(type, compat::kAnimationResource) && id == 101) {
    data = kBusyAnimation;
    bytes = kBusyAnimationSize;
  } else if (SameType(type, compat::kStringResource) && id == 1) {
    data = kAboutText;
    bytes = sizeof(kAboutText) - 1;
  }
  if (size != nullptr) *size = data != nullptr ? bytes : 0;
  return data;
}
