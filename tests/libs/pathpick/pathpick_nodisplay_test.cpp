// The library as the program loads it, in a process without a display: it
// loads, its three entries are there by name, and each answers false with
// the caller's buffer untouched.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "libs/pathpick/Pathpick.h"

namespace {

TEST(PathpickWithoutDisplay, LoadsAndAnswersFalse) {
  // Kept mapped after dlclose: this process has no Qt of its own, so the
  // library brings Qt's dependencies in, and one of them (the OpenMP runtime)
  // keeps a block from its start-up that would look lost once unmapped.
  void* lib = dlopen(PATHPICK_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  const auto ex = reinterpret_cast<decltype(&SelectPathFileEx)>(dlsym(lib, "SelectPathFileEx"));
  const auto plain = reinterpret_cast<decltype(&SelectPathFile)>(dlsym(lib, "SelectPathFile"));
  const auto picture = reinterpret_cast<decltype(&GetPictureFileName)>(dlsym(lib, "GetPictureFileName"));
  ASSERT_TRUE(ex && plain && picture);
  char buffer[260];
  std::memset(buffer, 'k', sizeof buffer);
  EXPECT_EQ(ex(nullptr, nullptr, nullptr, 1, buffer, 0), FALSE);
  EXPECT_EQ(plain(nullptr, "x|*.x", nullptr, 1, buffer), FALSE);
  EXPECT_EQ(picture(nullptr, nullptr, buffer), FALSE);
  for (char c : buffer) ASSERT_EQ(c, 'k');
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
