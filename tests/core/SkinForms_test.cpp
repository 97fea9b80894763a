// The shared forms: the busy window, the input box and the timed box, driven
// offscreen; the screenshot test leaves PNGs of them and of the skins in the
// build folder for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "compat/library.h"
#include "compat/paths.h"
#include "components/ProgressBar.h"
#include "core/BaseForm.h"
#include "core/InputBox.h"
#include "core/MessageHelpers.h"
#include "core/SkinData.h"
#include "core/TimedForm.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// The folder the program and its pictures were built into.
std::string BinFolder() { return QCoreApplication::applicationDirPath().toStdString() + "/"; }

// Runs act on the next modal dialog that shows.
void OnNextDialog(std::function<void(QDialog*)> act) {
  // The calls that show a modal box block until it closes, so a test cannot act after making them.
  // This timer polls every 5 ms from within the box's own event loop; it must be set up before the
  // blocking call and serves a single dialog.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      // Stopped before act runs, because act may process events and another tick would then act on
      // the dialog twice. The timer is still delivering its signal here, so it is deleted later
      // rather than at once.
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

// Points the program's global paths at the build folder for one test and clears them afterwards,
// so no test leans on what an earlier one left.
class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    compat::SetAppPath(BinFolder());
    AppPath = BinFolder();
    SkinPath = SkinFolder(AppPath, 0);
  }
  void TearDown() override {
    // The busy window is a global: if an ASSERT ends a test early, it would otherwise still be
    // there for the next one.
    ShowWaitForm(false, nullptr, 0, 0);
    compat::SetAppPath("");
    AppPath.clear();
    SkinPath.clear();
  }
};

TEST_F(Forms, BaseFormUsesTheFormFont) {
  TBaseForm form;
  // font() gives back the family that was asked for, even where no such font is installed. The
  // glyph check below, on the first character of that name, is the one that needs a usable font.
  EXPECT_EQ(form.font().family(), QString::fromUtf8("宋体"));
  EXPECT_EQ(form.font().pointSize(), 9);
  // The name resolves to a font that has Chinese characters.
  EXPECT_TRUE(QFontMetrics(form.font()).inFont(QChar(0x5B8B)));
}

TEST_F(Forms, BusyWindowStyles) {
  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  ShowWaitForm(false, nullptr, 0, 0);  // none yet: nothing happens
  ASSERT_EQ(WaitForm, nullptr);

  ShowWaitForm(true, &parent, 1, 0);
  ASSERT_NE(WaitForm, nullptr);
  EXPECT_EQ(WaitForm->size(), QSize(280, 65));
  // With these sizes the window belongs at x = 260 and y = 535 / 2 = 267, the half pixel being cut
  // off.
  EXPECT_EQ(WaitForm->pos(), QPoint((800 - 280) / 2, (600 - 65) / 2));
  EXPECT_EQ(WaitForm->ani1->x(), 20);
  EXPECT_EQ(WaitForm->lbText->x(), WaitForm->ani1->x() + WaitForm->ani1->width() + 16);
  EXPECT_EQ(WaitForm->ani1->FrameCount(), 12);  // the resource library's animation
  EXPECT_FALSE(WaitForm->pbMain->isVisible());

  TfrmWaitForm* same = WaitForm;
  ShowWaitForm(true, &parent, 2, 40);  // restyled, not made anew
  EXPECT_EQ(WaitForm, same);
  EXPECT_FALSE(WaitForm->ani1->isVisible());
  EXPECT_EQ(WaitForm->lbText->x(), 10);
  EXPECT_EQ(WaitForm->pbMain->geometry().left(), 10);
  EXPECT_EQ(WaitForm->pbMain->width(), 280 - 20);
  EXPECT_EQ(WaitForm->pbMain->y(), WaitForm->lbText->y() + WaitForm->lbText->height() + 4);
  // Steps add to the bar's value instead of setting it, so 3 and then 4 give 7; the maximum is the
  // last argument of ShowWaitForm.
  StepWaitProgress(3);
  StepWaitProgress(4);
  EXPECT_EQ(WaitForm->pbMain->value(), 7);
  EXPECT_EQ(WaitForm->pbMain->maximum(), 40);

  ShowWaitForm(true, &parent, 0, 0);
  EXPECT_EQ(WaitForm->size(), QSize(158, 78));
  ShowWaitForm(false, nullptr, 0, 0);
  EXPECT_EQ(WaitForm, nullptr);
}

TEST_F(Forms, BusyWindowWidensForALongTextAndStaysCentred) {
  QWidget parent;
  parent.resize(900, 500);
  parent.show();
  ShowWaitForm(true, &parent, 2, 10);
  SetWaitText("", "Short");
  EXPECT_EQ(WaitForm->width(), 280);
  const std::string text(120, 'W');
  SetWaitText("Rebuilding", text);
  // Measured with the label's own font, so the expected width holds whatever font the machine
  // supplies.
  const int w = WaitForm->lbText->fontMetrics().horizontalAdvance(QString::fromStdString(text));
  EXPECT_EQ(WaitForm->width(), w + 50);
  EXPECT_GT(WaitForm->width(), 280);
  // Widening must also move the window. An advance of 1000 would give a width of 1050 and x = -75,
  // so a text wider than the parent is expected to stick out evenly on both sides.
  EXPECT_EQ(WaitForm->x(), (900 - WaitForm->width()) / 2);
  EXPECT_EQ(WaitForm->lbText->text().toStdString(), text);
  EXPECT_EQ(WaitForm->windowTitle(), "Rebuilding");
  EXPECT_EQ(WaitForm->pbMain->width(), WaitForm->width() - 2 * WaitForm->pbMain->x());
  SetWaitText("", "");  // empty texts change nothing
  EXPECT_EQ(WaitForm->lbText->text().toStdString(), text);
}

TEST_F(Forms, BusyWindowWithoutTheResourceLibraryStillShowsItsText) {
  BareProgramFolder elsewhere;  // a program folder without ZAVRes
  ShowWaitForm(true, nullptr, 1, 0);
  ASSERT_NE(WaitForm, nullptr);
  // A missing library shows up as a null handle and an animation without frames, where the build
  // folder gives 12; the window itself must not depend on either.
  EXPECT_EQ(WaitForm->ResLibrary, nullptr);
  EXPECT_EQ(WaitForm->ani1->FrameCount(), 0);
  EXPECT_TRUE(WaitForm->isVisible());
  EXPECT_TRUE(WaitForm->lbText->isVisible());
}

TEST_F(Forms, InputBoxConfirmsOrLeavesTheValue) {
  std::string value = "Camera 01";
  OnNextDialog([](QDialog* d) {
    auto* box = static_cast<TfrmInputBox*>(d);
    EXPECT_EQ(box->ed1->text(), "Camera 01");  // pre-filled for renaming
    box->ed1->setText("Gate");
    // The text was edited before this click, so the unchanged value below shows that cancelling
    // drops the edit.
    box->btn2->click();
  });
  EXPECT_FALSE(ShowInputBox("Rename", "Name:", value));
  EXPECT_EQ(value, "Camera 01");
  OnNextDialog([](QDialog* d) {
    auto* box = static_cast<TfrmInputBox*>(d);
    EXPECT_EQ(box->lb1->text(), "Name:");
    EXPECT_EQ(box->windowTitle(), "Rename");
    box->ed1->setText("Gate");
    QTest::keyClick(box->ed1, Qt::Key_Return);
  });
  EXPECT_TRUE(ShowInputBox("Rename", "Name:", value));
  EXPECT_EQ(value, "Gate");
}

// Runs the countdown of a prepared box step by step: the captions it showed
// after each second and the result it ended with.
struct Countdown {
  std::vector<std::string> captions;
  int result = 0;
};
// Calls the tick handler directly, so no real time passes. The box must already be shown, as the
// loop ends once it is hidden; maxSteps stops the loop if the box fails to close.
Countdown RunDown(TfrmTimedForm& box, int maxSteps) {
  Countdown out;
  out.captions.push_back(box.TimeoutButton->Caption().toStdString());
  for (int step = 1; step <= maxSteps && box.isVisible(); ++step) {
    box.Timer1Timer();
    // Ten steps make a second, and the caption has already changed by the ninth. For 3 seconds,
    // steps 9 and 19 read OK(2) and OK(1); by step 29 the box has closed, so no fourth caption is
    // added.
    if (step % 10 == 9 && box.isVisible()) out.captions.push_back(box.TimeoutButton->Caption().toStdString());
  }
  out.result = box.result();
  return out;
}

TEST_F(Forms, TimedBoxCountsDownOnItsButton) {
  TfrmTimedForm one;
  one.show();
  // The numbers after the title begin with the seconds to count, the number of buttons and the
  // default button, which carries the countdown.
  one.Prepare("Disk is full!", "Prompt", 3, 1, 0, 0);
  one.Timer1.stop();  // the test steps it
  EXPECT_FALSE(one.btnOK->isVisibleTo(&one));
  const Countdown c1 = RunDown(one, 100);
  EXPECT_EQ(c1.captions, (std::vector<std::string>{"OK(3)", "OK(2)", "OK(1)"}));
  // A lone button is btnCancel even though its caption says OK, so running out of time gives 2
  // here, not 1.
  EXPECT_EQ(c1.result, 2);  // the single button is Cancel
  EXPECT_EQ(one.Progress->Max(), 30);

  TfrmTimedForm two;
  two.show();
  two.Prepare("Delete?", "Confirmation", 5, 2, 1, 3);
  two.Timer1.stop();
  EXPECT_EQ(two.TimeoutButton, two.btnOK);
  const Countdown c2 = RunDown(two, 100);
  EXPECT_EQ(c2.captions.front(), "OK(5)");
  EXPECT_EQ(c2.result, 1);

  TfrmTimedForm lowered;
  // Default button 7 does not exist in a box of two, so it is lowered to 2 and the countdown lands
  // on Cancel.
  lowered.Prepare("x", "y", 2, 2, 7, 3);
  lowered.Timer1.stop();
  EXPECT_EQ(lowered.DefaultButton, 2);
  EXPECT_EQ(lowered.TimeoutButton->Caption().toStdString(), "Cancel(2)");
}

TEST_F(Forms, TimedBoxWithoutCountdownWaitsForTheUser) {
  TfrmTimedForm one;
  // Zero seconds means no countdown: the timer stays idle and the captions carry no number.
  one.Prepare("Saved", "Prompt", 0, 1, 0, 1);
  EXPECT_FALSE(one.Timer1.isActive());
  EXPECT_EQ(one.btnCancel->Caption().toStdString(), "OK");
  TfrmTimedForm two;
  two.Prepare("Sure?", "Confirmation", 0, 2, 0, 3);
  EXPECT_EQ(two.btnCancel->Caption().toStdString(), "Cancel");
  EXPECT_EQ(two.btnOK->Caption().toStdString(), "OK");
}

TEST_F(Forms, TimedBoxKeysAndButtons) {
  struct Case {
    std::function<void(TfrmTimedForm*)> act;
    int result;
  };
  const Case cases[] = {
      {[](TfrmTimedForm* b) { QTest::keyClick(b, Qt::Key_Return); }, 1},
      {[](TfrmTimedForm* b) { QTest::keyClick(b, Qt::Key_Escape); }, 2},
      {[](TfrmTimedForm* b) { QTest::mouseClick(b->btnOK, Qt::LeftButton); }, 1},
      {[](TfrmTimedForm* b) { QTest::mouseClick(b->btnCancel, Qt::LeftButton); }, 2},
      {[](TfrmTimedForm* b) { QTest::mouseClick(b->btnClose, Qt::LeftButton); }, 2},
  };
  for (const Case& c : cases) {
    // Capturing c by reference is fine because ShowTimedBox returns within the same pass of the
    // loop, after the action has run.
    OnNextDialog([&c](QDialog* d) { c.act(static_cast<TfrmTimedForm*>(d)); });
    EXPECT_EQ(ShowTimedBox("Go on?", "Confirmation", 0, 2, 0, 3, 0), c.result);
  }
  // The confirm box answers with IDYES and IDNO in place of the 1 and 2 that ShowTimedBox gives
  // for the same keys.
  OnNextDialog([](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); });
  EXPECT_EQ(ShowConfirmBox("Go on?", 0, 0, 0), IDYES);
  OnNextDialog([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_EQ(ShowConfirmBox("Go on?", 0, 0, 0), IDNO);
}

TEST_F(Forms, TimedBoxGrowsForALongText) {
  TfrmTimedForm shortBox, longBox;
  shortBox.Prepare("One line.", "Prompt", 0, 1, 0, 1);
  std::string text;
  for (int i = 0; i < 4; ++i)
    text += "The disk holding the recordings is full; the oldest day is being deleted so that recording can go on. ";
  longBox.Prepare(text, "Prompt", 0, 1, 0, 1);
  EXPECT_EQ(shortBox.height(), 144);
  const int grow = longBox.height() - 144;
  EXPECT_GT(grow, 0);
  // What lies below the text moves down by the full growth, so the added height goes to the text
  // and not to a gap further down.
  EXPECT_EQ(longBox.pnButton->y(), shortBox.pnButton->y() + grow);
  EXPECT_EQ(longBox.Progress->y(), shortBox.Progress->y() + grow);
}

// Not compared with anything: pictures for people to judge.
TEST_F(Forms, Screenshots) {
  const QString out = QDir(QCoreApplication::applicationDirPath()).filePath("../screenshots/");
  QDir().mkpath(out);
  auto grab = [&out](QWidget* w, const char* name) {
    w->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->grab().save(out + name)) << name;
  };
  QWidget parent;
  parent.resize(600, 300);
  parent.show();
  for (int style : {0, 1, 2}) {
    ShowWaitForm(true, &parent, static_cast<std::uint8_t>(style), 100);
    SetWaitText("", style == 2 ? "Rebuilding the video index, please wait..." : "");
    StepWaitProgress(35);
    // The condition is never true, so each call waits out its 90 ms, about 270 ms in all before
    // the picture is taken.
    for (int i = 0; i < 3; ++i) WaitUntil([] { return false; }, 90);
    grab(WaitForm, qPrintable(QStringLiteral("busy_style%1.png").arg(style)));
  }
  ShowWaitForm(false, nullptr, 0, 0);

  TfrmInputBox input;
  input.setWindowTitle("Rename");
  input.lb1->setText("Name:");
  input.ed1->setText("Camera 01");
  grab(&input, "input_box.png");

  for (const char* skin : {"blue", "black"}) {
    TUIData colours;
    colours.LoadSkin(AppPath + "skin/" + skin + "/");
    // The global borrows a local object, so it must be set back to null before colours goes out of
    // scope at the end of this pass.
    UIData = &colours;
    SkinPath = AppPath + "skin/" + skin + "/";
    TfrmTimedForm box;
    box.Prepare("The disk is full. Delete the oldest recordings now?", "Confirmation", 5, 2, 1, 3);
    box.Timer1.stop();
    grab(&box, qPrintable(QStringLiteral("timed_box_%1.png").arg(skin)));
    UIData = nullptr;
  }

  // A contact sheet of every picture of both skins.
  for (const char* skin : {"blue", "black"}) {
    const QDir dir(QString::fromStdString(AppPath) + "skin/" + skin);
    QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& f : QDir(dir.filePath("ico")).entryList(QDir::Files, QDir::Name)) files << "ico/" + f;
    ASSERT_GT(files.size(), 80);
    // Eight cells of 130 by 80 per row, with the row count rounded up: 81 files need (81 + 7) / 8
    // = 11 rows, a height of 880.
    QImage sheet(8 * 130, ((files.size() + 7) / 8) * 80, QImage::Format_RGB32);
    sheet.fill(QColor(0xE8, 0xE8, 0xE8));
    QPainter p(&sheet);
    for (int i = 0; i < files.size(); ++i) {
      const QRect cell((i % 8) * 130, (i / 8) * 80, 130, 80);
      QImage img(dir.filePath(files[i]));
      // A file Qt cannot read as a picture leaves its cell blank; the others keep their places
      // because the cell follows from i.
      if (img.isNull()) continue;
      // At most 120 by 56, drawn from 4 pixels down, which keeps the picture clear of the name
      // that starts at 62.
      img = img.scaled(cell.width() - 10, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.drawImage(cell.x() + (cell.width() - img.width()) / 2, cell.y() + 4, img);
      p.drawText(cell.adjusted(2, 62, -2, 0), Qt::AlignHCenter, files[i]);
    }
    p.end();
    EXPECT_TRUE(sheet.save(out + QStringLiteral("skin_%1.png").arg(skin)));
  }
}

}  // namespace

// Widgets need a QApplication before the first of them is made, so this program has its own main.
int main(int argc, char** argv) { return testsupport::RunTestsWithWidgetApp(argc, argv); }
