#pragma once
// Playing a recording through a player port to its end, and what that showed:
// an end notice alone says nothing of the pictures. A whole playback shows
// every frame of the file, decoded without one error from the decoder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "core/RealPlayCore.h"
#include "tests/support/Wait.h"

namespace playback {

struct Report {
  bool opened = false;
  int endNotices = 0;
  long framesShown = 0;
  int framesInFile = 0;
  std::vector<std::string> decoderErrors;  // what libav reported meanwhile ("[VRS] [h264 ...")
};

// Plays `file` on `port` into a memory surface until its end notice (30 s at most).
inline Report PlayThrough(TRPCBase& port, const std::string& file) {
  Report r;
  auto errors = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
  compat::SetDebugHook([errors](const std::string& line) {
    if (line.rfind("[VRS] [", 0) != 0) return;
    std::lock_guard lk(errors->first);
    errors->second.push_back(line);
  });
  auto surface = std::make_shared<compat::MemorySurface>();
  const HWND window = compat::CreateSurfaceWindow(surface);
  std::atomic<int> ends{0};
  port.Window = window;
  port.OnFileEnd = [&](TRPCBase*) { ++ends; };
  r.opened = port.OpenFile(file) && port.Play();
  if (r.opened) {
    r.framesInFile = port.GetFileTotalFrames();
    testsupport::WaitFor([&] { return ends > 0; }, std::chrono::milliseconds(30000));
    r.framesShown = surface->FrameCount();
    // Sitting at the end notifies nothing more.
    testsupport::WaitFor([&] { return ends > 1; }, std::chrono::milliseconds(300));
  }
  r.endNotices = ends;
  port.Stop();
  port.CloseFile(false);
  port.OnFileEnd = nullptr;
  port.Window = nullptr;
  compat::UnregisterSink(window);
  compat::SetDebugHook(nullptr);
  std::lock_guard lk(errors->first);
  r.decoderErrors = errors->second;
  return r;
}

inline void ExpectWholeFileShown(const Report& r) {
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.endNotices, 1) << "one notice per end of file";
  EXPECT_GT(r.framesInFile, 0);
  EXPECT_EQ(r.framesShown, r.framesInFile) << "frames shown against frames in the file";
  EXPECT_TRUE(r.decoderErrors.empty())
      << r.decoderErrors.size() << " decoding errors, the first: " << r.decoderErrors.front();
}

}  // namespace playback
