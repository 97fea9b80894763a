#pragma once
// A window that video plays into is also a video surface: a player library
// pushes decoded frames from its own thread; the window paints the newest.
#include <cstdint>
#include <memory>
#include <vector>

#include "compat/wintypes.h"

namespace compat {

// One decoded picture, 32-bit BGRA (QImage::Format_RGB32 byte order), rows packed.
struct VideoFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

class VideoSurface {
 public:
  virtual ~VideoSurface() = default;
  // Called from the player's thread; the surface keeps only the newest frame.
  virtual void PushFrame(std::shared_ptr<const VideoFrame> frame) = 0;
  // Client area in pixels (for display regions); 0 x 0 when hidden.
  virtual void ClientSize(int& width, int& height) const = 0;
  // Shows nothing (the window's background) until the next frame.
  virtual void Clear() = 0;
  // The size players convert pictures to for this surface: false for the
  // picture's own size; 0 x 0 while nothing would show them.
  virtual bool TargetSize(int& width, int& height) const {
    width = height = 0;
    return false;
  }
};

// The surface of a window handle, or nullptr.
std::shared_ptr<VideoSurface> SurfaceOf(HWND wnd);

// A surface without a window: keeps the newest frame and counts frames.
// Used by libraries' tests and by ports that play without display.
class MemorySurface : public VideoSurface {
 public:
  MemorySurface(int width = 640, int height = 360);
  void PushFrame(std::shared_ptr<const VideoFrame> frame) override;
  void ClientSize(int& width, int& height) const override;
  void Clear() override;
  std::shared_ptr<const VideoFrame> Newest() const;
  long FrameCount() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Registers a MemorySurface as a window (message handler may be empty).
HWND CreateSurfaceWindow(std::shared_ptr<VideoSurface> surface);

}  // namespace compat
