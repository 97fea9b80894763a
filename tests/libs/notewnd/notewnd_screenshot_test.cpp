// Pictures of the notice windows for people to look at (not compared).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include "compat/qt/qtsink.h"
#include "libs/notewnd/CBalloonWnd.h"
#include "libs/notewnd/CMessageBubble.h"
#include "libs/notewnd/CMessageStrip.h"
#include "libs/notewnd/CToastDlg.h"
#include "libs/notewnd/Notewnd.h"
#include "tests/support/QtApp.h"

using namespace notewnd;

namespace {

// A failed ASSERT here returns from Save only, not from the calling test, so the test goes on to
// its next picture.
void Save(const QPixmap& shot, const char* name) {
  QDir().mkpath(SHOT_DIR);
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QStringLiteral(SHOT_DIR "/%1.png").arg(name)));
}

// A window's picture as it shows on the desktop: outside its region the
// desktop (grey) shows through.
QPixmap OnDesktop(QWidget* w) {
  QPixmap out(w->size());
  out.fill(QColor(90, 110, 130));
  QPainter p(&out);
  // A widget without a region has an empty mask, and clipping to an empty region would draw
  // nothing. The clip is therefore set only when there is a mask, and otherwise the whole grab
  // covers the grey.
  if (!w->mask().isEmpty()) p.setClipRegion(w->mask());
  p.drawPixmap(0, 0, w->grab());
  return out;
}

TEST(NotewndScreenshots, ToastBalloonStripAndBubble) {
  testsupport::WidgetApp();
  QWidget parent;
  parent.resize(480, 240);
  // The program's style sheets reach the library's windows: they must not
  // paint over them.
  parent.setStyleSheet("background: #20303c;");
  parent.show();
  const HWND parentHandle = compat::CreateQtSink(&parent, {});
  HTMWND h = TMWNDCreate(parentHandle);
  ASSERT_NE(h, nullptr);

  ASSERT_EQ(TMWNDShowEx(h, "录像磁盘 D: 已满，正在删除最早的录像。\nRecording disk D: is full.", "磁盘提示", 1,
                        FALSE, 0),
            TRUE);
  auto* toast = dynamic_cast<CToastDlg*>(compat::WidgetOfHandle(TMWNDGetInfo(h, 0)));
  ASSERT_NE(toast, nullptr);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return toast->windowOpacity() == 1.0; }, 2000));
  // The grab waits for opacity 1.0, when the fade-in is over. Display time 0 keeps the toast up
  // meanwhile.
  Save(toast->grab(), "notewnd_toast");

  // The point must not be 0,0, because that asks for the sliding toast instead of the balloon.
  const POINT at{600, 400};
  ASSERT_EQ(TMWNDShow(h, "设备登录失败，请检查用户名和密码。", &at, 1, 60000), TRUE);
  CBalloonWnd* balloon = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = dynamic_cast<CBalloonWnd*>(w); b && b->Toast() == toast) balloon = b;
  ASSERT_NE(balloon, nullptr);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->isVisible(); }, 2000));
  Save(OnDesktop(balloon), "notewnd_balloon");
  ASSERT_EQ(TMWNDShow(h, "Tail up: the point is above me", &at, 5, 60000), TRUE);
  // The same balloon object is shown again, so visibility alone could still be that of the first
  // show. TailUp tells the second one apart: style 1 points down, style 5 up.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->TailUp() && balloon->isVisible(); }, 2000));
  QTest::qWait(50);
  Save(OnDesktop(balloon), "notewnd_balloon_tail_up");

  HTMWNDMSG strip = TMWNDShowMessageWnd(0, parentHandle, "预置点已保存 Success", TMWND_ICON_WARNING, 60000);
  HTMWNDMSG bubble = TMWNDShowMessageWnd(0, parentHandle, "已开始录像 Recording started", TMWND_KIND_BUBBLE, 60000);
  CMessageStrip* s = nullptr;
  CMessageBubble* b = nullptr;
  for (QObject* child : parent.children()) {
    if (auto* w = dynamic_cast<CMessageStrip*>(child)) s = w;
    if (auto* w = dynamic_cast<CMessageBubble*>(child)) b = w;
  }
  ASSERT_TRUE(s && b);
  // Both windows fade in separately, so the shared picture waits until each has reached alpha 255.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return s->Alpha() == 255 && b->Alpha() == 255; }, 3000));
  Save(parent.grab(), "notewnd_strip_and_bubble");

  // The message windows are children of parent and are given back while it still exists.
  TMWNDHideMessageWnd(strip);
  TMWNDHideMessageWnd(bubble);
  TMWNDDestroy(h);
}

}  // namespace
