/*
 * Checks that window messages sent or posted from a worker thread are handled on the thread that
 * owns the receiving sink, and that video frames pushed from another thread reach a surface. A
 * post returns without a result, while a send from a worker blocks until the owner handles the
 * message or the sink goes away. So each cross-thread test starts the sender first, then lets the
 * owner pump or destroys it, and only then reads the future. The later tests follow a handle to
 * its surface and check both after the window is gone.
 */
#include "compat/messages.h"

#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <future>
#include <thread>

#include "compat/qt/qtsink.h"
#include "compat/thread.h"
#include "compat/videosurface.h"
#include "tests/support/QtApp.h"
#include "tests/support/Wait.h"

namespace {

constexpr UINT WM_TEST = WM_USER + 7;

TEST(QueueSink, WorkerSendRunsOnTheOwnerAndReturnsTheResult) {
  const auto owner = std::this_thread::get_id();
  // Needs no lock: the handler, the pump condition and the checks below run on the owner thread.
  std::vector<WPARAM> seen;
  bool allOnOwner = true;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
    seen.push_back(w);
    return msg == WM_TEST ? l * 2 : 0;
  });
  ASSERT_TRUE(IsWindow(sink->Handle()));
  // The send must come from another thread to take the queued path. Its l of 21 comes back doubled
  // as 42, and its w of 3 must land after the two posts, so a send does not overtake earlier
  // messages.
  auto result = std::async(std::launch::async, [&] {
    PostMessage(sink->Handle(), WM_USER, 1, 0);
    PostMessage(sink->Handle(), WM_USER, 2, 0);
    return SendMessage(sink->Handle(), WM_TEST, 3, 21);
  });
  // Pumping comes before the wait on the future; the other way round, the worker would sit in its
  // send with nobody to answer it.
  ASSERT_TRUE(sink->PumpUntil([&] { return seen.size() == 3; }, 5000));
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), 42);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_TRUE(allOnOwner);
  // From the owner's own thread a send runs at once, without pumping.
  EXPECT_EQ(SendMessage(sink->Handle(), WM_TEST, 4, 5), 10);
}

TEST(QueueSink, ClosingWakesWaitingSendersAndRetiresTheHandle) {
  auto sink = compat::QueueSink::Create([](UINT, WPARAM, LPARAM) -> LRESULT { return 7; });
  const HWND wnd = sink->Handle();
  auto result = std::async(std::launch::async, [&] { return SendMessage(wnd, WM_TEST, 0, 0); });
  // Makes sure the send is already queued, so the reset below has a waiting sender to wake.
  ASSERT_TRUE(testsupport::WaitFor([&] { return sink->Queued() == 1; }));
  sink.reset();  // the owner lets go without pumping
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A 0 instead of the handler's 7 shows the message was dropped, not handled.
  EXPECT_EQ(result.get(), 0);
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_FALSE(PostMessage(wnd, WM_TEST, 0, 0));
  EXPECT_EQ(SendMessage(wnd, WM_TEST, 0, 0), 0);
  // Handles are never handed out again.
  auto next = compat::QueueSink::Create(nullptr);
  EXPECT_NE(next->Handle(), wnd);
  next->Close();
  EXPECT_FALSE(next->Post(WM_TEST, 0, 0));
}

TEST(QtSink, WorkerMessagesRunOnTheGuiThread) {
  auto* owner = new QObject;
  QThread* gui = QThread::currentThread();
  std::atomic<int> posted{0};
  std::atomic<bool> allOnGui{true};
  const HWND wnd = compat::CreateQtSink(owner, [&](UINT msg, WPARAM, LPARAM l) -> LRESULT {
    allOnGui = allOnGui && QThread::currentThread() == gui;
    if (msg == WM_USER) ++posted;
    return msg == WM_TEST ? l + 1 : 0;
  });
  ASSERT_TRUE(IsWindow(wnd));

  auto sent = std::async(std::launch::async, [&] {
    PostMessage(wnd, WM_USER, 0, 0);
    return SendMessage(wnd, WM_TEST, 0, 41);
  });
  // The zero wait only polls the future, since the GUI thread must stay free to answer the send.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return posted == 1 && sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(sent.get(), 42);
  EXPECT_TRUE(allOnGui);
  EXPECT_EQ(SendMessage(wnd, WM_TEST, 0, 1), 2);  // on the GUI thread: direct

  delete owner;
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
}

TEST(QtSink, DestroyingTheOwnerReleasesAWaitingSender) {
  auto* owner = new QObject;
  const HWND wnd = compat::CreateQtSink(owner, [](UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
  compat::TEvent sending;
  auto sent = std::async(std::launch::async, [&] {
    sending.SetEvent();
    return SendMessage(wnd, WM_TEST, 0, 0);
  });
  // The event is set just before the send, so it proves only that the worker got that far.
  ASSERT_TRUE(sending.WaitFor(5000));
  // Give the send time to be queued; either way it must come back with 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  delete owner;  // without handling events
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(sent.get(), 0);
}

// Fills four bytes per pixel in the order blue, green, red, opaque alpha; a 16 by 8 frame takes
// 512 bytes. The width is widened before multiplying, so the product is not computed in int.
std::shared_ptr<compat::VideoFrame> SolidFrame(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  auto f = std::make_shared<compat::VideoFrame>();
  f->width = w;
  f->height = h;
  f->pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < f->pixels.size(); i += 4) {
    f->pixels[i] = b;
    f->pixels[i + 1] = g;
    f->pixels[i + 2] = r;
    f->pixels[i + 3] = 0xFF;
  }
  return f;
}

TEST(VideoWidget, PaintsTheNewestFramePushedFromAPlayerThread) {
  compat::VideoWidget widget;
  widget.resize(320, 240);
  std::shared_ptr<compat::VideoSurface> surface = compat::SurfaceOf(widget.Handle());
  ASSERT_EQ(surface, widget.Surface());
  // Starting at -1 shows that the 0 for a hidden widget was really written by the call.
  int w = -1, h = -1;
  surface->ClientSize(w, h);
  EXPECT_EQ(w, 0);  // hidden
  widget.show();
  surface->ClientSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);

  // Both pushes finish before events are handled here, and one paint may cover both, so the wait
  // asks only for a count above zero.
  std::thread player([&] {
    surface->PushFrame(SolidFrame(16, 8, 0, 0, 0xFF));
    surface->PushFrame(SolidFrame(16, 8, 0x20, 0x40, 0x80));
  });
  player.join();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return widget.FramesPainted() > 0; }));
  const QImage shot = widget.grab().toImage();
  // The second frame's bytes 0x20, 0x40, 0x80 read back as red 0x80, green 0x40, blue 0x20; the
  // first frame would give pure red.
  EXPECT_EQ(shot.pixelColor(160, 120), QColor(0x80, 0x40, 0x20));

  surface->Clear();
  EXPECT_EQ(widget.grab().toImage().pixelColor(10, 10), QColor(Qt::black));

  const HWND wnd = widget.Handle();
  widget.hide();
  surface->ClientSize(w, h);
  EXPECT_EQ(h, 0);
  // A player that still holds the surface after the window is gone is harmless.
  {
    compat::VideoWidget* gone = new compat::VideoWidget;
    auto kept = gone->Surface();
    const HWND goneWnd = gone->Handle();
    delete gone;
    kept->PushFrame(SolidFrame(2, 2, 1, 2, 3));
    EXPECT_FALSE(IsWindow(goneWnd));
    EXPECT_EQ(compat::SurfaceOf(goneWnd), nullptr);
  }
  EXPECT_TRUE(IsWindow(wnd));
}

TEST(VideoSurface, MemorySurfaceWindow) {
  auto surface = std::make_shared<compat::MemorySurface>(704, 576);
  const HWND wnd = compat::CreateSurfaceWindow(surface);
  EXPECT_EQ(compat::SurfaceOf(wnd), surface);
  compat::SurfaceOf(wnd)->PushFrame(SolidFrame(4, 4, 1, 2, 3));
  EXPECT_EQ(surface->FrameCount(), 1);
  ASSERT_TRUE(surface->Newest());
  // The stored frame keeps its own width of 4, not the surface's 704.
  EXPECT_EQ(surface->Newest()->width, 4);
  surface->Clear();
  EXPECT_FALSE(surface->Newest());
  EXPECT_TRUE(PostMessage(wnd, WM_TEST, 0, 0));
  // Unregistering cuts the handle's link to the surface, though the test still holds the surface
  // itself.
  compat::UnregisterSink(wnd);
  EXPECT_EQ(compat::SurfaceOf(wnd), nullptr);
  EXPECT_EQ(compat::SurfaceOf(nullptr), nullptr);
}

}  // namespace

// A QWidget can only be built once an application object exists, hence a main of its own.
int main(int argc, char** argv) { return testsupport::RunTestsWithWidgetApp(argc, argv); }
