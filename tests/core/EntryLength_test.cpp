// The one-line input box and the stored entries behind it: a value filled
// in from a record shows whole, however long, and comes back as it was
// unless the operator changed it.
#include "core/EntryLength.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "core/InputBox.h"
#include "tests/support/QtApp.h"

namespace {

// Answers the next input box through its OK button after edit changed its
// text; what it offered goes to offered.
void AnswerInputBox(std::string* offered, const std::function<void(QLineEdit*)>& edit) {
  QTimer::singleShot(20, [offered, edit] {
    auto* box = dynamic_cast<TfrmInputBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    *offered = box->ed1->text().toStdString();
    if (edit) edit(box->ed1);
    box->btn1->click();
  });
}

}  // namespace

// Longer than a text box takes by default (32767 characters), with blanks
// at its ends: offered whole, given back as it came when left, and whole
// with the one letter changed when that is all the operator typed.
TEST(InputBox, ALongValueIsOfferedWholeAndComesBackWholeWithAnEdit) {
  testsupport::WidgetApp();
  const std::string value = " Hall " + std::string(40000, 'w') + " ";
  struct Case {
    const char* what;
    std::function<void(QLineEdit*)> edit;
    std::string want;
  } const cases[] = {
      {"left as it was", nullptr, value},
      {"one letter changed", [](QLineEdit* box) { box->setText(box->text().replace(1, 1, QChar('B'))); },
       " Ball " + std::string(40000, 'w') + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string offered, answer = value;
    AnswerInputBox(&offered, c.edit);
    ASSERT_TRUE(ShowInputBox("Rename", "Please enter a new name:", answer));
    EXPECT_EQ(offered, value);
    EXPECT_EQ(answer, c.want);
  }
}
