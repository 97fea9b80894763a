/*
 * Checks the splash panel and its window: the media kind taken from a file name, the window size
 * taken from a picture, and the timed, centred showing. The fixture writes real pictures into a
 * temporary folder, so LoadFile works from disk. The wait is measured on a manual clock that a Qt
 * timer pushes forward, which keeps three program seconds from costing three real ones.
 */
#include "components/FlashImage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "compat/datetime.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class Splash : public ::testing::Test {
 protected:
  QString Picture(const char* name, QSize size) {
    QImage img(size, QImage::Format_RGB888);
    img.fill(Qt::darkBlue);
    const QString path = QString::fromStdString(dir_.Dir) + "/" + name;
    EXPECT_TRUE(img.save(path));
    return path;
  }
  QApplication& app_ = testsupport::WidgetApp();
  TempFolder dir_;
};

TEST_F(Splash, KindFollowsTheExtensionInAnyCase) {
  TFlashImage panel;
  struct Case { const char* file; int kind; };
  // Only the last extension decides: QZM.swf.jpg gives 2 although .swf stands in the name.
  for (const Case& c : {Case{"intro.swf", 1}, Case{"INTRO.Swf", 1}, Case{"QZM.jpg", 2}, Case{"QZM.swf.jpg", 2}}) {
    panel.FileName = c.file;
    panel.LoadMedia();
    EXPECT_EQ(panel.MediaKind, c.kind) << c.file;
  }
}

TEST_F(Splash, TakesThePictureSizeAndCentresOnItsMonitor) {
  TfrmStartupFlash splash;
  splash.LoadFile(Picture("QZM_en.jpg", QSize(355, 210)));
  EXPECT_EQ(splash.size(), QSize(355, 210));
  EXPECT_TRUE(splash.Panel()->isVisibleTo(&splash));

  // Three seconds on the program's clock, the window's events handled.
  compat::ManualClock clock;
  compat::ScopedClock use(clock);
  int pumped = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++pumped;
    clock.Advance(50);
  });
  // A zero interval fires on each pass of the event loop, so pumped grows only if ShowSplash
  // handles events while it waits. At 50 ms a tick, 60 ticks alone would cover the 3000 ms.
  tick.start(0);
  const std::uint64_t start = clock.SteadyMs();
  splash.ShowSplash();
  const std::uint64_t waited = clock.SteadyMs() - start;
  EXPECT_GE(waited, 3000u);
  EXPECT_LE(waited, 3150u);
  EXPECT_GT(pumped, 50);
  const QRect monitor = splash.screen()->geometry();
  // The monitor's own left and top are added because a screen need not start at (0, 0) on the
  // desktop.
  EXPECT_EQ(splash.pos(), QPoint(monitor.left() + (monitor.width() - 355) / 2,
                                 monitor.top() + (monitor.height() - 210) / 2));
}

TEST_F(Splash, AMissingFileHidesThePanelAndKeepsTheDefaultSize) {
  TfrmStartupFlash splash;
  splash.LoadFile(QString::fromStdString(dir_.Dir) + "/missing.jpg");
  EXPECT_FALSE(splash.Panel()->isVisibleTo(&splash));
  EXPECT_EQ(splash.size(), QSize(400, 200));
  // A later picture that can't be read leaves the last one's size.
  splash.LoadFile(Picture("a.jpg", QSize(300, 100)));
  splash.LoadFile(QString::fromStdString(dir_.Dir) + "/missing.jpg");
  EXPECT_EQ(splash.size(), QSize(300, 100));
}

}  // namespace
