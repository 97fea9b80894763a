// The hidden notify window: library messages posted from any thread reach
// its handler on the GUI thread.
#include "core/DVRNofityWnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>

#include "compat/messages.h"

TEST(NotifyWindow, LibraryMessagesReachTheHandlerOnTheGuiThread) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  TfrmDVRNotifyWnd window;
  EXPECT_EQ(WM_DVR_NOTIFY, 2524u);

  // No handler yet: a message is ignored.
  std::thread([&] { PostMessage(window.Handle(), WM_DVR_NOTIFY, 1, 2); }).join();
  QCoreApplication::processEvents();

  std::vector<TNotifyMessage> got;
  std::thread::id handlerThread;
  window.OnNotify = [&](const TNotifyMessage& m) {
    got.push_back(m);
    handlerThread = std::this_thread::get_id();
  };
  std::thread([&] {
    PostMessage(window.Handle(), WM_USER + 1, 5, 6);  // not the library's message
    PostMessage(window.Handle(), WM_DVR_NOTIFY, 0x8000, 7);
  }).join();
  QElapsedTimer t;
  t.start();
  while (got.empty() && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].WParam, 0x8000u);
  EXPECT_EQ(got[0].LParam, 7);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
}
