// The split picker offscreen, driven through its controls: the counts it
// offers, the selection of the count in use, and what each click reports;
// and the drop-down base under it (Esc, losing the activation).
#include "shell/unSplitter.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include "components/QyStdCtrls.h"
#include "tests/support/QtApp.h"

namespace {

// Holds the arguments of the latest callback and the number of calls. Assigning {} sets it back,
// so calls can be checked afresh in each round of a loop; -1 is no count the picker offers.
struct Report {
  void* user = nullptr;
  TfrmSplitter* picker = nullptr;
  int action = -1;
  int value = -1;
  int calls = 0;
};

class SplitPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.resize(640, 480);
    owner.show();
    picker = new TfrmSplitter(&owner);
    picker->SetCallback(
        [this](void* user, TfrmSplitter* sender, int action, int value) {
          got.user = user;
          got.picker = sender;
          got.action = action;
          got.value = value;
          ++got.calls;
        },
        &owner);
  }
  // A failed ASSERT leaves only this helper, and the test that called it runs on.
  void Open() {
    picker->show();
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  }
  // Finds the item by the count in its UserRole data, not by its row. The click goes to the
  // viewport because visualItemRect gives viewport coordinates.
  void ClickItem(int count) {
    QListWidget* list = picker->lvSplitter;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toInt() == count) {
        const QRect r = list->visualItemRect(list->item(i));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        return;
      }
    FAIL() << "no item " << count;
  }

  // The application exists before the first widget of the fixture.
  struct App {
    // Members are constructed in the order they are declared, so this has to stay above owner;
    // SetUp would run too late for it.
    App() { testsupport::WidgetApp(); }
  } app;
  QWidget owner;
  TfrmSplitter* picker = nullptr;
  Report got;
};

TEST_F(SplitPicker, OffersTheEighteenCountsUpTo64) {
  const std::vector<int> expected = {1, 4, 5, 6, 8, 9, 10, 13, 16, 17, 22, 25, 28, 33, 36, 43, 49, 64};
  EXPECT_EQ(SplitterCounts(), expected);
  ASSERT_EQ(picker->lvSplitter->count(), 18);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(picker->lvSplitter->item(i)->text(), QString::number(expected[i]));
    EXPECT_EQ(picker->lvSplitter->item(i)->data(Qt::UserRole).toInt(), expected[i]);
  }
  EXPECT_EQ(picker->size(), QSize(452, 237));
  EXPECT_EQ(picker->lvSplitter->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(SplitPicker, SelectsTheCountInUseOrNothing) {
  picker->SelectCurrent(9);
  ASSERT_EQ(picker->lvSplitter->selectedItems().size(), 1);
  EXPECT_EQ(picker->lvSplitter->selectedItems().first()->text(), "9");
  picker->SelectCurrent(7);
  EXPECT_TRUE(picker->lvSplitter->selectedItems().isEmpty());
  // 7 is not among the offered counts, so nothing is selected, yet the picker still remembers it
  // as the current one.
  EXPECT_EQ(picker->Current(), 7);
  picker->SelectCurrent(81);
  EXPECT_TRUE(picker->lvSplitter->selectedItems().isEmpty());
}

TEST_F(SplitPicker, ClickOnACountReportsItAndCloses) {
  for (int count : {1, 43, 64}) {
    got = {};
    // Starts from a count that is not clicked in any round, so each click lands on an item other
    // than the selected one.
    picker->SelectCurrent(4);
    Open();
    ClickItem(count);
    EXPECT_EQ(got.calls, 1) << count;
    EXPECT_EQ(got.action, TfrmSplitter::kCount);
    EXPECT_EQ(got.value, count);
    EXPECT_EQ(got.user, &owner);
    EXPECT_EQ(got.picker, picker);
    EXPECT_FALSE(picker->isVisible());
  }
}

TEST_F(SplitPicker, TopButtonsReportTheirTagAndClose) {
  const struct {
    TImgBtn* button;
    int action;
  } cases[] = {{picker->btnLast, 1}, {picker->btnNext, 2}, {picker->btnFullScreen, 3}};
  // The same picker is opened again in each round, which works because closing only hides it. The
  // action tells the buttons apart; the value is 1 for all three.
  for (const auto& c : cases) {
    got = {};
    Open();
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(got.calls, 1) << c.action;
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.value, 1);
    EXPECT_FALSE(picker->isVisible());
  }
}

TEST_F(SplitPicker, CloseButtonAndEscCloseWithoutReport) {
  Open();
  QTest::mouseClick(picker->ImgBtn7, Qt::LeftButton);
  EXPECT_FALSE(picker->isVisible());
  Open();
  // With the focus in the list, Esc arrives at the child first and still has to close the whole
  // picker.
  picker->lvSplitter->setFocus();
  QTest::keyClick(picker->lvSplitter, Qt::Key_Escape);
  EXPECT_FALSE(picker->isVisible());
  EXPECT_EQ(got.calls, 0);
  // Kept for the next use: showing it again works.
  Open();
  EXPECT_TRUE(picker->isVisible());
}

TEST_F(SplitPicker, HidesWhenAnotherWindowIsActivated) {
  Open();
  // The picker hides on losing the activation, so it must really have had it before the owner
  // takes it away.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return picker->isActiveWindow(); }, 2000));
  EXPECT_TRUE(picker->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(picker->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(picker->OwnerTopWindow(), &owner);
  owner.activateWindow();
  // The change of activation comes through the event loop, hence a wait and not an immediate
  // check.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !picker->isVisible(); }, 2000));
  EXPECT_EQ(got.calls, 0);
}

}  // namespace
