/*
 * Gives a window handle a video surface and provides one that lives in memory. CreateSurfaceWindow
 * wraps a surface in a message sink and registers it; SurfaceOf goes the other way, from handle to
 * sink to surface. MemorySurface guards its state with one mutex, so frames can be pushed and read
 * from different threads.
 */
#include "compat/videosurface.h"

#include <mutex>

#include "compat/messages.h"

namespace compat {

std::shared_ptr<VideoSurface> SurfaceOf(HWND wnd) {
  auto sink = FindSink(wnd);
  // Null both for a handle without a sink and for a sink without a surface.
  return sink ? sink->Surface() : nullptr;
}

struct MemorySurface::Impl {
  mutable std::mutex m;
  std::shared_ptr<const VideoFrame> newest;
  long count = 0;
  int width;
  int height;
};

MemorySurface::MemorySurface(int width, int height) : impl_(std::make_shared<Impl>()) {
  impl_->width = width;
  impl_->height = height;
}

void MemorySurface::PushFrame(std::shared_ptr<const VideoFrame> frame) {
  std::lock_guard g(impl_->m);
  impl_->newest = std::move(frame);
  ++impl_->count;
}

void MemorySurface::ClientSize(int& width, int& height) const {
  std::lock_guard g(impl_->m);
  width = impl_->width;
  height = impl_->height;
}

void MemorySurface::Clear() {
  std::lock_guard g(impl_->m);
  // The count stays, so FrameCount still tells the pushes since construction.
  impl_->newest.reset();
}

std::shared_ptr<const VideoFrame> MemorySurface::Newest() const {
  std::lock_guard g(impl_->m);
  // The shared pointer keeps the frame alive after a later push replaces it.
  return impl_->newest;
}

long MemorySurface::FrameCount() const {
  std::lock_guard g(impl_->m);
  return impl_->count;
}

namespace {

// A window that only shows video: messages to it are accepted and dropped.
class SurfaceWindow : public MessageSink {
 public:
  explicit SurfaceWindow(std::shared_ptr<VideoSurface> surface) : surface_(std::move(surface)) {}
  bool Post(UINT, WPARAM, LPARAM) override { return true; }
  LRESULT Send(UINT, WPARAM, LPARAM) override { return 0; }
  std::shared_ptr<VideoSurface> Surface() override { return surface_; }

 private:
  std::shared_ptr<VideoSurface> surface_;
};

}  // namespace

HWND CreateSurfaceWindow(std::shared_ptr<VideoSurface> surface) {
  return RegisterSink(std::make_shared<SurfaceWindow>(std::move(surface)));
}

}  // namespace compat
