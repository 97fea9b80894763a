/*
 * Drives a spin box, made of a line edit and an up-down control, through its setters, through key,
 * paste and drop events sent to the inner edit, and through the up-down's Step, then compares the
 * edit's text with Value(). What the box accepts depends on the maximum, so tests that type or
 * insert set it first. The fixture holds one spin box and counts its change callbacks; a
 * parameterized fixture derived from it runs the same table for three ways of inserting text.
 */
#include "components/Spin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "tests/support/QtApp.h"

namespace {

class SpinEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    spin_.OnChange = [this](TSpinEdit*) { ++changes_; };
  }
  void Type(const char* text) { QTest::keyClicks(spin_.Edit(), text); }

  // Declared before spin_ because members are built in declaration order and Qt aborts when a
  // widget is created without a QApplication.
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
    // setText leaves the cursor at the end, so without a selection the key is appended: "6" and
    // '1' make 61.
    spin_.Edit()->setText(c.text);
    if (c.selStart >= 0) spin_.Edit()->setSelection(c.selStart, c.selLen);
    else spin_.Edit()->deselect();
    EXPECT_EQ(spin_.AcceptsKey(QChar(c.key)), c.taken) << c.text << " + " << c.key;
  }
}

TEST_F(SpinEdit, TypingGoesThroughTheFilterIntoTheValue) {
  spin_.SetMaxValue(60);
  spin_.Edit()->clear();
  // 'x' and '-' are no digits and '1' would make 61, so 6 and 0 remain.
  Type("6x1-0");
  EXPECT_EQ(spin_.Edit()->text(), "60");
  EXPECT_EQ(spin_.Value(), 60);
}

TEST_F(SpinEdit, ValueIsStoredUnclampedWhereFormsKeepMaxValueZero) {
  spin_.SetMaxValue(0);
  // Clears whatever the limit call counted, so the 1 below belongs to SetValue alone.
  changes_ = 0;
  spin_.SetValue(10000);
  EXPECT_EQ(spin_.Edit()->text(), "10000");
  EXPECT_EQ(spin_.Value(), 10000);
  EXPECT_EQ(changes_, 1);
  // Only a value below MinValue and above MaxValue at once is ignored.
  spin_.SetMinValue(20);
  spin_.SetMaxValue(10);
  // 15 is below 20 and above 10 at once, so the value stays as the limit calls left it.
  spin_.SetValue(15);
  EXPECT_NE(spin_.Value(), 15);
}

TEST_F(SpinEdit, APortTypedAbove16BitsSurvives) {
  spin_.SetMaxValue(65535);
  spin_.Edit()->clear();
  // 50000 is above 32767: kept in a signed 16-bit number it would come back as -15536.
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
  // The minimum now lies above the maximum of 50, and the limit set last wins.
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
  // Qt sends focus events within the active window; without this wait the emptied box might not
  // notice that it was left.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  spin->SetMinValue(5);
  spin->Edit()->setFocus();
  spin->Edit()->clear();
  other->setFocus();
  EXPECT_EQ(spin->Edit()->text(), "5");
  EXPECT_EQ(spin->Value(), 5);
}

// MaxValue 0 (port and interval boxes) sets no maximum: what is typed
// stays, and the up-down steps on from the shown value.
TEST_F(SpinEdit, ABoxWithMaxValueZeroTakesTypedNumbersAndStepsFromThem) {
  spin_.SetMaxValue(0);
  spin_.Edit()->clear();
  Type("9000");
  EXPECT_EQ(spin_.Edit()->text(), "9000");
  EXPECT_EQ(spin_.Value(), 9000);
  spin_.SetValue(8000);
  spin_.UpDown()->Step(1);
  EXPECT_EQ(spin_.Edit()->text(), "8001");
  EXPECT_EQ(spin_.Value(), 8001);
  spin_.UpDown()->Step(-1);
  spin_.UpDown()->Step(-1);
  EXPECT_EQ(spin_.Value(), 7999);
  EXPECT_EQ(spin_.MaxValue(), 0);
  // The minimum still holds.
  spin_.SetValue(0);
  spin_.UpDown()->Step(-1);
  EXPECT_EQ(spin_.Value(), 0);
  spin_.SetReadOnly(true);
  spin_.UpDown()->Step(1);
  EXPECT_EQ(spin_.Edit()->text(), "0");
}

// Text pasted through the edit box's menu or a key, or dropped on it, passes
// the rule typed keys pass: digits only, up to MaxValue.
class SpinEditInsert : public SpinEdit, public ::testing::WithParamInterface<int> {
 protected:
  // 0: the menu's Paste, 1: Ctrl+V, 2: a drop at the end of the text.
  void Insert(const QString& text) {
    QLineEdit* edit = spin_.Edit();
    edit->end(false);
    switch (GetParam()) {
      case 0: {
        QApplication::clipboard()->setText(text);
        // The caller owns this menu. It is built after the clipboard is filled, because Qt decides
        // then whether Paste is enabled.
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        QAction* paste = nullptr;
        for (QAction* a : menu->actions())
          if (a->objectName() == "edit-paste" || a->text().contains("Paste")) paste = a;
        ASSERT_NE(paste, nullptr);
        ASSERT_TRUE(paste->isEnabled());
        paste->trigger();
        break;
      }
      case 1:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
      case 2: {
        QMimeData data;
        data.setText(text);
        // Two pixels from the right edge, so the drop lands behind the last character.
        const QPointF at(edit->width() - 2, edit->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit, &drop);
        break;
      }
    }
  }
};

TEST_P(SpinEditInsert, PassesTheKeyFilter) {
  QWidget form;
  spin_.setParent(&form);
  form.show();
  spin_.SetMaxValue(60);
  // Refused text leaves the box as it was: "7" and "0" would make 70, so "7" stays. "1e3" is
  // refused whole, not cut down to its digits.
  const struct {
    const char* before;
    const char* inserted;
    const char* after;
  } cases[] = {
      {"", "45", "45"}, {"", "abc", ""}, {"", "-5", ""}, {"", "99", ""}, {"7", "0", "7"},
      {"", "1e3", ""},  {"", "٣", ""},   {"", "60", "60"}, {"2", "0", "20"},
  };
  for (const auto& c : cases) {
    spin_.Edit()->setText(c.before);
    Insert(c.inserted);
    EXPECT_EQ(spin_.Edit()->text().toStdString(), c.after) << c.before << " + " << c.inserted;
    EXPECT_EQ(spin_.Value(), spin_.Edit()->text().toInt());
  }
  // A box without a maximum takes a long number.
  spin_.SetMaxValue(0);
  spin_.Edit()->clear();
  Insert("50000");
  EXPECT_EQ(spin_.Value(), 50000);
  // The form deletes its children when it goes out of scope; spin_ is a fixture member and has to
  // be taken out first.
  spin_.setParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(MenuKeyAndDrop, SpinEditInsert, ::testing::Values(0, 1, 2));

}  // namespace
