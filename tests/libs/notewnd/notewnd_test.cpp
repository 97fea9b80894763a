/*
 * Drives the notice library through its exported TMWND calls and then looks inside the widgets
 * behind the handles. Most tests start with a ProgramWindow, which sets up the Qt application and
 * supplies the owner's HWND; Toast, Balloon and MessageWidget lead from there back to the C++
 * objects. Time passes in two ways: Tick runs one timer step by hand where the result must be
 * exact, and WaitUntil lets the event loop run real timers and fades. Notices end with
 * TMWNDDestroy and message windows with TMWNDHideMessageWnd, normally before their owner goes out
 * of scope.
 */
#include "libs/notewnd/Notewnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <future>
#include <memory>
#include <thread>

#include "compat/messages.h"
#include "compat/qt/qtsink.h"
#include "libs/notewnd/CBalloonWnd.h"
#include "libs/notewnd/CMessageBubble.h"
#include "libs/notewnd/CMessageStrip.h"
#include "libs/notewnd/CToastDlg.h"
#include "libs/notewnd/NoteIcons.h"
#include "tests/support/QtApp.h"

using namespace notewnd;

namespace {

// The library does not fix this number: a test passes it to TMWNDSetInfo together with a sink
// handle, and the toast sends it there once it is hidden.
constexpr UINT WM_TOAST_HIDDEN = WM_USER + 51;

// A window of the program: a widget with a window handle.
struct ProgramWindow {
  // The order matters: a QWidget may only be built once a QApplication exists, so WidgetApp comes
  // first, and the handle is made last because it wraps the finished widget.
  ProgramWindow(int w = 640, int h = 480) {
    testsupport::WidgetApp();
    widget = std::make_unique<QWidget>();
    widget->resize(w, h);
    widget->show();
    handle = compat::CreateQtSink(widget.get(), {});
  }
  std::unique_ptr<QWidget> widget;
  HWND handle = nullptr;
};

// The library's objects behind handles, for looking inside them.
QWidget* ToastWidget(HTMWND h) { return compat::WidgetOfHandle(TMWNDGetInfo(h, 0)); }
// Gives null once the handle is destroyed, so tests that go on to use the result check it or fetch
// it while the handle is live.
CToastDlg* Toast(HTMWND h) { return dynamic_cast<CToastDlg*>(ToastWidget(h)); }
// Balloons are top-level windows and are not reached through TMWNDGetInfo. The right one is found
// by the toast it belongs to, which keeps balloons of other handles out.
CBalloonWnd* Balloon(HTMWND h) {
  QWidget* toast = ToastWidget(h);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = dynamic_cast<CBalloonWnd*>(w); b && b->Toast() == toast) return b;
  return nullptr;
}
// The newest message window of its kind in parent (the windows carry no
// meta-object of their own, so Qt's findChild cannot tell them apart).
template <typename T>
T* MessageWidget(QWidget* parent) {
  // Qt lists children in the order they were added, so the last match is the newest. Null means
  // that parent has no such window.
  T* found = nullptr;
  for (QObject* child : parent->children())
    if (auto* w = dynamic_cast<T*>(child)) found = w;
  return found;
}

// Expected heights are built from the toast's own font, so they hold whatever font the machine
// supplies.
int LineHeight(const CToastDlg& toast) { return QFontMetrics(toast.font()).height(); }

TEST(NotewndExports, RefuseWhatTheyWereNotGiven) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreateEx(owner.handle, 1, 0);
  ASSERT_NE(h, nullptr);
  // Kind 1 is accepted with the same owner just above, so it is the 2 alone that makes this call
  // fail.
  EXPECT_EQ(TMWNDCreateEx(owner.handle, 2, 0), nullptr);
  const POINT at{300, 300};
  EXPECT_EQ(TMWNDShow(nullptr, "x", &at, 0, 1000), FALSE);
  EXPECT_EQ(TMWNDShowEx(nullptr, "x", "c", 0, FALSE, 1000), FALSE);
  EXPECT_EQ(TMWNDShowMessageWnd(0, nullptr, "x", 0, 1000), nullptr);
  // Handles nobody handed out: a made-up number, a window that does not exist.
  const auto madeUp = reinterpret_cast<HTMWND>(0x5A5A5A);
  EXPECT_EQ(TMWNDShow(madeUp, "x", &at, 0, 1000), FALSE);
  EXPECT_EQ(TMWNDGetInfo(madeUp, 0), nullptr);
  const std::int32_t rect[4] = {1, 2, 3, 4};
  EXPECT_EQ(TMWNDResize(madeUp, rect), 0);
  EXPECT_EQ(TMWNDResize(h, nullptr), 0);
  // This call returns nothing, so the check is simply that an unknown handle is survived.
  TMWNDHideMessageWnd(reinterpret_cast<HTMWNDMSG>(0x77));
  EXPECT_EQ(TMWNDShowMessageWnd(0, reinterpret_cast<HWND>(0x4242), "x", 0, 1000), nullptr);
  EXPECT_EQ(TMWNDCreate(reinterpret_cast<HWND>(0x4242)), nullptr);
  // Off the GUI thread nothing is made.
  auto other = std::async(std::launch::async, [&] { return TMWNDCreate(owner.handle); });
  // std::launch::async forces a real second thread, and get() waits for it to finish, so the
  // lambda's reference to owner stays valid throughout.
  EXPECT_EQ(other.get(), nullptr);
  TMWNDDestroy(h);
  EXPECT_EQ(TMWNDShow(h, "x", &at, 0, 1000), FALSE);  // gone after destroy
  EXPECT_EQ(TMWNDGetInfo(h, 0), nullptr);
}

TEST(NotewndExports, CreateAndDestroyOverAndOverLeavesNothingBehind) {
  ProgramWindow owner;
  // Both counts are taken after the owner exists, so only what the loop adds can change them.
  const auto before = QApplication::allWidgets().size();
  const auto childrenBefore = owner.widget->children().size();
  // The remainders vary the calls from round to round: i % 6 goes through the balloon styles and i
  // % 3 through the toast icons. i % 2 picks both the owner and the slide, so owned handles slide
  // and ownerless ones fade. Round 5, for example, is owned, uses balloon style 5 and toast icon
  // 2, and slides.
  for (int i = 0; i < 40; ++i) {
    HTMWND h = TMWNDCreate(i % 2 ? owner.handle : nullptr);
    ASSERT_NE(h, nullptr);
    const POINT at{200, 200};
    EXPECT_EQ(TMWNDShow(h, "balloon", &at, i % 6, 1000), TRUE);
    EXPECT_EQ(TMWNDShowEx(h, "toast", "caption", i % 3, i % 2, 1000), TRUE);
    HTMWNDMSG strip = TMWNDShowMessageWnd(0, owner.handle, "strip", 0, 1000);
    HTMWNDMSG bubble = TMWNDShowMessageWnd(0, owner.handle, "bubble", TMWND_KIND_BUBBLE, 1000);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(bubble, nullptr);
    QCoreApplication::processEvents();
    TMWNDHideMessageWnd(strip);
    TMWNDHideMessageWnd(bubble);
    TMWNDHideMessageWnd(bubble);  // a second time finds nothing
    TMWNDDestroy(h);
  }
  // Objects passed to deleteLater live on until their DeferredDelete event is delivered. Sending
  // those events here keeps widgets already given up from being counted as left over.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(QApplication::allWidgets().size(), before);
  EXPECT_EQ(owner.widget->children().size(), childrenBefore);
}

// Kind 2 ends the notice handle but hands the toast window over to the caller. The HWND is read
// beforehand, since TMWNDGetInfo answers null afterwards, and the test then has to delete the
// widget itself.
TEST(NotewndExports, DestroyExKindTwoLeavesTheToastWindowAlive) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  const HWND toast = TMWNDGetInfo(h, 0);
  ASSERT_NE(toast, nullptr);
  TMWNDDestroyEx(h, 3);  // other kinds do nothing
  EXPECT_EQ(TMWNDGetInfo(h, 0), toast);
  TMWNDDestroyEx(h, 2);
  EXPECT_EQ(TMWNDGetInfo(h, 0), nullptr);
  QPointer<QWidget> left = compat::WidgetOfHandle(toast);
  ASSERT_NE(left, nullptr);
  delete left.data();
  // Deleting the widget must also retire its window handle.
  EXPECT_FALSE(IsWindow(toast));
}

// A point of 0,0 means "no place given", so the call goes to the toast rather than the balloon.
// Style 4 still picks the icon, here the warning, while the caption is a fixed text. The balloon's
// show timer must stay idle, or both windows would appear.
TEST(NotewndExports, PointZeroShowsTheSlidingToastCaptionedByTheStyle) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  const POINT zero{0, 0};
  ASSERT_EQ(TMWNDShow(h, "磁盘已满", &zero, 4, 1000), TRUE);
  CToastDlg* toast = Toast(h);
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->Caption(), QStringLiteral("提示"));
  EXPECT_EQ(toast->BodyIcon().id, TMWND_ICON_WARNING);
  EXPECT_TRUE(toast->TimerActive(CToastDlg::kTimerSlideUp));
  EXPECT_FALSE(Balloon(h)->TimerActive(CLayeredWnd::kTimerShow));
  TMWNDDestroy(h);
}

TEST(NotewndExports, BalloonStylesPickIconAndTail) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  CBalloonWnd* balloon = Balloon(h);
  const POINT at{400, 300};
  struct Case {
    TMWNDIcon style;
    TMWNDIcon icon;
    bool tailUp;
  };
  // Styles 0 to 2 choose the icon with the tail down, and 3 to 5 repeat the same icons with the
  // tail up: 4 is 1 plus 3, so it is the warning again, turned. Other numbers are taken as icon
  // handles, and an unknown one still shows the balloon, only without an icon.
  const Case cases[] = {{0, TMWND_ICON_INFO_BUBBLE, false}, {1, TMWND_ICON_WARNING, false},
                        {2, TMWND_ICON_SOUND, false},       {3, TMWND_ICON_INFO_BUBBLE, true},
                        {4, TMWND_ICON_WARNING, true},       {5, TMWND_ICON_SOUND, true},
                        {TMWND_ICON_INFO, TMWND_ICON_INFO, false},  // a handle the library knows
                        {0x12345678, 0, false}};                    // an arbitrary number: no icon
  // One balloon object serves every show, so the pointer fetched before the loop stays good, and
  // each case must replace the icon and tail of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_EQ(TMWNDShow(h, "text", &at, c.style, 1000), TRUE);
    EXPECT_EQ(balloon->Icon().id, c.icon);
    EXPECT_EQ(balloon->TailUp(), c.tailUp);
    EXPECT_EQ(balloon->Point(), QPoint(400, 300));
  }
  // Runs the show timer's step directly, so the test need not wait for the delay before the
  // balloon appears.
  balloon->Tick(CLayeredWnd::kTimerShow);
  EXPECT_TRUE(balloon->isVisible());
  TMWNDDestroy(h);
}

// The shared icon follows the latest call: 1 loads the info icon, 2 replaces it, and an unknown
// number leaves it at 0. The text changes each time, but caption and body icon move only together
// with a known icon, so after the third call the toast reads "three" under the caption "second".
TEST(NotewndExports, ToastCaptionAndIconChangeOnlyWithAKnownIcon) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  CToastDlg* toast = Toast(h);
  ASSERT_EQ(TMWNDShowEx(h, "one", "first", 1, FALSE, 1000), TRUE);
  EXPECT_EQ(toast->Caption(), QStringLiteral("first"));
  EXPECT_EQ(toast->BodyIcon().id, TMWND_ICON_INFO);
  EXPECT_EQ(SharedIconId(), TMWND_ICON_INFO);
  ASSERT_EQ(TMWNDShowEx(h, "two", "second", 2, FALSE, 1000), TRUE);
  EXPECT_EQ(SharedIconId(), TMWND_ICON_INFO_TITLE);  // the first was dropped
  EXPECT_EQ(toast->Caption(), QStringLiteral("second"));
  // A number the library never handed out is no icon: caption and icon stay.
  ASSERT_EQ(TMWNDShowEx(h, "three", "third", 0x7FFF1234, FALSE, 1000), TRUE);
  EXPECT_EQ(toast->Text(), QStringLiteral("three"));
  EXPECT_EQ(toast->Caption(), QStringLiteral("second"));
  EXPECT_EQ(SharedIconId(), 0);
  // The program's window icon is one the library knows.
  QPixmap appIcon(32, 32);
  appIcon.fill(Qt::red);
  // TMWND_ICON_APPLICATION is drawn from the application's window icon, so one has to be set
  // first. The 32 x 32 picture comes out at 16 x 16. The setting is global to the process and is
  // cleared again below, so that later tests do not see it.
  QApplication::setWindowIcon(QIcon(appIcon));
  ASSERT_EQ(TMWNDShowEx(h, "four", "fourth", TMWND_ICON_APPLICATION, TRUE, 1000), TRUE);
  EXPECT_EQ(toast->Caption(), QStringLiteral("fourth"));
  EXPECT_EQ(toast->BodyIcon().id, TMWND_ICON_APPLICATION);
  EXPECT_EQ(toast->BodyIcon().pixmap.size(), QSize(16, 16));
  QApplication::setWindowIcon(QIcon());
  TMWNDDestroy(h);
}

// Windows must not depend on the shared icon's lifetime. It is dropped while a toast and a bubble
// are both using it, and each must still hold a pixmap of its own to paint with.
TEST(NotewndExports, WindowsKeepDrawingTheirIconAfterTheSharedOneIsDropped) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  ASSERT_EQ(TMWNDShowEx(h, "text", "caption", 1, FALSE, 0), TRUE);
  HTMWNDMSG bubble = TMWNDShowMessageWnd(0, owner.handle, "bubble", TMWND_KIND_BUBBLE, 1000);
  EXPECT_EQ(SharedIconId(), TMWND_ICON_INFO);
  TMWNDDestroy(nullptr);  // drops only the shared icon
  EXPECT_EQ(SharedIconId(), 0);
  CToastDlg* toast = Toast(h);
  ASSERT_NE(toast, nullptr);
  EXPECT_FALSE(toast->BodyIcon().pixmap.isNull());
  EXPECT_FALSE(MessageWidget<CMessageBubble>(owner.widget.get())->Icon().pixmap.isNull());
  // repaint() paints at once instead of queueing, so the drawing happens here, while the shared
  // icon is gone.
  toast->repaint();
  TMWNDHideMessageWnd(bubble);
  TMWNDDestroy(h);
}

TEST(Toast, FadingToastIsSizedByItsTextAndSitsAboveTheWorkAreaCorner) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  CToastDlg* toast = Toast(h);
  ASSERT_EQ(TMWNDShowEx(h, "one line", "caption", 0, FALSE, 1000), TRUE);
  const QRect work = owner.widget->screen()->availableGeometry();
  EXPECT_EQ(toast->CaptionHeight(), 18);
  EXPECT_EQ(toast->width(), 250);
  // The height is the 18 px caption bar, the text and 36 px of spacing: a font with 14 px lines
  // would give 18 + 14 + 36 = 68. The fading toast ends 2 px short of the work area's right edge
  // and 1 px above its bottom.
  EXPECT_EQ(toast->height(), 18 + LineHeight(*toast) + 36);
  EXPECT_EQ(toast->x() + toast->width(), work.x() + work.width() - 2);
  EXPECT_EQ(toast->y() + toast->height(), work.y() + work.height() - 1);
  // A long line is measured as it wraps, so none of it is cut off.
  ASSERT_EQ(TMWNDShowEx(h, QString("word ").repeated(30).toUtf8().constData(), "c", 0, FALSE, 1000), TRUE);
  EXPECT_GT(toast->height(), 18 + 2 * LineHeight(*toast) + 36);
  // Compact: the size and place the caller fixed, no text or icon control.
  const std::int32_t rect[4] = {100, 200, 300, 50};
  EXPECT_EQ(TMWNDResize(h, rect), 18);
  TMWNDSetInfo(h, TRUE, nullptr, 0);
  ASSERT_EQ(TMWNDShowEx(h, "text", "caption", 0, FALSE, 1000), TRUE);
  EXPECT_EQ(toast->geometry(), QRect(100, 200, 300, 50 + 18));
  EXPECT_EQ(toast->TitleIcon().id, TMWND_ICON_SOUND);  // the icon went into the caption bar
  TMWNDDestroy(h);
}

TEST(Toast, SlidesUpInTwentyFourTicksWaitsAndSinksPostingOnce) {
  ProgramWindow owner;
  int hidden = 0;
  auto notify = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // Counts only the agreed message with both parameters zero, so a wrong number or stray
    // parameters show up as a missing count.
    if (msg == WM_TOAST_HIDDEN && w == 0 && l == 0) ++hidden;
    return 0;
  });
  HTMWND h = TMWNDCreate(owner.handle);
  CToastDlg* toast = Toast(h);
  // A compact toast 250 x 120, so that its height is known exactly.
  const std::int32_t rect[4] = {0, 0, 250, 102};
  TMWNDResize(h, rect);
  TMWNDSetInfo(h, TRUE, notify->Handle(), WM_TOAST_HIDDEN);
  ASSERT_EQ(TMWNDShowEx(h, "text", "caption", 0, TRUE, 5000), TRUE);
  const QRect work = owner.widget->screen()->availableGeometry();
  // The sliding toast rests with its bottom edge 1 px below the work area and flush with the right
  // edge, unlike the fading one, which keeps a small gap on both sides.
  const int workBottom = work.y() + work.height() + 1;
  int ticks = 0;
  // Tick is called directly and no event loop runs in between, so real timers cannot add steps and
  // the count is exact. The limit of 100 turns a slide that never stops its timer into a failure
  // instead of a hang.
  while (toast->TimerActive(CToastDlg::kTimerSlideUp) && ticks < 100) {
    toast->Tick(CToastDlg::kTimerSlideUp);
    ++ticks;
  }
  EXPECT_EQ(ticks, 24);
  EXPECT_EQ(toast->y(), workBottom - 120);
  EXPECT_EQ(toast->x(), work.x() + work.width() - 250);
  EXPECT_TRUE(toast->TimerActive(CToastDlg::kTimerDisplay));
  // Ends the 5000 ms display time at once, which must start the slide down.
  toast->Tick(CToastDlg::kTimerDisplay);
  ticks = 0;
  while (toast->TimerActive(CToastDlg::kTimerSlideDown) && ticks < 100) {
    toast->Tick(CToastDlg::kTimerSlideDown);
    ++ticks;
  }
  EXPECT_EQ(ticks, 24);
  EXPECT_FALSE(toast->isVisible());
  // The message is posted, not delivered on the spot, so the sink has to be pumped before the
  // count is read.
  notify->Pump();
  EXPECT_EQ(hidden, 1);
  TMWNDDestroy(h);
}

// Covers both ways a fading toast ends: its display time of 30 ms runs out, or the close button is
// clicked. Either must post one message, so the count goes to 1 and then to 2. Real timers run
// here, hence the waits.
TEST(Toast, FadesOutByItselfAndTheCloseButtonEndsItAtOnce) {
  ProgramWindow owner;
  int hidden = 0;
  auto notify = compat::QueueSink::Create([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++hidden; });
  HTMWND h = TMWNDCreate(owner.handle);
  CToastDlg* toast = Toast(h);
  TMWNDSetInfo(h, FALSE, notify->Handle(), WM_TOAST_HIDDEN);
  ASSERT_EQ(TMWNDShowEx(h, "short", "caption", 0, FALSE, 30), TRUE);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !toast->isVisible(); }, 5000));
  notify->Pump();
  EXPECT_EQ(hidden, 1);
  // Display time 0 stays until the close button is clicked.
  ASSERT_EQ(TMWNDShowEx(h, "stays", "caption", 0, FALSE, 0), TRUE);
  EXPECT_FALSE(toast->TimerActive(CToastDlg::kTimerDisplay));
  QTest::mouseClick(toast, Qt::LeftButton, {}, toast->CloseRect().center());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !toast->isVisible(); }, 5000));
  notify->Pump();
  EXPECT_EQ(hidden, 2);
  TMWNDDestroy(h);
}

TEST(Balloon, FadesInAndAClickAnywhereHidesIt) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  CBalloonWnd* balloon = Balloon(h);
  const POINT at{300, 300};
  ASSERT_EQ(TMWNDShow(h, "点击任意处关闭", &at, 1, 10000), TRUE);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->isVisible(); }, 5000));
  // The window is visible before its fade-in is done, so full alpha is waited for separately.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->Alpha() == CBalloonWnd::kFullAlpha; }, 5000));
  EXPECT_EQ(balloon->geometry().topLeft(), QPoint(balloon->Shape().window.left, balloon->Shape().window.top));
  // It never holds the desktop's mouse; a click in another window of the
  // program puts it away.
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // Clicks elsewhere are noticed by watching the program's own events, and the watch must last
  // exactly as long as the balloon is shown: it is on here and off again once the click has hidden
  // it.
  EXPECT_TRUE(balloon->WatchesClicks());
  QTest::mouseClick(owner.widget.get(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(balloon->isVisible());
  EXPECT_FALSE(balloon->WatchesClicks());
  // A click on the balloon itself does too.
  ASSERT_EQ(TMWNDShow(h, "点击任意处关闭", &at, 1, 10000), TRUE);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->isVisible(); }, 5000));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_FALSE(balloon->isVisible());
  // It stays for the next show.
  ASSERT_EQ(TMWNDShow(h, "again", &at, 1, 0), TRUE);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->isVisible(); }, 5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !balloon->isVisible(); }, 5000));  // display 0
  TMWNDDestroy(h);
}

// Lines end in "\r", "\n" or both: each starts a line of the balloon, which
// stays as wide as its longest line.
TEST(Balloon, BreaksLinesWhereTheTextBreaksThem) {
  ProgramWindow owner;
  HTMWND h = TMWNDCreate(owner.handle);
  CBalloonWnd* balloon = Balloon(h);
  const POINT at{300, 300};
  QFont font(QStringLiteral("宋体"));  // the library's own
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  for (const char* end : {"\r", "\n", "\r\n"}) {
    // The endings are compared as std::string because comparing the char pointers would compare
    // addresses, not text.
    SCOPED_TRACE(end == std::string("\r") ? "CR" : end == std::string("\n") ? "LF" : "CR LF");
    std::string text;
    for (const char* line : {"Camera attribute:", "-------------------------------", "Video device:127.0.0.2",
                             "Name:Hall", "Channel:1", "Data stream:main", "Recording:None"})
      text += std::string(line) + end;
    ASSERT_EQ(TMWNDShow(h, text.c_str(), &at, 1, 10000), TRUE);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return balloon->isVisible(); }, 5000));
    const Box& box = balloon->Shape().text;
    // Seven lines need at least seven line spacings, a bound that fails if a kind of break is
    // ignored. The width limit catches lines run together, and its factor of two leaves room for
    // the dashed line, which has 31 characters against 22 in the one measured.
    EXPECT_GE(box.Height(), 7 * metrics.lineSpacing());
    EXPECT_LT(box.Width(), 2 * metrics.horizontalAdvance("Video device:127.0.0.2"));
    // Hidden before the next ending is tried, so that the wait for visibility belongs to the new
    // show and not to the old one.
    balloon->HideBalloon();
  }
  TMWNDDestroy(h);
}

TEST(MessageStrip, WithoutIconFollowsTheParentAndOutlivesItsWindow) {
  ProgramWindow parent(400, 300);
  HTMWNDMSG wnd = TMWNDShowMessageWnd(0, parent.handle, "Success", 0, 60000);
  ASSERT_NE(wnd, nullptr);
  // QPointer turns null when the strip is deleted, which is how the end of the test tells a closed
  // strip from a freed one.
  QPointer<CMessageStrip> strip = MessageWidget<CMessageStrip>(parent.widget.get());
  ASSERT_NE(strip, nullptr);
  EXPECT_FALSE(strip->Icon());
  EXPECT_EQ(strip->geometry(), QRect(0, 0, 400, 20));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return strip->isVisible() && strip->Alpha() == 255; }, 5000));
  parent.widget->resize(520, 300);
  // The strip starts as wide as its parent and 20 px high. It adjusts to the new width through
  // events, so the check has to wait.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return strip->width() == 520; }, 2000));
  // Fires the hide timer by hand instead of waiting out the 60 s display time. This closes the
  // strip but leaves the object to TMWNDHideMessageWnd.
  strip->Tick(CLayeredWnd::kTimerHide);
  EXPECT_TRUE(strip->Closed());
  EXPECT_FALSE(strip->isVisible());
  ASSERT_NE(strip, nullptr);  // the object waits for its owner to free it
  TMWNDHideMessageWnd(wnd);
  EXPECT_EQ(strip, nullptr);
}

TEST(MessageStrip, AParentDestroyedFirstTakesItsStripsAlong) {
  // Held by pointer so that the parent can be destroyed in mid-test. Qt deletes child widgets with
  // their parent, which leaves wnd naming a strip that no longer exists; hiding it must be
  // harmless.
  auto parent = std::make_unique<ProgramWindow>();
  HTMWNDMSG wnd = TMWNDShowMessageWnd(0, parent->handle, "strip", TMWND_ICON_WARNING, 1000);
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(MessageWidget<CMessageStrip>(parent->widget.get())->Icon().id, TMWND_ICON_WARNING);
  parent.reset();
  TMWNDHideMessageWnd(wnd);  // finds nothing to free
}

TEST(MessageBubble, ClosesOnItsCloseButtonAndStaysCentred) {
  ProgramWindow parent(400, 100);
  HTMWNDMSG wnd = TMWNDShowMessageWnd(0, parent.handle, "已保存", TMWND_KIND_BUBBLE, 60000);
  auto* bubble = MessageWidget<CMessageBubble>(parent.widget.get());
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->Icon().id, TMWND_ICON_INFO);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return bubble->isVisible(); }, 5000));
  // Copied by value, so the later checks do not depend on the bubble still being open. Centring
  // goes by the body's width: a body of 200 px would sit at x = 100 in the 400 px parent and at x
  // = 200 once it is 600 px wide.
  const BubbleBody body = bubble->Body();
  EXPECT_EQ(bubble->x(), (400 - body.width) / 2);
  EXPECT_EQ(bubble->height(), kBubbleWindowHeight);
  EXPECT_EQ(bubble->y(), BubbleTop(100, kBubbleWindowHeight));
  parent.widget->resize(600, 100);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return bubble->x() == (600 - body.width) / 2; }, 2000));
  // The close button lies on the body, where the mouse can reach it.
  EXPECT_LE(bubble->CloseRect().right(), body.width);
  QTest::mouseMove(bubble, bubble->CloseRect().center());
  // The press alone closes the bubble, without a release. The closed bubble still has to be given
  // back through its handle afterwards.
  QTest::mousePress(bubble, Qt::LeftButton, {}, bubble->CloseRect().center());
  EXPECT_TRUE(bubble->Closed());
  EXPECT_FALSE(bubble->isVisible());
  TMWNDHideMessageWnd(wnd);
}

}  // namespace
