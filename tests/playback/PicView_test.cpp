// The picture manager offscreen over a picture index of its own folder:
// searches by host (any host when empty), the busy and progress windows above
// their thresholds, deleting rows and then their files behind a confirmation
// that defaults to No, the preview, and the application title it borrows.
#include "playback/unPicView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "core/FileIndexCore.h"
#include "core/Language.h"
#include "core/TimedForm.h"
#include "core/WaitForm.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Acts on the next modal dialog as soon as it shows.
void OnNextDialog(std::function<void(QDialog*)> act) {
  // The timer lives on the heap because this function returns before the dialog exists: callers
  // arm it first and then make the click that blocks in the dialog's own event loop, where the
  // timer fires. Locals that act captures by reference must therefore outlive that click.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      // Stopped before act runs, so that events processed inside act cannot trigger it a second
      // time. Deletion is deferred because the timer is still emitting its own signal here.
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

// The largest style the busy window showed while act ran, and its progress
// maximum: -1 when it never showed.
struct BusySeen {
  // -1 lies below both real styles, 1 without the progress bar and 2 with it, so std::max can
  // start from it.
  int style = -1;
  int maximum = 0;
};
// Polls from a zero-interval timer while act runs on the same thread, so the window is noticed
// only if act itself lets events through. A window that opens and closes without that would still
// report -1.
BusySeen WatchBusyWindow(const std::function<void()>& act) {
  BusySeen seen;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // WaitForm is a global pointer that is null while there is no busy window, so it is tested
    // again at every tick.
    if (WaitForm == nullptr || WaitForm->isHidden()) return;
    const int style = WaitForm->pbMain->isHidden() ? 1 : 2;
    // The style keeps its highest value, so a bar seen once is not forgotten, whereas the maximum
    // is that of the last sighting.
    seen.style = std::max(seen.style, style);
    seen.maximum = WaitForm->pbMain->maximum();
  });
  poll.start();
  act();
  poll.stop();
  return seen;
}

class PicView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    // The tests compare English captions, so the language is set before any form is built.
    LanguageIndex = 2;
    ResetTranslationCache();
    // The baseline title that the preview test expects to find again once a view has closed or
    // been destroyed.
    QGuiApplication::setApplicationDisplayName("Vistamon");
    fs::create_directories(home.Path + "disks/D");
    index = std::make_unique<TImageIndex>(home.Path + "piData.idx");
  }

  // A picture of host taken at today 10:00 + n seconds, its row in the index.
  std::string AddPicture(const std::string& host, int n, QColor colour = Qt::darkCyan) {
    TFileNameData name;
    name.Disk = 'D';
    name.Host = host;
    // Channels cycle through 0 to 3, so n = 5 gives channel 1; the differing start time tells
    // pictures of one host apart.
    name.Channel = static_cast<BYTE>(n % 4);
    name.Type = 1;
    // Date values count in days, so n / 86400.0 adds n seconds: n = 1 gives 10:00:01.
    name.StartTime = Date() + EncodeTime(10, 0, 0, 0) + n / 86400.0;
    name.Ext = "JPG";
    // The index keeps the name in its stored form, and file access goes through compat::LocalPath.
    // Callers receive the stored form and must convert it likewise before touching the disk.
    const std::string stored = index->MakeFileName(name);
    const std::string local = compat::LocalPath(stored);
    // QImage::save does not create missing folders.
    fs::create_directories(fs::path(local).parent_path());
    QImage picture(352, 288, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter p(&picture);
    p.setPen(Qt::white);
    p.setFont(QFont("Sans", 28));
    p.drawText(picture.rect(), Qt::AlignCenter, QString::fromStdString(host) + QString(" #%1").arg(n));
    p.end();
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(picture.save(QString::fromStdString(local), "JPG"));
    auto row = index->NewFileData();
    row->DT = name.StartTime;
    row->LOGHOST = host;
    row->SNO = name.Channel;
    row->TYPE = 2;
    row->FILE = stored;
    EXPECT_TRUE(row->Save());
    return stored;
  }

  void Search(TfrmPicView& view, const QString& host) {
    view.cmbDVRIPAddr->setEditText(host);
    QTest::mouseClick(view.spSearchFile, Qt::LeftButton);
  }

  ScratchFolder home;
  // Declared after home, so it is destroyed first and the index is released before its folder
  // object goes.
  std::unique_ptr<TImageIndex> index;
};

TEST_F(PicView, EmptyHostFindsEveryHostAndAHostOnlyItsOwn) {
  for (int n = 0; n < 3; ++n) AddPicture("127.0.0.2", n);
  AddPicture("cam'o", 10);
  TfrmPicView view;
  // The first search ran quietly at creation over every host.
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 4);
  EXPECT_TRUE(view.lbFileCount->text().contains("Total pictures: 4"));

  Search(view, "cam'o");  // a quote is text, not SQL
  ASSERT_EQ(view.lvImage->topLevelItemCount(), 1);
  EXPECT_EQ(view.lvImage->topLevelItem(0)->text(TfrmPicView::colHost), "cam'o");
  Search(view, "127.0.0.2");
  ASSERT_EQ(view.lvImage->topLevelItemCount(), 3);
  // The column counts channels from one: picture n = 0 was stored with channel 0 and shows as 1.
  EXPECT_EQ(view.lvImage->topLevelItem(0)->text(TfrmPicView::colChannel), "1");
  EXPECT_EQ(view.lvImage->topLevelItem(1)->text(TfrmPicView::colTime).toStdString(),
            FormatDateTime("YYYY-MM-DD", Date()) + " 10:00:01");
  Search(view, "");
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 4);
}

TEST_F(PicView, OnlyMoreThanTwentyResultsShowTheBusyWindow) {
  for (int n = 0; n < 21; ++n) AddPicture("127.0.0.2", n);
  AddPicture("127.0.0.3", 0);
  TfrmPicView view;
  // The index holds 22 pictures, but 21 match this host, one above the threshold. Style 1 means
  // the window came up without a progress bar.
  const BusySeen twentyOne = WatchBusyWindow([&] { Search(view, "127.0.0.2"); });
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 21);
  EXPECT_EQ(twentyOne.style, 1);
  EXPECT_EQ(WaitForm, nullptr) << "hidden again";

  // Removes the first listed row through the test's own index object while the view stays open.
  // The count of 20 below shows both that the row belonged to the searched host and that a new
  // search sees the change.
  ASSERT_TRUE(index->DeleteByGUID([&] {
    std::vector<TFileIndexData> rows;
    index->ListAll(rows, 0);
    return rows.front().GUID;
  }()));
  const BusySeen twenty = WatchBusyWindow([&] { Search(view, "127.0.0.2"); });
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 20);
  // Exactly twenty is still within the limit, so the window was never seen.
  EXPECT_EQ(twenty.style, -1);
}

TEST_F(PicView, DeleteRemovesTheTickedRowsThenTheirFiles) {
  std::vector<std::string> files;
  for (int n = 0; n < 11; ++n) files.push_back(AddPicture("127.0.0.2", n));
  TfrmPicView view;
  ASSERT_EQ(view.lvImage->topLevelItemCount(), 11);

  // Nothing ticked: nothing asked, nothing gone.
  QTest::mouseClick(view.btnDelete, Qt::LeftButton);
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 11);

  // The confirmation defaults to No: left to run out, it deletes nothing.
  QTest::mouseClick(view.btnSelectAll, Qt::LeftButton);
  int defaultButton = -1;
  OnNextDialog([&](QDialog* d) {
    // The cast is unchecked and relies on the confirmation being a TfrmTimedForm.
    defaultButton = static_cast<TfrmTimedForm*>(d)->DefaultButton;
    QTest::keyClick(d, Qt::Key_Escape);
  });
  QTest::mouseClick(view.btnDelete, Qt::LeftButton);
  EXPECT_EQ(defaultButton, 2);
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 11);
  EXPECT_EQ(index->Count(), 11);

  // Eleven ticked: the progress window counts them.
  OnNextDialog([](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); });
  // The ticks survive the refused attempt, so the rows are not selected again. Return confirms
  // even though DefaultButton is 2.
  const BusySeen eleven = WatchBusyWindow([&] { QTest::mouseClick(view.btnDelete, Qt::LeftButton); });
  EXPECT_EQ(eleven.style, 2);
  EXPECT_EQ(eleven.maximum, 11);
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 0);
  EXPECT_EQ(index->Count(), 0);
  for (const std::string& f : files) EXPECT_FALSE(fs::exists(compat::LocalPath(f))) << f;
}

TEST_F(PicView, TenDeletionsShowNoProgressWindow) {
  std::vector<std::string> files;
  for (int n = 0; n < 10; ++n) files.push_back(AddPicture("127.0.0.2", n));
  TfrmPicView view;
  ASSERT_EQ(view.lvImage->topLevelItemCount(), 10);
  QTest::mouseClick(view.btnSelectAll, Qt::LeftButton);
  OnNextDialog([](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); });
  // Ten is the last count without a window; the previous test's eleven is the first with one.
  const BusySeen ten = WatchBusyWindow([&] { QTest::mouseClick(view.btnDelete, Qt::LeftButton); });
  EXPECT_EQ(ten.style, -1);
  EXPECT_EQ(view.lvImage->topLevelItemCount(), 0);
  for (const std::string& f : files) EXPECT_FALSE(fs::exists(compat::LocalPath(f)));
}

// Pictures of two hosts share a file name: each goes into its host's folder,
// and saving again adds copies beside them instead of overwriting.
TEST_F(PicView, SavingSeveralKeepsHostsApartAndOverwritesNothing) {
  // The same n gives both pictures the same time and channel, hence the same file name, and just
  // the host differs.
  const std::string a = AddPicture("127.0.0.2", 0, Qt::red);
  const std::string b = AddPicture("127.0.0.3", 0, Qt::blue);
  ASSERT_EQ(fs::path(compat::LocalPath(a)).filename(), fs::path(compat::LocalPath(b)).filename());
  TempFolder target;
  // A static hook that replaces the folder prompt. It captures the local target by reference, so
  // it has to be cleared before this test ends.
  TfrmPicView::AskSaveFolder = [&] { return target.Dir; };
  TfrmPicView view;
  QTest::mouseClick(view.btnSelectAll, Qt::LeftButton);
  std::string prompt;
  for (int round = 0; round < 2; ++round) {
    OnNextDialog([&](QDialog* d) {
      prompt = static_cast<TfrmTimedForm*>(d)->lbMsg->text().toStdString();
      d->reject();
    });
    QTest::mouseClick(view.btnSaveAs, Qt::LeftButton);
    // The count is appended directly to the text, and both rounds save two files.
    EXPECT_EQ(prompt, "Successful backup file2!");
  }
  TfrmPicView::AskSaveFolder = nullptr;
  const std::string name = fs::path(compat::LocalPath(a)).stem().string();
  for (const char* host : {"127.0.0.2", "127.0.0.3"}) {
    const fs::path folder = fs::path(target.Dir) / host;
    EXPECT_EQ(fs::file_size(folder / (name + ".JPG")), fs::file_size(compat::LocalPath(host == std::string("127.0.0.2") ? a : b)));
    // The first round writes name.JPG, and the second finds it taken and writes name_1.JPG beside
    // it.
    EXPECT_TRUE(fs::exists(folder / (name + "_1.JPG"))) << host;
  }
}

TEST_F(PicView, PreviewEnlargesAndTheTitleComesBack) {
  AddPicture("127.0.0.2", 0, QColor(30, 90, 160));
  AddPicture("127.0.0.2", 1, QColor(160, 60, 40));
  AddPicture("127.0.0.3", 2, QColor(40, 140, 60));
  {
    TfrmPicView view;
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Picture Manager");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // With no current row, Next behaves as if row 0 were current and lands on row 1.
    view.lvImage->setCurrentItem(nullptr);
    QTest::mouseClick(view.btnNext, Qt::LeftButton);  // no row selected: from the first on
    EXPECT_EQ(view.lvImage->currentItem(), view.lvImage->topLevelItem(1));
    QTest::mouseClick(view.btnNext, Qt::LeftButton);
    bool told = false;  // the balloon falls back to a box without the notice library
    OnNextDialog([&](QDialog* d) {
      told = true;
      d->reject();
    });
    QTest::mouseClick(view.btnNext, Qt::LeftButton);  // stays on the last
    EXPECT_TRUE(told);
    EXPECT_EQ(view.lvImage->currentItem(), view.lvImage->topLevelItem(2));
    QTest::mouseClick(view.btnPrior, Qt::LeftButton);
    EXPECT_EQ(view.lvImage->currentItem(), view.lvImage->topLevelItem(1));
    EXPECT_EQ(view.pnPicProp->text(), "Image size: width 352, height 288");
    EXPECT_FALSE(view.imgPreview->pixmap().isNull());
    view.lvImage->topLevelItem(1)->setCheckState(TfrmPicView::colNo, Qt::Checked);
    // Gives pending layout and paint events time to run before the window is grabbed.
    QTest::qWait(50);
    QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
    view.grab().save(QString(VISTAMON_SCREENSHOT_DIR) + "/picture_manager.png");

    EXPECT_FALSE(view.Enlarged());
    QTest::mouseDClick(view.imgPreview, Qt::LeftButton);
    EXPECT_TRUE(view.Enlarged());
    // Enlarged, the preview panel covers the whole client area of the view.
    EXPECT_EQ(view.pnImgPreview->geometry(), view.rect());
    QTest::mouseClick(view.btnOriginal, Qt::LeftButton);
    EXPECT_EQ(view.imgPreview->size(), QSize(352, 288));
    QTest::mouseDClick(view.imgPreview, Qt::LeftButton);
    EXPECT_FALSE(view.Enlarged());
    QTest::mouseClick(view.btnExit, Qt::LeftButton);
    // Checked while the view object still exists, so it is closing that restores the title here,
    // not the destructor.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vistamon");
  }
  // Freed without closing: the title comes back too.
  { TfrmPicView view; }
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vistamon");
}

}  // namespace
