// The preview grid driven offscreen: splits and their history, selection,
// double-click zoom and exchange, window drags, mouse PTZ, part zoom and the
// state bars.
#include "live/PreviewFrame.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <memory>
#include <optional>

#include "compat/datetime.h"
#include "tests/live/GridEvents.h"
#include "tests/support/QtApp.h"

namespace {

using gridevents::DoubleClick;
using gridevents::Drop;
using gridevents::Mouse;

class Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WidgetApp();
    frame = std::make_unique<TPreviewFrame>(nullptr);
    frame->resize(1000, 800);
    frame->SetChannelCount(64);
    frame->show();
    frame->SetSplitter(4);
  }

  // Press, then move far enough for a drag, then release.
  static void PressAndPull(TChannel* ch) {
    Mouse(ch, QEvent::MouseButtonPress, {20, 20});
    Mouse(ch, QEvent::MouseMove, {30, 30});
    Mouse(ch, QEvent::MouseMove, {45, 45});
    Mouse(ch, QEvent::MouseButtonRelease, {45, 45});
  }

  std::unique_ptr<TPreviewFrame> frame;
};

TEST_F(Grid, Split9LaysOutNineWindowsAndShrinksTheRest) {
  frame->SetSplitter(9);
  EXPECT_EQ(frame->GetChannel(4)->geometry(), QRect(334, 267, 333, 266));
  EXPECT_EQ(frame->GetChannel(8)->geometry(), QRect(668, 534, 332, 266));
  for (int pos = 9; pos < 64; ++pos) EXPECT_EQ(frame->GetChannel(pos)->size(), QSize(0, 0)) << pos;
  // the frame re-arranges on resize
  frame->resize(1000, 500);
  EXPECT_EQ(frame->GetChannel(8)->geometry().bottom(), 499);
}

TEST_F(Grid, UnlistedAndTooLargeSplitsAreIgnored) {
  for (int s : {7, 11, 81}) {
    frame->SetSplitter(s);
    EXPECT_EQ(frame->Splitter(), 4) << s;
  }
}

TEST_F(Grid, Split2PaintsTheFrameDarkAndOthersInItsColour) {
  frame->SetSplitter(2);
  EXPECT_EQ(frame->grab().toImage().pixelColor(0, 0), QColor(20, 20, 20));
  frame->SetSplitter(4);
  EXPECT_EQ(frame->grab().toImage().pixelColor(500, 100), frame->Color());
}

TEST_F(Grid, HistoryStepsBackAndForwardWithoutGrowing) {
  for (int s : {9, 16, 25}) frame->SetSplitter(s);
  EXPECT_EQ(frame->History.Items(), QStringList({"4", "9", "16", "25"}));
  EXPECT_TRUE(frame->History.GoBack());
  EXPECT_EQ(frame->Splitter(), 16);
  EXPECT_TRUE(frame->History.GoBack());
  EXPECT_EQ(frame->Splitter(), 9);
  EXPECT_EQ(frame->History.Items(), QStringList({"4", "9", "16", "25"}));
  EXPECT_TRUE(frame->History.GoForward());
  EXPECT_EQ(frame->Splitter(), 16);
  EXPECT_TRUE(frame->History.GoBack());
  EXPECT_TRUE(frame->History.GoBack());
  EXPECT_FALSE(frame->History.GoBack());  // below the first entry
  EXPECT_EQ(frame->Splitter(), 4);
  // a fifth split drops the oldest
  frame->SetSplitter(36);
  frame->SetSplitter(49);
  EXPECT_EQ(frame->History.Items().size(), 4);
  EXPECT_FALSE(frame->History.GoForward());
}

TEST_F(Grid, AnOutOfRangeSelectionIsRefusedAndLaterOnesStillWork) {
  frame->SetCurrSelected(100);
  EXPECT_EQ(frame->CurrSelected(), 0);
  frame->SetCurrSelected(-1);
  frame->SetCurrSelected(3);
  EXPECT_EQ(frame->CurrSelected(), 3);
  ASSERT_NE(frame->CurrChannel(), nullptr);
  EXPECT_EQ(frame->CurrChannel()->Tag, 3);
  EXPECT_EQ(frame->SelectCount(), 1);
}

TEST_F(Grid, DoubleClickZoomsTheWindowToTheFrameAndBack) {
  TChannel* w = frame->GetChannel(2);
  const QRect before = w->geometry();
  std::optional<bool> zoomed;
  frame->OnZoom = [&](QObject*, bool on) { zoomed = on; };
  DoubleClick(w, {30, 30});
  EXPECT_TRUE(frame->IsFullScreen());
  EXPECT_EQ(zoomed, true);
  EXPECT_EQ(w->geometry(), frame->rect());
  EXPECT_TRUE(frame->GetChannel(0)->isHidden());
  DoubleClick(w, {30, 30});
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(zoomed, false);
  EXPECT_EQ(w->geometry(), before);
  EXPECT_FALSE(frame->GetChannel(0)->isHidden());
}

TEST_F(Grid, DoubleClickOnASmallWindowOfABigWindowSplitExchangesItWithTheBigOne) {
  frame->SetSplitter(6);
  TChannel* big = frame->GetChannel(0);
  TChannel* small = frame->GetChannel(3);
  const QRect bigRect = big->geometry(), smallRect = small->geometry();
  DoubleClick(small, {10, 10});
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(small->Tag, 0);
  EXPECT_EQ(big->Tag, 3);
  EXPECT_EQ(small->geometry(), bigRect);
  EXPECT_EQ(big->geometry(), smallRect);
  EXPECT_EQ(frame->GetChannel(0), small);
  // split 12 has its big window too, but lays out as 13 without exchanging
  frame->SetSplitter(12);
  DoubleClick(frame->GetChannel(7), {10, 10});
  EXPECT_TRUE(frame->IsFullScreen());
}

TEST_F(Grid, DraggingAWindowOntoAnotherExchangesThemButNotRightAfterADoubleClick) {
  compat::ManualClock clock;
  compat::ScopedClock scoped(clock);
  frame->CanMoveWnd = true;
  frame->CirclePreview = true;  // double-clicks zoom nothing here
  std::vector<TChannel*> dragged;
  frame->StartWindowDrag = [&](TChannel* src) { dragged.push_back(src); };
  TChannel* a = frame->GetChannel(1);
  TChannel* b = frame->GetChannel(2);

  PressAndPull(a);
  ASSERT_EQ(dragged.size(), 1u);
  Drop(b, frame->WindowDragData(a));
  EXPECT_EQ(a->Tag, 2);
  EXPECT_EQ(b->Tag, 1);
  EXPECT_EQ(frame->GetChannel(2), a);

  DoubleClick(a, {20, 20});
  clock.Advance(1999);
  PressAndPull(a);
  EXPECT_EQ(dragged.size(), 1u);
  clock.Advance(1);
  PressAndPull(a);
  EXPECT_EQ(dragged.size(), 2u);
}

TEST_F(Grid, OtherDropsGoToTheWindowsHandlers) {
  TChannel* target = frame->GetChannel(3);
  QString carried;
  target->OnWndDragOver = [&](QObject*, const QMimeData* m, int, int, bool& accept) {
    accept = m->hasFormat("application/x-test");
  };
  target->OnWndDragDrop = [&](QObject* sender, const QMimeData* m, int, int) {
    EXPECT_EQ(sender, target->VideoPanel);
    carried = QString::fromUtf8(m->data("application/x-test"));
  };
  auto* mime = new QMimeData;
  mime->setData("application/x-test", "camera");
  Drop(target, mime);
  EXPECT_EQ(carried, "camera");
}

TEST_F(Grid, MousePTZZonesStartAndStopCommands) {
  TChannel* w = frame->GetChannel(0);
  w->PTZNotify = true;
  std::vector<std::pair<TPenPosition, bool>> commands;
  frame->OnPTZCommand = [&](QObject*, TPenPosition pen, bool stop) { commands.emplace_back(pen, stop); };
  // (cx, cy - 10) of the pointer on the video panel, with cx and cy the
  // window's centre, lies in zone 5 and in zone 8, which wins
  const QPoint panelAt(w->width() / 2, w->height() / 2 - 10);
  Mouse(w, QEvent::MouseMove, panelAt);
  EXPECT_EQ(w->PTZZone, static_cast<int>(ppFocusDel));
  Mouse(w, QEvent::MouseButtonPress, panelAt);
  Mouse(w, QEvent::MouseButtonRelease, panelAt);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], std::make_pair(ppFocusDel, false));
  EXPECT_EQ(commands[1], std::make_pair(ppFocusDel, true));
  w->PTZNotify = false;
  Mouse(w, QEvent::MouseMove, panelAt);
  EXPECT_EQ(w->PTZZone, 0);
}

TEST_F(Grid, PartZoomNeedsARectangleMoreThanThreePixelsWide) {
  TChannel* w = frame->GetChannel(0);
  w->SetPreviewing(true);
  w->SetPartZoomMode(true);
  std::vector<std::optional<QRect>> zooms;
  frame->OnPartZoom = [&](QObject*, const QRect* r, bool on) {
    zooms.push_back(r ? std::optional<QRect>(*r) : std::nullopt);
    EXPECT_EQ(on, r != nullptr);
  };
  for (int dx : {3, 4}) {
    Mouse(w, QEvent::MouseButtonPress, {10, 10});
    Mouse(w, QEvent::MouseMove, {10 + dx, 40});
    Mouse(w, QEvent::MouseButtonRelease, {10 + dx, 40});
  }
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_EQ(zooms[0], QRect(QPoint(10, 10), QPoint(14, 40)).normalized());
  w->SetPartZoomMode(false);
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_FALSE(zooms[1].has_value());
}

TEST_F(Grid, TheFreeWindowIsTheFirstIdleOneOrTheOnlyOneOnSplit1) {
  frame->GetChannel(0)->SetPreviewing(true);
  frame->GetChannel(1)->SetPreviewing(true);
  EXPECT_EQ(frame->GetFreeChannel(), frame->GetChannel(2));
  EXPECT_EQ(frame->GetPreviewCount(), 2);
  frame->SetSplitter(1);
  EXPECT_EQ(frame->GetFreeChannel(), frame->GetChannel(0));
}

TEST_F(Grid, IdleWindowsShowTheBackgroundPicture) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  const QString file = QDir::temp().filePath("vistamon-grid-idle.png");
  ASSERT_TRUE(picture.save(file));
  frame->SetPicFile(file);
  frame->SetPicFile("/nonexistent/picture.png");  // keeps the picture
  frame->SetSplitter(9);
  TChannel* w = frame->GetChannel(1);
  EXPECT_TRUE(w->VideoPanel->BackImageVisible());
  EXPECT_EQ(w->VideoPanel->grab().toImage().pixelColor(5, 5), QColor(0, 0, 255));
  w->SetPreviewing(true);
  EXPECT_FALSE(w->VideoPanel->BackImageVisible());
  QFile::remove(file);
}

TEST_F(Grid, TopBarsFloatOverTheWindowsOfTheSplitOnly) {
  frame->SetTopBarVisibled(true);
  TChannel* w = frame->GetChannel(1);
  ASSERT_NE(w->TopBar, nullptr);
  EXPECT_TRUE(w->TopBar->isVisible());
  EXPECT_EQ(w->TopBar->pos(), frame->mapToGlobal(w->pos()) + QPoint(0, 2));
  EXPECT_EQ(w->TopBar->width(), w->width() - 2);
  EXPECT_FALSE(frame->GetChannel(4)->TopBar->isVisible());
  frame->SetTopBarVisibled(false);
  EXPECT_FALSE(w->TopBar->isVisible());
}

// An empty tool bar is a bare box over the picture of the selected window.
TEST_F(Grid, TheFloatingToolBarShowsOnlyOnceItHoldsTools) {
  frame->UseToolBar = true;
  int shown = 0;
  frame->OnToolBarShow = [&](QObject*) { ++shown; };
  TChannel* selected = frame->CurrChannel();
  ASSERT_NE(selected, nullptr);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(selected, &enter);
  EXPECT_FALSE(frame->ToolBar->isVisible());
  EXPECT_EQ(shown, 0);
  frame->ToggleZoom(selected);
  EXPECT_FALSE(frame->ToolBar->isVisible()) << "nor over a zoomed window";
  frame->ToggleZoom(selected);

  auto* tools = new QWidget;
  tools->resize(120, 24);
  frame->ToolBar->SetToolPanel(tools);
  QCoreApplication::sendEvent(selected, &enter);
  EXPECT_TRUE(frame->ToolBar->isVisible());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(frame->ToolBar->geometry().bottom(), selected->geometry().bottom() - 2);
}

// The split at start comes from the settings; one the grid cannot show falls
// back to the nearest it can (the larger of two as near).
TEST(GridSplits, TheNearestSplitOfAValueTheGridCannotShow) {
  testsupport::WidgetApp();
  TPreviewFrame small(nullptr), big(nullptr);
  small.SetChannelCount(64);
  big.SetChannelCount(81);
  const struct {
    int value, on64, on81;
  } cases[] = {{3, 4, 4}, {7, 8, 8}, {81, 64, 81}, {100, 64, 81}, {0, 1, 1}, {-5, 1, 1}, {11, 12, 12},
               {12, 12, 12}, {43, 43, 43}, {57, 64, 64}, {9, 9, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(small.NearestSplit(c.value), c.on64) << c.value;
    EXPECT_EQ(big.NearestSplit(c.value), c.on81) << c.value;
  }
}

TEST(CamBar, MaskedButtonsLineUpFromTheRightEdge) {
  testsupport::WidgetApp();
  TfrmCamBar bar(nullptr);
  bar.resize(214, bar.height());
  bar.LoadButtonPictures();
  bar.SetButtonMask(3);
  bar.ArrangeButtons();
  EXPECT_EQ(bar.GetButton(0)->Tag, 0);
  EXPECT_EQ(bar.GetButton(0)->x(), 214 - 18);
  EXPECT_EQ(bar.GetButton(1)->Tag, 1);
  EXPECT_EQ(bar.GetButton(1)->x(), 214 - 36);
  EXPECT_EQ(bar.GetButton(7)->Tag, 0);
  EXPECT_EQ(bar.VisibleButtonCount(), 2);
}

TEST(CamBar, ALongNameShowsAsHint) {
  testsupport::WidgetApp();
  TfrmCamBar bar(nullptr);
  bar.resize(202, bar.height());  // the label from 2 to 202: 200 wide
  bar.SetCameraName(QString(30, 'x'));
  EXPECT_EQ(bar.EditCamera->width(), 200);
  EXPECT_FALSE(bar.EditCamera->toolTip().isEmpty());
  bar.SetCameraName(QString(20, 'x'));
  EXPECT_TRUE(bar.EditCamera->toolTip().isEmpty());
}

TEST(CamBar, TheOwnerDecidesWhetherAButtonStaysDown) {
  testsupport::WidgetApp();
  TfrmCamBar bar(nullptr);
  bar.LoadButtonPictures();
  bar.SetButtonMask(1);
  TCamBarButton* b = bar.GetButton(0);
  b->click();
  EXPECT_FALSE(b->Down());  // no owner handler
  bool accept = false;
  int tag = -2;
  bar.OnButtonClick = [&](QObject*, int t, bool& a) {
    tag = t;
    a = accept;
  };
  b->click();
  EXPECT_EQ(tag, 0);
  EXPECT_FALSE(b->Down());
  accept = true;
  b->click();
  EXPECT_TRUE(b->Down());
}

}  // namespace
