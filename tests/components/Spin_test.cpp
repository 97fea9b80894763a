#include "components/Spin.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/support/QtApp.h"

namespace {

class SpinEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    spin_.OnChange = [this](TSpinEdit*) { ++changes_; };
  }
  void Type(const char* text) { QTest::keyClicks(spin_.Edit(), text); }

  QApplication& app_ = testsupport::WidgetApp();
  TSpinEdit spin_;
  int changes_ = 0;
};

TEST_F(SpinEdit, KeyFilterTakesBackspaceAndDigitsUpToMaxValue) {
  spin_.SetMaxValue(60);
  struct Case { const char* text; int selStart, selLen; char key; bool taken; };
  const Case cases[] = {
      {"6", -1, 0, '1', false},   // 61 exceeds 60
      {"6", -1, 0, '0', true},
      {"6", -1, 0, 'a', false},
      {"6", -1, 0, '-', false},
      {"6", -1, 0, '\b', true},
      {"65", 1, 1, '0', true},    // the selection is replaced: 60
      {"65", 0, 1, '7', false},   // 75
      {"", -1, 0, '9', true},
      {"60", -1, 0, '0', false},  // 600
  };
  for (const Case& c : cases) {
    spin_.Edit()->setText(c.text);
    if (c.selStart >= 0) spin_.Edit()->setSelection(c.selStart, c.selLen);
    else spin_.Edit()->deselect();
    EXPECT_EQ(spin_.AcceptsKey(QChar(c.key)), c.taken) << c.text << " + " << c.key;
  }
}

TEST_F(SpinEdit, TypingGoesThroughTheFilterIntoTheValue) {
  spin_.SetMaxValue(60);
  spin_.Edit()->clear();
  Type("6x1-0");
  EXPECT_EQ(spin_.Edit()->text(), "60");
  EXPECT_EQ(spin_.Value(), 60);
}

TEST_F(SpinEdit, ValueIsStoredUnclampedWhereFormsKeepMaxValueZero) {
  spin_.SetMaxValue(0);
  changes_ = 0;
  spin_.SetValue(10000);
  EXPECT_EQ(spin_.Edit()->text(), "10000");
  EXPECT_EQ(spin_.Value(), 10000);
  EXPECT_EQ(changes_, 1);
  // Only a value below MinValue and above MaxValue at once is ignored.
  spin_.SetMinValue(20);
  spin_.SetMaxValue(10);
  spin_.SetValue(15);
  EXPECT_NE(spin_.Value(), 15);
}

TEST_F(SpinEdit, APortTypedAbove16BitsSurvives) {
  spin_.SetMaxValue(65535);
  spin_.Edit()->clear();
  Type("50000");
  EXPECT_EQ(spin_.Value(), 50000);
  EXPECT_EQ(spin_.Edit()->text(), "50000");
  spin_.UpDown()->Step(1);
  EXPECT_EQ(spin_.Value(), 50001);
  EXPECT_EQ(spin_.Edit()->text(), "50001");
}

TEST_F(SpinEdit, LimitsPullTheShownValueIn) {
  spin_.SetValue(80);
  spin_.SetMaxValue(50);
  EXPECT_EQ(spin_.Edit()->text(), "50");
  EXPECT_EQ(spin_.Value(), 50);
  spin_.SetMinValue(70);
  EXPECT_EQ(spin_.Edit()->text(), "70");
  EXPECT_EQ(spin_.Value(), 70);
}

TEST_F(SpinEdit, LeavingAnEmptyBoxShowsMinValue) {
  QWidget form;
  auto* spin = new TSpinEdit(&form);
  auto* other = new QLineEdit(&form);
  other->move(0, 40);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  spin->SetMinValue(5);
  spin->Edit()->setFocus();
  spin->Edit()->clear();
  other->setFocus();
  EXPECT_EQ(spin->Edit()->text(), "5");
  EXPECT_EQ(spin->Value(), 5);
}

TEST_F(SpinEdit, UpDownOnABoxWithMaxValueZeroRangesItTo100) {
  spin_.SetMaxValue(0);
  spin_.SetValue(0);
  spin_.UpDown()->Step(1);
  EXPECT_EQ(spin_.MaxValue(), 100);
  spin_.UpDown()->Step(1);
  EXPECT_EQ(spin_.Value(), 1);
  spin_.SetReadOnly(true);
  spin_.UpDown()->Step(1);
  EXPECT_EQ(spin_.Edit()->text(), "1");
}

}  // namespace
