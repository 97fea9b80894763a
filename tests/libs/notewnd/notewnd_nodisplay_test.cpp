// The library as the program loads it, in a process without a display: it
// loads, every entry is there by its name, and each answers its failure
// value instead of touching a window.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "libs/notewnd/Notewnd.h"

namespace {

template <typename F>
F Entry(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

TEST(NotewndWithoutDisplay, LoadsAndAnswersFailure) {
  // Kept mapped after dlclose: this process has no Qt of its own, so the
  // library brings Qt's dependencies in, and one of them (the OpenMP runtime)
  // keeps a block from its start-up that would look lost once unmapped.
  void* lib = dlopen(NOTEWND_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {"TMWNDCreate",   "TMWNDCreateEx",       "TMWNDDestroy",        "TMWNDDestroyEx",
                         "TMWNDGetInfo",  "TMWNDHideMessageWnd", "TMWNDResize",         "TMWNDSetInfo",
                         "TMWNDShow",     "TMWNDShowEx",         "TMWNDShowMessageWnd", "TMWNDUpdateMonitor"};
  for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;

  const auto create = Entry<decltype(&TMWNDCreate)>(lib, "TMWNDCreate");
  const auto createEx = Entry<decltype(&TMWNDCreateEx)>(lib, "TMWNDCreateEx");
  const auto show = Entry<decltype(&TMWNDShow)>(lib, "TMWNDShow");
  const auto showEx = Entry<decltype(&TMWNDShowEx)>(lib, "TMWNDShowEx");
  const auto showMsg = Entry<decltype(&TMWNDShowMessageWnd)>(lib, "TMWNDShowMessageWnd");
  const auto getInfo = Entry<decltype(&TMWNDGetInfo)>(lib, "TMWNDGetInfo");
  const auto resize = Entry<decltype(&TMWNDResize)>(lib, "TMWNDResize");
  const auto destroy = Entry<decltype(&TMWNDDestroy)>(lib, "TMWNDDestroy");
  const auto hide = Entry<decltype(&TMWNDHideMessageWnd)>(lib, "TMWNDHideMessageWnd");
  const auto fake = reinterpret_cast<HTMWND>(1);
  const POINT zero{0, 0};
  const std::int32_t rect[4] = {0, 0, 100, 100};
  EXPECT_EQ(create(nullptr), nullptr);
  EXPECT_EQ(createEx(nullptr, 0, 0), nullptr);
  EXPECT_EQ(show(fake, "text", &zero, 0, 1000), FALSE);
  EXPECT_EQ(showEx(fake, "text", "caption", 0, FALSE, 1000), FALSE);
  EXPECT_EQ(showMsg(0, reinterpret_cast<HWND>(1), "text", 100, 1000), nullptr);
  EXPECT_EQ(getInfo(fake, 0), nullptr);
  EXPECT_EQ(resize(fake, rect), 0);
  destroy(nullptr);
  destroy(fake);
  hide(reinterpret_cast<HTMWNDMSG>(1));
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
