/*
 * Drives the notice functions (toasts, balloons, message strips), the waiting helpers and the
 * resource string loader. A fixture test copies a notify library into a bare program folder, binds
 * it with InitNotifyWindow, sends notices, then compares the text log that the fake library
 * gathered. Where nothing is bound, or the library refuses, BoxWatch collects the message boxes
 * that appear instead. The binding is shared by the whole process, so the library must be in place
 * before InitNotifyWindow runs, and the fixture unbinds it after the test.
 */
#include "core/MessageHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/Utilities.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::WaitUntil;
using testsupport::WidgetApp;

// The boxes that popped up while a call ran: each one's text and owner,
// closed as soon as it shows.
struct BoxWatch {
  struct Box {
    std::string text;
    // Compared by address, never followed, so it may outlive the widget.
    QWidget* owner;
  };
  std::vector<Box> boxes;
  // Declared after boxes and so destroyed before it: no tick can reach a list that is gone.
  QTimer timer;
  // Whichever event loop is running delivers the ticks, including the one a modal box runs for
  // itself, so a call that blocks in a box returns without a user. The handler captures this, so
  // the watch must stay where it was built.
  BoxWatch() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      // The cast skips a modal widget that is no message box, and gives null when nothing is
      // modal.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // Text and owner are taken before done(), after which the box may no longer exist.
        boxes.push_back({box->text().toStdString(), box->parentWidget()});
        box->done(QMessageBox::Ok);
      }
    });
    timer.start();
  }
};

class Notices : public ::testing::Test {
 protected:
  // A QApplication must exist before the first QWidget or QTimer of a test.
  void SetUp() override { WidgetApp(); }
  // -1 is the shutdown call. Without it the next test would start with this one's library still
  // bound.
  void TearDown() override { InitNotifyWindow(-1, nullptr); }

  // Puts a library beside the program as Notewnd.
  void Provide(const std::string& file) {
    // The name Notewnd.dll that Module() asks for resolves to libNotewnd.so, so the copy must
    // carry that file name. Call this before InitNotifyWindow or Module(), which look for the
    // file.
    fs::copy_file(file, home_.Path + "libNotewnd.so", fs::copy_options::overwrite_existing);
  }
  // Returns the calls logged since the last take and empties the log. A library without this
  // export gives a readable mismatch in the comparison rather than a call through a null pointer.
  std::string TakeCalls() {
    auto take = reinterpret_cast<const char* (*)()>(compat::GetProcAddress(Module(), "FakeNotewnd_TakeCalls"));
    return take ? take() : "(no fake)";
  }
  // Sets what the fake replies to the create and show calls that follow. Set create before
  // InitNotifyWindow, which makes the notify object. The ASSERT leaves this helper, not the test
  // that called it.
  void Answer(bool create, bool show) {
    auto answer = reinterpret_cast<void (*)(BOOL, BOOL)>(compat::GetProcAddress(Module(), "FakeNotewnd_Answer"));
    ASSERT_NE(answer, nullptr);
    answer(create, show);
  }
  compat::HMODULE Module() {
    // dlopen hands back the binding's own module for the same file.
    if (!fake_) fake_ = compat::LoadLibrary("Notewnd.dll");
    return fake_;
  }
  // Runs after TearDown has unbound the library. The folder member is destroyed after this body,
  // so the file is still there when the fixture drops its own reference.
  ~Notices() override {
    if (fake_) compat::FreeLibrary(fake_);
  }

  // Not the real library built beside the test: only what a test provides.
  BareProgramFolder home_;
  compat::HMODULE fake_ = nullptr;
};

TEST_F(Notices, WithoutTheLibraryNoticesBecomeBoxesAndStripsNothing) {
  EXPECT_EQ(InitNotifyWindow(0, nullptr), 0);
  QWidget owner;
  owner.show();
  BoxWatch watch;
  ShowBalloon("Fail!", NoticeHandleOf(&owner));
  ShowToast("Alarm", "Alarm information", true, nullptr, 5000);
  // A value no strip call would leave by chance: still 7 afterwards means the out parameter was
  // not written.
  std::intptr_t strip = 7;
  ShowMessageStrip(NoticeHandleOf(&owner), "strip", nullptr, 0, 3000);
  ShowMessageStrip(NoticeHandleOf(&owner), "strip", &strip, 0, 3000);
  // The condition is never true, so this simply handles events for 50 ms, about ten ticks of the
  // watch.
  WaitUntil([] { return false; }, 50);
  ASSERT_EQ(watch.boxes.size(), 2u);
  EXPECT_EQ(watch.boxes[0].text, "Fail!");
  EXPECT_EQ(watch.boxes[0].owner, &owner);
  EXPECT_EQ(watch.boxes[1].text, "Alarm");
  EXPECT_EQ(strip, 7);
}

TEST_F(Notices, LibraryCallsCarryTheNoticeAndTheProgramIcon) {
  Provide(FAKE_NOTEWND_FILE);
  QWidget owner;
  const HWND handle = NoticeHandleOf(&owner);
  ASSERT_EQ(handle, NoticeHandleOf(&owner));  // made once per widget
  EXPECT_NE(InitNotifyWindow(0, handle), 0);
  // The log shows the window handle as a decimal number, hence the conversion.
  EXPECT_EQ(TakeCalls(), "create " + std::to_string(reinterpret_cast<std::intptr_t>(handle)) + "\n");
  BoxWatch watch;
  // Without a window icon the toast carries the library's information sign.
  ShowToast("no icon", "Prompt", true, nullptr, 3000);
  QPixmap icon(16, 16);
  icon.fill(Qt::blue);
  QApplication::setWindowIcon(QIcon(icon));
  ShowToast("Disk is full!", "Prompt", true, nullptr, 3000);
  ShowToast("x", "y", false, nullptr, 5000);
  // The icon belongs to the application, not the test, so it is cleared for the tests that expect
  // none.
  QApplication::setWindowIcon(QIcon());
  ShowBalloon("Fail!", nullptr);
  const POINT at{10, 20};
  ShowBalloonAt("here", &at, 3000, nullptr);
  ShowBalloonAt("cursor", nullptr, 3000, nullptr);
  // In a toast line the field after the caption changes from 132 to 32512 once a window icon is
  // set, and the next one is -1 for true and 0 for false. A balloon line shows the point given,
  // here 10,20, or "cursor" for a null point.
  EXPECT_EQ(TakeCalls(),
            "toast 81 no icon Prompt 132 -1 3000\n"
            "toast 81 Disk is full! Prompt 32512 -1 3000\n"
            "toast 81 x y 32512 0 5000\n"
            "show 81 Fail! cursor 32512 5000\n"
            "show 81 here 10,20 0 3000\n"
            "show 81 cursor cursor 0 3000\n");
  EXPECT_TRUE(watch.boxes.empty());
}

TEST_F(Notices, ABalloonOnAControlPointsAtItsCentre) {
  Provide(FAKE_NOTEWND_FILE);
  InitNotifyWindow(0, nullptr);
  QWidget control;
  control.setGeometry(100, 50, 40, 20);
  control.show();
  // Drops the create line, so the comparison below starts with the balloons.
  TakeCalls();
  // The middle of a 40 by 20 control is (20, 10) in its own coordinates. Mapping it, rather than
  // adding 100 and 50, stays right if the window system places the control elsewhere.
  const QPoint centre = control.mapToGlobal(QPoint(20, 10));
  const std::string at = std::to_string(centre.x()) + "," + std::to_string(centre.y());
  ShowBalloonBelow("below", &control, 3000);
  ShowBalloonOn("on", &control, 2000);
  EXPECT_EQ(TakeCalls(), "show 81 below " + at + " 3 3000\nshow 81 on " + at + " 32512 2000\n");
}

TEST_F(Notices, ASecondStripReplacesTheFirstAndKeptStripsAreTheCallers) {
  Provide(FAKE_NOTEWND_FILE);
  InitNotifyWindow(0, nullptr);
  QWidget parent;
  const HWND wnd = NoticeHandleOf(&parent);
  TakeCalls();
  ShowMessageStrip(wnd, "one", nullptr, 0, 3000);
  ShowMessageBubble(wnd, "two", 2000, nullptr, 0);
  // The fake numbers strips from 256. With a null out parameter the program remembers the strip
  // itself, so 256 is hidden before 257 appears.
  EXPECT_EQ(TakeCalls(), "message 256 one 32512 3000\nhide 256\nmessage 257 two 100 2000\n");

  std::intptr_t kept = 0;
  ShowMessageStrip(wnd, "kept", &kept, 0, 3000);
  // The caller now holds 258. The log below has no "hide 257": showing a kept strip leaves the
  // program's own one alone.
  EXPECT_EQ(kept, 258);
  ShowMessageStrip(nullptr, "", &kept, 0, 0);  // no parent: hide the kept one
  EXPECT_EQ(TakeCalls(), "message 258 kept 32512 3000\nhide 258\n");
}

TEST_F(Notices, ASecondInitialisationReloadsAndShutdownCleansUp) {
  Provide(FAKE_NOTEWND_FILE);
  InitNotifyWindow(0, nullptr);
  QWidget parent;
  ShowMessageStrip(NoticeHandleOf(&parent), "s", nullptr, 0, 3000);
  TakeCalls();
  EXPECT_NE(InitNotifyWindow(0, nullptr), 0);
  // The order matters: the strip goes first, then the notify object, and only then is a new one
  // created.
  EXPECT_EQ(TakeCalls(), "hide 256\ndestroy 81\ncreate 0\n");
  EXPECT_EQ(InitNotifyWindow(-1, nullptr), 0);
  EXPECT_EQ(TakeCalls(), "destroy 81\n");
  BoxWatch watch;
  ShowToast("after", "c", true, nullptr, 100);
  WaitUntil([] { return false; }, 30);
  ASSERT_EQ(watch.boxes.size(), 1u);  // unbound again: the box
}

TEST_F(Notices, AToastThatCannotShowFallsBackToTheBox) {
  Provide(FAKE_NOTEWND_FILE);
  Answer(false, 1);  // no notify object
  EXPECT_EQ(InitNotifyWindow(0, nullptr), 0);
  BoxWatch watch;
  ShowToast("no object", "c", true, nullptr, 100);
  Answer(true, 0);   // shown: no
  InitNotifyWindow(0, nullptr);
  ShowToast("refused", "c", true, nullptr, 100);
  // Set back before the first ASSERT, which could leave the test while the fake still refuses.
  Answer(true, 1);
  ASSERT_EQ(watch.boxes.size(), 2u);
  EXPECT_EQ(watch.boxes[0].text, "no object");
  EXPECT_EQ(watch.boxes[1].text, "refused");
}

TEST_F(Notices, NoticesFromAnotherThreadShowOnTheWindowThread) {
  Provide(FAKE_NOTEWND_FILE);
  InitNotifyWindow(0, nullptr);
  TakeCalls();
  std::thread alarm([] { ShowToast("Video Device 1", "Alarm information", true, nullptr, 5000); });
  // No events are handled during the join, so a ShowToast that waited for the window thread would
  // hang here.
  alarm.join();
  EXPECT_EQ(TakeCalls(), "");  // not shown from the alarm thread
  std::string calls;
  // Taking the log empties it, so the pieces are added up while events are handled, for at most
  // two seconds.
  ASSERT_TRUE(WaitUntil([&] { return !(calls += TakeCalls()).empty(); }, 2000));
  EXPECT_EQ(calls, "toast 81 Video Device 1 Alarm information 132 -1 5000\n");
  auto here = reinterpret_cast<BOOL (*)()>(compat::GetProcAddress(Module(), "FakeNotewnd_LastCallHere"));
  EXPECT_TRUE(here());
}


#ifdef NOTEWND_FILE
TEST_F(Notices, TheRealLibraryShowsAToastAndAStrip) {
  Provide(NOTEWND_FILE);
  QWidget main;
  main.resize(400, 300);
  main.show();
  ASSERT_NE(InitNotifyWindow(0, NoticeHandleOf(&main)), 0);
  BoxWatch watch;
  ShowToast("Disk is full!", "Prompt", false, nullptr, 200);
  ShowMessageStrip(NoticeHandleOf(&main), "first", nullptr, 0, 3000);
  ShowMessageStrip(NoticeHandleOf(&main), "second", nullptr, 0, 3000);
  WaitUntil([] { return false; }, 50);
  EXPECT_TRUE(watch.boxes.empty());
  // The toast's caption is the program's, not the library's own default:
  // the program has no window icon here.
  std::vector<std::string> texts;
  // The toast lasts 200 ms and only 50 have been waited for, so it is still visible when its
  // children's accessible names are read.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowType() == Qt::Tool)
      for (QWidget* child : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        texts.push_back(child->accessibleName().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Prompt"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "提示框"), texts.end());
  // Unbinds while the main window still exists; TearDown would come after it is destroyed.
  InitNotifyWindow(-1, nullptr);
}
#endif

TEST(Waits, ZeroMillisecondsStillHandlesEventsOnce) {
  WidgetApp();
  bool handled = false;
  QTimer::singleShot(0, [&] { handled = true; });
  WaitWithMessages(0);
  EXPECT_TRUE(handled);
}

TEST(Waits, ASetFlagEndsTheWait) {
  WidgetApp();
  std::atomic<std::uint8_t> flag{0};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag = 1;
  });
  QElapsedTimer t;
  t.start();
  WaitForFlag(&flag, 60000);
  setter.join();
  // The flag is set after about 20 ms. Half the limit leaves ample room for a slow machine and
  // still tells the flag from the timeout.
  EXPECT_LT(t.elapsed(), 30000);  // ended by the flag, not by the minute
}

TEST(Waits, RunAndWaitRunsOnAWorkerWhileTheWindowThreadKeepsGoing) {
  WidgetApp();
  std::thread::id ranOn;
  bool handled = false;
  std::atomic<bool> release{false};
  QTimer::singleShot(0, [&] {
    handled = true;
    release = true;
  });
  // The worker spins until release is set, and only an event on the window thread sets it. A
  // RunAndWait that blocked without handling events would never return.
  TExecThread::RunAndWait([&] {
    ranOn = std::this_thread::get_id();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_TRUE(handled);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // What the method raises ends with it.
  TExecThread::RunAndWait([] { throw std::runtime_error("device gone"); });
}

TEST(ResourceStrings, AboutTextFromTheResourceLibrary) {
  WidgetApp();
  ScratchFolder home;
  EXPECT_FALSE(LoadDllString("ZavRes.dll", 1).empty());
  // An unknown string number and an unknown library both give the empty string.
  EXPECT_EQ(LoadDllString("ZavRes.dll", 2), "");
  EXPECT_EQ(LoadDllString("NoSuchRes.dll", 1), "");
}

}  // namespace
