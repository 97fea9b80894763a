/*
 * Checks how a tray icon turns shell messages into events and its own properties into shell calls,
 * without needing a real notification area. The icon owns a shell object that records each call in
 * a vector kept by the test. A test sets a property or feeds a message to WindowProc, then reads
 * the last recorded call or the collected event string. Further tests use a shell that refuses the
 * icon, and the default one.
 */
#include "components/TrayIcon.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QWidget>

#include "components/QyRes.h"
#include "tests/support/QtApp.h"

namespace {

// The notification area, as the shell calls it saw them.
class RecordingShell : public TrayShell {
 public:
  struct Call { DWORD message; NotifyIconData data; };
  // The vector belongs to the test, because the shell itself is handed over to the icon; it must
  // outlive that icon.
  explicit RecordingShell(std::vector<Call>* calls, bool refuseAdd = false) : calls_(calls), refuseAdd_(refuseAdd) {}
  bool Notify(DWORD message, const NotifyIconData& data) override {
    calls_->push_back({message, data});
    // The call is recorded before the answer, so a refused NIM_ADD still shows up in the list.
    return !(refuseAdd_ && message == NIM_ADD);
  }

 private:
  std::vector<Call>* calls_;
  bool refuseAdd_;
};

class Tray : public ::testing::Test {
 protected:
  Tray() : tray_(nullptr, std::make_unique<RecordingShell>(&calls_)) {
    tray_.OnClick = [this](QObject*) { events_ += "click "; };
    // The button's number goes into the text: 0 is left, 1 right and 2 middle.
    tray_.OnMouseDown = [this](QObject*, TMouseButton b, TShiftState, int, int) {
      events_ += "down" + std::to_string(static_cast<int>(b)) + " ";
    };
    tray_.OnMouseUp = [this](QObject*, TMouseButton b, TShiftState, int, int) {
      events_ += "up" + std::to_string(static_cast<int>(b)) + " ";
    };
    tray_.OnMouseMove = [this](QObject*, TShiftState, int, int) { events_ += "move "; };
  }
  std::string Mouse(std::initializer_list<LPARAM> messages) {
    events_.clear();
    for (LPARAM m : messages) tray_.WindowProc(WM_TRAYNOTIFY, 0, m);
    return events_;
  }

  QApplication& app_ = testsupport::WidgetApp();
  // Stands before tray_ so that it is destroyed after it and can still take a call made while the
  // icon goes away.
  std::vector<RecordingShell::Call> calls_;
  TQyTrayIcon tray_;
  std::string events_;
};

TEST_F(Tray, MouseMessagesBecomeEvents) {
  tray_.OnDblClick = [this](QObject*) { events_ += "dbl "; };
  struct Case { std::initializer_list<LPARAM> messages; const char* events; };
  const Case cases[] = {
      {{WM_MOUSEMOVE}, "move "},
      {{WM_LBUTTONDOWN, WM_LBUTTONUP}, "down0 click up0 "},
      {{WM_LBUTTONUP}, "up0 "},  // pressed elsewhere: no click
      {{WM_RBUTTONDOWN, WM_RBUTTONUP}, "down1 up1 "},  // no menu: the events alone
      {{WM_MBUTTONDOWN, WM_MBUTTONUP}, "down2 up2 "},
      {{WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}, "dbl dbl dbl "},
      {{999}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Mouse(c.messages), c.events);
  // On Windows a zero answer to this message would veto the end of the session.
  EXPECT_EQ(tray_.WindowProc(WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_EQ(tray_.WindowProc(1234, 0, 0), 0);
}

TEST_F(Tray, RightReleasePopsTheMenuUp) {
  QMenu menu;
  menu.addAction("Exit");
  tray_.SetPopupMenu(&menu);
  // The menu has to open without blocking: WindowProc must return for the check below to run.
  tray_.WindowProc(WM_TRAYNOTIFY, 0, WM_RBUTTONUP);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

TEST_F(Tray, VisibleAddsAndDeletesTheIconAndHintsAreCut) {
  tray_.SetVisible(true);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back().message, NIM_ADD);
  EXPECT_FALSE(calls_.back().data.Icon.isNull());  // our own icon by default
  // The Windows structure has room for 128 characters of tip and 64 of balloon title, each with
  // its closing null, hence 127 and 63. Hint() still returns all 200.
  const QString hint(200, QChar('h'));
  tray_.SetHint(hint);
  EXPECT_EQ(tray_.Hint(), hint);
  EXPECT_EQ(calls_.back().data.Tip.size(), 127);
  EXPECT_TRUE(calls_.back().data.Flags & NIF_TIP);
  tray_.SetHint("");
  EXPECT_FALSE(calls_.back().data.Flags & NIF_TIP);
  tray_.SetBalloonTitle(QString(100, QChar('t')));
  EXPECT_EQ(calls_.back().data.InfoTitle.size(), 63);
  // A balloon shows once: its end clears the flag for later updates.
  tray_.ShowBalloonHint();
  EXPECT_TRUE(calls_.back().data.Flags & NIF_INFO);
  // It shows the program's icon, not the desktop's information sign.
  EXPECT_EQ(calls_.back().data.InfoFlags, NIIF_USER);
  // Copies of a QIcon share one cache key, so this compares identity, not pixels.
  EXPECT_EQ(calls_.back().data.Icon.cacheKey(), tray_.Icon().cacheKey());
  EXPECT_FALSE(calls_.back().data.Icon.isNull());
  tray_.WindowProc(WM_TRAYNOTIFY, 0, NIN_BALLOONTIMEOUT);
  // Any property change sends a fresh update, whose flags show whether the balloon is still asked
  // for.
  tray_.SetHint("again");
  EXPECT_FALSE(calls_.back().data.Flags & NIF_INFO);
  tray_.SetVisible(false);
  EXPECT_EQ(calls_.back().message, NIM_DELETE);
  // The session ending takes the icon away.
  const size_t before = calls_.size();
  tray_.WindowProc(WM_ENDSESSION, 1, 0);
  ASSERT_EQ(calls_.size(), before + 1);
  EXPECT_EQ(calls_.back().message, NIM_DELETE);
}

TEST_F(Tray, AnimationRunsThroughTheImagesAndWraps) {
  TImageList icons;
  for (int frame = 0; frame < 3; ++frame) icons.Images.push_back(QIcon(QPixmap::fromImage(ProgramIconImage(frame))));
  tray_.SetIcons(&icons);
  tray_.SetAnimate(true);
  tray_.SetVisible(true);
  int ticks = 0;
  tray_.OnAnimate = [&](QObject*) { ++ticks; };
  std::vector<int> shown;
  // Each call moves one image on from index 0: 1, 2, back to 0, then 1.
  for (int i = 0; i < 4; ++i) {
    tray_.DoOnAnimate();
    shown.push_back(tray_.IconIndex());
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(calls_.back().message, NIM_MODIFY);
  EXPECT_EQ(calls_.back().data.Icon.cacheKey(), icons.Images[1].cacheKey());
}

TEST_F(Tray, DoubleClickRestoresTheOwnerOnlyWithTheApplicationSet) {
  QWidget form;
  tray_.SetOwnerForm(&form);
  int restored = 0;
  tray_.OnRestore = [&](QObject*) { ++restored; };
  // No application is set yet: OnRestore is called, but the form stays hidden.
  tray_.WindowProc(WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(restored, 1);
  tray_.SetApplication(&app_);
  tray_.WindowProc(WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(restored, 2);
  // Minimised with the icon shown: the window goes to the tray.
  tray_.SetVisible(true);
  form.showMinimized();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !form.isVisible(); }, 2000));
}

// A desktop without a notification area: the icon is refused, so the
// minimised window must stay where the operator can bring it back.
TEST(TrayWithoutDesktop, ARefusedIconNeverHidesTheMinimisedWindow) {
  QApplication& app = testsupport::WidgetApp();
  std::vector<RecordingShell::Call> calls;
  TQyTrayIcon tray(nullptr, std::make_unique<RecordingShell>(&calls, true));
  QWidget form;
  form.show();
  tray.SetOwnerForm(&form);
  tray.SetApplication(&app);
  tray.SetVisible(true);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().message, NIM_ADD);
  EXPECT_FALSE(tray.Visible());
  form.showMinimized();
  // The window's state change is handled through a queued call.
  testsupport::WaitUntil([] { return false; }, 200);
  EXPECT_TRUE(form.isVisible());
  // Asked again (the settings saved once more): the shell is asked again.
  const size_t before = calls.size();
  // The same value as before, yet the setter must not return early, since the icon was not added.
  tray.SetVisible(true);
  EXPECT_GT(calls.size(), before);
}

TEST(TrayWithoutDesktop, TheDesktopShellRefusesAndTheIconStillWorks) {
  testsupport::WidgetApp();
  TQyTrayIcon tray;  // offscreen: no notification area
  tray.SetVisible(true);
  EXPECT_FALSE(tray.Visible());
  TImageList icons;
  icons.Images = {ProgramIcon(), ProgramIcon()};
  tray.SetIcons(&icons);
  // Two images, two steps: 0 to 1 and back to 0, although no icon is on the desktop.
  tray.DoOnAnimate();
  tray.DoOnAnimate();
  EXPECT_EQ(tray.IconIndex(), 0);
}

}  // namespace
