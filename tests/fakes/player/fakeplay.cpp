// A player library that logs every call it gets and answers what the test
// asks of it. Built once per library name (PlayM4, HXPLAY, TMCPLAY, TAPlay);
// FAKE_DROP_<entry> leaves one entry out.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(FAKEPLAY_PLAYM4)
#include "platform/PlayM4.h"
#else
#include "platform/VendorPlay.h"
#endif

#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)
#define FAKE_NAME(op) FAKE_CAT(FAKE_PREFIX, op)
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using FakePostFn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FakeFileEndFn = void (*)(LONG, void*);

namespace fake {
namespace {

struct FileEnd {
  void* callback = nullptr;
  void* user = nullptr;
  HWND wnd = nullptr;
  UINT msg = 0;
};

struct State {
  std::mutex m;
  std::vector<std::string> log;
  std::map<std::string, long> answers;
  std::map<LONG, FileEnd> fileEnds;
  int color[4] = {64, 64, 64, 64};
};

// Never destroyed: callers may still reach the library while the process exits.
State& S() {
  static State* s = new State;
  return *s;
}

std::string Text(const char* s) { return s ? s : "nil"; }
std::string Text(HWND w) { return w ? "wnd" : "0"; }
std::string Text(const RECT* r) {
  if (!r) return "nil";
  return std::to_string(r->left) + ":" + std::to_string(r->top) + ":" +
         std::to_string(r->right) + ":" + std::to_string(r->bottom);
}
template <typename T>
std::string Text(T v) {
  if constexpr (std::is_pointer_v<T>)
    return v ? "ptr" : "nil";
  else if constexpr (std::is_floating_point_v<T>)
    return std::to_string(v);
  else
    return std::to_string(static_cast<long long>(v));
}

}  // namespace

template <typename... A>
void Log(const char* op, A... args) {
  std::string line = op;
  line += '(';
  bool first = true;
  ((line += (first ? "" : ","), line += Text(args), first = false), ...);
  line += ')';
  std::lock_guard g(S().m);
  S().log.push_back(line);
}

long Answer(const char* key, long fallback) {
  std::lock_guard g(S().m);
  auto it = S().answers.find(key);
  return it == S().answers.end() ? fallback : it->second;
}

void SetAnswer(const char* key, long value) {
  std::lock_guard g(S().m);
  S().answers[key] = value;
}

BOOL GetColor(int* b, int* c, int* s, int* h) {
  if (!Answer("GetColor", 1)) return FALSE;
  std::lock_guard g(S().m);
  *b = S().color[0];
  *c = S().color[1];
  *s = S().color[2];
  *h = S().color[3];
  return TRUE;
}

void SetColor(int b, int c, int s, int h) {
  std::lock_guard g(S().m);
  S().color[0] = b;
  S().color[1] = c;
  S().color[2] = s;
  S().color[3] = h;
}

BOOL FillPicture(BYTE* buf, DWORD size, DWORD* written) {
  const long want = Answer("picture.size", 4096);
  if (want < 0 || static_cast<DWORD>(want) > size) return FALSE;
  std::memset(buf, 0xFF, static_cast<std::size_t>(want));
  *written = static_cast<DWORD>(want);
  return static_cast<BOOL>(Answer("GetJPEG", 1));
}

void SetFileEnd(LONG port, void* callback, void* user) {
  std::lock_guard g(S().m);
  S().fileEnds[port].callback = callback;
  S().fileEnds[port].user = user;
}

void SetFileEndMsg(LONG port, HWND wnd, UINT msg) {
  std::lock_guard g(S().m);
  S().fileEnds[port].wnd = wnd;
  S().fileEnds[port].msg = msg;
}

}  // namespace fake

#include "fakeplay_entries.inc"

// Test controls.
// Moves the log into buf, one call a line; answers its length, or -1 (and
// keeps the log) when it does not fit.
FAKE_EXPORT int Fake_TakeLog(char* buf, int size) {
  std::lock_guard g(fake::S().m);
  std::string all;
  for (const auto& line : fake::S().log) all += line + "\n";
  if (!buf || all.size() >= static_cast<std::size_t>(size)) return -1;
  std::memcpy(buf, all.c_str(), all.size() + 1);
  fake::S().log.clear();
  return static_cast<int>(all.size());
}

FAKE_EXPORT void Fake_SetAnswer(const char* key, long value) { fake::SetAnswer(key, value); }

FAKE_EXPORT void Fake_Reset() {
  std::lock_guard g(fake::S().m);
  fake::S().log.clear();
  fake::S().answers.clear();
  fake::S().fileEnds.clear();
  for (int& c : fake::S().color) c = 64;
}

// Plays the end of the file on the port, on a thread of the library's own:
// the registered callback runs, and a message registered with the library
// is posted as well (through post, the caller's PostMessage).
FAKE_EXPORT void Fake_EndFile(LONG port, FakePostFn post) {
  fake::FileEnd end;
  {
    std::lock_guard g(fake::S().m);
    end = fake::S().fileEnds[port];
  }
  std::thread library([&] {
    if (end.callback) reinterpret_cast<FakeFileEndFn>(end.callback)(port, end.user);
    if (end.wnd && post) post(end.wnd, end.msg, static_cast<WPARAM>(port), 0);
  });
  library.join();
}
