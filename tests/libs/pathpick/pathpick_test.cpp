/*
 * Checks the picker in two layers: filter parsing, mask matching and result copying as plain
 * functions, then the exported entries with a real dialog over a scratch home folder. An entry
 * blocks until its dialog closes, so RunPicker starts its timers first and works the dialog from
 * inside the entry's own event loop. Dialog tests mostly wait until the tree has listed the home
 * folder, choose something, and close the dialog by a button or reject(). They then compare the
 * answer and the caller's buffer, which is prefilled with 'k' where it must stay untouched.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <functional>
#include <string>

#include "libs/pathpick/Main.h"
#include "libs/pathpick/Pathpick.h"
#include "libs/pathpick/PickFilter.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

using namespace pathpick;

namespace {

// The text is read as pairs of description and mask split at "|". Masks are put in upper case and
// descriptions are kept as written. A closing "|" adds no empty type, while a last description
// without a mask counts with an empty one.
TEST(PickFilter, TypeListFromFilterText) {
  struct Case {
    const char* filter;
    std::vector<FileType> types;
  };
  const Case cases[] = {
      {"All support pictures(*.bmp;*.jpg)|*.bmp;*.jpg", {{"All support pictures(*.bmp;*.jpg)", "*.BMP;*.JPG"}}},
      {"Bitmaps|*.bmp|JPEG|*.jpg;*.jpeg|", {{"Bitmaps", "*.BMP"}, {"JPEG", "*.JPG;*.JPEG"}}},
      {"all files|*.*|Other", {{"all files", "*.*"}, {"Other", ""}}},  // a last piece counts
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFilter(QString::fromUtf8(c.filter)), c.types) << c.filter;
}

// The file's last extension, dot included, is looked for in the mask without regard to case. For
// "map.v2.bmp" that is ".BMP", which "*.BMP" contains. "*.*" shows files without an extension too,
// and an empty mask hides "a.jpg".
TEST(PickFilter, FilesShowWhenTheirExtensionOccursInTheMask) {
  struct Case {
    const char* mask;
    const char* file;
    bool shown;
  };
  const Case cases[] = {
      {"*.BMP;*.JPG", "a.JPG", true},    {"*.BMP;*.JPG", "a.jpg", true},
      {"*.BMP;*.JPG", "b.jpeg", false},  // ".JPEG" is not in the mask
      {"*.BMP;*.JPG", "readme", false},  // no extension
      {"*.*", "readme", true},           {"*.*", "b.jpeg", true},
      {"*.JPG;*.JPEG", "b.jpeg", true},  {"*.BMP", "map.v2.bmp", true},
      {"*.BMP", "bmp", false},           {"", "a.jpg", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskShowsFile(QString::fromUtf8(c.mask), QString::fromUtf8(c.file)), c.shown)
        << c.mask << " " << c.file;
}

TEST(PickFilter, PathsOf260BytesOrMoreAreRefusedWithoutWritingPastTheBuffer) {
  char buffer[300];
  // The lengths sit around the limit: 259 bytes plus the terminating zero just fill 260, and 260
  // bytes no longer fit. An empty path is accepted and gives an empty string.
  for (int length : {0, 1, 259, 260, 400}) {
    std::memset(buffer, 'k', sizeof buffer);
    const QByteArray path(length, 'p');
    const bool fits = length < 260;
    EXPECT_EQ(CopyToResultBuffer(path, buffer), fits) << length;
    if (fits) {
      EXPECT_EQ(std::string(buffer), path.toStdString());
    } else {
      // A refusal must leave even the first byte alone, not cut the path short or empty the
      // buffer.
      EXPECT_EQ(buffer[0], 'k');
    }
    // The buffer is larger than the promised 260 bytes so that a write past the limit lands in 'k'
    // bytes that can be checked.
    for (int i = 260; i < 300; ++i) ASSERT_EQ(buffer[i], 'k') << length;
  }
  EXPECT_FALSE(CopyToResultBuffer("p", nullptr));
}

// A home folder with pictures, other files and a sub-folder.
class PickerTest : public ::testing::Test {
 protected:
  // HOME must point at the scratch folder before a dialog is built, because the tree opens there.
  // The row counts in the tests come from the six entries made here: the folder maps, the two real
  // pictures a.JPG and floor.bmp, and three files with plain text in them. Adding an entry changes
  // those counts.
  void SetUp() override {
    testsupport::WidgetApp();
    savedHome_ = qgetenv("HOME");
    home_ = QString::fromStdString(folder_.Dir);
    qputenv("HOME", home_.toUtf8());
    QDir(home_).mkdir("maps");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(home_ + "/a.JPG", "JPEG"));
    ASSERT_TRUE(picture.save(home_ + "/floor.bmp", "BMP"));
    for (const char* name : {"b.jpeg", "readme", "notes.txt"}) {
      QFile f(home_ + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("not a picture");
    }
  }
  void TearDown() override { qputenv("HOME", savedHome_); }

  // Runs an entry; act gets the dialog once it shows and must close it.
  // Bounded against a hang only (a loaded machine with the sanitizers takes
  // seconds to show and list it): a dialog still open after 60 s is
  // cancelled and fails the test.
  BOOL RunPicker(const std::function<BOOL()>& entry, const std::function<void(TfrmMain*)>& act) {
    // The timer fires inside the modal loop started by entry(). acted is set before act runs,
    // because act waits with event loops of its own in which the timer fires again; without the
    // flag act would be entered a second time. An ASSERT that fails inside act returns from act
    // only, so the dialog then stays open until the guard closes it.
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TfrmMain* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TfrmMain*>(w); d && d->isVisible()) dialog = d;
      if (acted || dialog == nullptr) return;
      acted = true;
      act(dialog);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the dialog did not close";
      // Rejects every visible dialog, message boxes included, since an open box could keep the
      // picker from closing.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
    // Both timers must run before entry() is called, as it does not return while the dialog is
    // open.
    poll.start();
    guard.start(60000);
    const BOOL result = entry();
    // Catches an entry that returns without ever having shown a dialog.
    EXPECT_TRUE(acted);
    return result;
  }

  // What the tree shows in the home folder.
  QStringList ShownNames(TfrmMain* dialog) const {
    QStringList names;
    const QModelIndex home = dialog->ItemOf(home_);
    auto* model = dialog->stvMain->model();
    for (int row = 0; row < model->rowCount(home); ++row) names << model->index(row, 0, home).data().toString();
    // Sorted so that the expected lists do not depend on the order the tree uses.
    names.sort();
    return names;
  }

  void WaitForTree(TfrmMain* dialog, int rows) const {
    // Folders are read in the background, so rows arrive over time. The home index is looked up
    // afresh on each try because an index may not stay valid while the model changes. EXPECT
    // rather than ASSERT lets the caller go on and close the dialog.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return dialog->stvMain->model()->rowCount(dialog->ItemOf(home_)) == rows; }));
  }

  TempFolder folder_;
  QString home_;
  QByteArray savedHome_;
};

TEST_F(PickerTest, ListsFoldersAndTheFilesOfTheChosenType) {
  char buffer[260];
  RunPicker([&] { return SelectPathFileEx(nullptr, "All support pictures(*.bmp;*.jpg)|*.bmp;*.jpg|All|*.*",
                                          nullptr, 1, buffer, 0); },
            [&](TfrmMain* dialog) {
              EXPECT_EQ(dialog->cmbFilter->count(), 2);
              // "*.bmp;*.jpg" leaves a.JPG, floor.bmp and maps, as folders show whatever the type.
              // Switching to "*.*" brings in the other three files, which makes 6.
              WaitForTree(dialog, 3);
              EXPECT_EQ(ShownNames(dialog), QStringList({"a.JPG", "floor.bmp", "maps"}));
              dialog->cmbFilter->setCurrentIndex(1);
              WaitForTree(dialog, 6);
              dialog->reject();
            });
}

// The tree holds the whole file system and opens at home, so that a map
// picture kept elsewhere can be chosen too.
TEST_F(PickerTest, ShowsTheWholeFileSystemOpenedAtHome) {
  TempFolder elsewhere;
  const QString outside = QString::fromStdString(elsewhere.Dir);
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(outside + "/plan.jpg", "JPEG"));
  char buffer[260] = {};
  const BOOL ok = RunPicker(
      [&] { return SelectPathFileEx(nullptr, "Pictures|*.jpg", nullptr, 0, buffer, 0); },
      [&](TfrmMain* dialog) {
        QTreeView* tree = dialog->stvMain;
        // The top of the tree is the root folder itself.
        EXPECT_FALSE(tree->rootIndex().isValid());
        ASSERT_EQ(tree->model()->rowCount(tree->rootIndex()), 1);
        EXPECT_EQ(tree->model()->index(0, 0, tree->rootIndex()), dialog->ItemOf(QDir::rootPath()));
        // Opened at home: the cursor on it, every folder above it unfolded.
        EXPECT_EQ(dialog->SelectedPath(), home_);
        // Climbs from the folder above home up to the root. Each one must be unfolded, or home
        // would be hidden in a closed branch.
        for (QModelIndex above = dialog->ItemOf(home_).parent(); above.isValid(); above = above.parent())
          EXPECT_TRUE(tree->isExpanded(above)) << above.data().toString().toStdString();
        // "*.jpg" leaves only a.JPG and maps: b.jpeg has another extension, and floor.bmp another
        // type.
        WaitForTree(dialog, 2);
        EXPECT_EQ(ShownNames(dialog), QStringList({"a.JPG", "maps"}));
        // ... and in view once the folders above it are read.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
          return tree->viewport()->rect().contains(tree->visualRect(dialog->ItemOf(home_)).topLeft());
        }, 5000));
        // Chooses a file outside home by its full path, and the path handed back must be the same.
        EXPECT_TRUE(dialog->SelectPath(outside + "/plan.jpg"));
        dialog->btnOK->click();
      });
  EXPECT_EQ(ok, TRUE);
  EXPECT_EQ(QString::fromUtf8(buffer), outside + "/plan.jpg");
}

TEST_F(PickerTest, EachEntryHasItsDefaultFilterLanguageAndPreview) {
  struct Case {
    const char* name;
    std::function<BOOL(char*)> entry;
    const char* type;
    const char* caption;
    int width;
  };
  // Only SelectPathFileEx takes a language: 0 gives the English caption and 7 the Chinese one,
  // while its default type reads "all files" in both cases. The other two entries are Chinese
  // throughout. The number before the buffer decides whether the preview starts open, which shows
  // in the width and in "<<" or ">>"; GetPictureFileName has no such argument and starts narrow.
  const Case cases[] = {
      {"SelectPathFileEx English", [](char* b) { return SelectPathFileEx(nullptr, nullptr, nullptr, 1, b, 0); },
       "all files", "File selection", TfrmMain::kWideWidth},
      {"SelectPathFileEx other language is Chinese",
       [](char* b) { return SelectPathFileEx(nullptr, nullptr, nullptr, 0, b, 7); }, "all files", "文件选择",
       TfrmMain::kNarrowWidth},
      {"SelectPathFile", [](char* b) { return SelectPathFile(nullptr, nullptr, nullptr, 1, b); }, "所有文件",
       "文件选择", TfrmMain::kWideWidth},
      {"GetPictureFileName", [](char* b) { return GetPictureFileName(nullptr, nullptr, b); }, "所有文件",
       "文件选择", TfrmMain::kNarrowWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[260];
    std::memset(buffer, 'k', sizeof buffer);
    const BOOL chosen = RunPicker([&] { return c.entry(buffer); }, [&](TfrmMain* dialog) {
      EXPECT_EQ(dialog->cmbFilter->itemText(0), QString::fromUtf8(c.type));
      EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.caption));
      EXPECT_EQ(dialog->width(), c.width);
      EXPECT_EQ(dialog->btnAdv->text(), c.width == TfrmMain::kWideWidth ? "<<" : ">>");
      dialog->btnCancel->click();
    });
    EXPECT_EQ(chosen, FALSE);
    for (char ch : buffer) ASSERT_EQ(ch, 'k');  // cancel leaves the buffer
  }
}

TEST_F(PickerTest, OkAnswersTheChosenFolderOrFile) {
  // A folder is as good an answer as a file, so OK is tried with one of each.
  for (const QString& chosen : {home_ + "/maps", home_ + "/a.JPG"}) {
    char buffer[260] = {};
    const BOOL ok = RunPicker([&] { return SelectPathFile(nullptr, "Pictures|*.jpg", nullptr, 1, buffer); },
                              [&](TfrmMain* dialog) {
                                WaitForTree(dialog, 2);
                                EXPECT_TRUE(dialog->SelectPath(chosen));
                                dialog->btnOK->click();
                              });
    EXPECT_EQ(ok, TRUE);
    EXPECT_EQ(QString::fromUtf8(buffer), chosen);
  }
}

TEST_F(PickerTest, PreviewShowsThePictureAndItsSizeAndTogglesTheWidth) {
  char buffer[260];
  RunPicker([&] { return GetPictureFileName(nullptr, "Pictures|*.bmp;*.jpg;*.txt", buffer); },
            [&](TfrmMain* dialog) {
              // The four rows are maps, a.JPG, floor.bmp and notes.txt. The filter includes *.txt
              // only so that a file that is not a picture can be chosen further down.
              WaitForTree(dialog, 4);
              ASSERT_TRUE(dialog->SelectPath(home_ + "/floor.bmp"));
              EXPECT_FALSE(dialog->HasPicture());  // no preview until ">>"
              dialog->btnAdv->click();
              EXPECT_EQ(dialog->width(), TfrmMain::kWideWidth);
              EXPECT_TRUE(dialog->HasPicture());
              // 40 by 30 is the size of the picture drawn in SetUp.
              EXPECT_EQ(dialog->SizeText(), QStringLiteral("图片宽: 40 像素   高: 30 像素"));
              // Not a picture: the preview empties and a message says why.
              ASSERT_TRUE(dialog->SelectPath(home_ + "/notes.txt"));
              EXPECT_FALSE(dialog->HasPicture());
              EXPECT_EQ(dialog->imgMain->text(), QStringLiteral("没有预览"));
              // The message box is found while act is still running, so reporting the bad file
              // does not block SelectPath.
              EXPECT_NE(dialog->findChild<QMessageBox*>(), nullptr);
              dialog->btnAdv->click();
              EXPECT_EQ(dialog->width(), TfrmMain::kNarrowWidth);
              dialog->reject();
            });
}

TEST_F(PickerTest, AnOverlongPathIsRefusedAndTheDialogStays) {
  // Each step adds a slash and 60 letters, 61 bytes, until the path has at least 300. From a home
  // of 20 bytes that takes five steps: 20 + 5 * 61 = 325. Short folder names keep each part within
  // the usual limit for one name, so that only the whole path is too long.
  QString deep = home_;
  while (deep.toUtf8().size() < 300) deep += "/" + QString(60, QLatin1Char('d'));
  ASSERT_TRUE(QDir().mkpath(deep));
  char buffer[300];
  std::memset(buffer, 'k', sizeof buffer);
  bool stayed = false;
  const BOOL ok = RunPicker([&] { return SelectPathFileEx(nullptr, nullptr, nullptr, 0, buffer, 0); },
                            [&](TfrmMain* dialog) {
                              // Selecting is retried because the nested folders may not be in the
                              // tree yet on the first attempt.
                              ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog->SelectPath(deep); }, 5000));
                              dialog->btnOK->click();
                              // Read before reject(), since a refused path must leave the dialog
                              // open with a message, and afterwards it is closed either way.
                              stayed = dialog->isVisible() && dialog->findChild<QMessageBox*>() != nullptr;
                              dialog->reject();
                            });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(ok, FALSE);
  for (char ch : buffer) ASSERT_EQ(ch, 'k');
}

TEST_F(PickerTest, Screenshot) {
  char buffer[260];
  RunPicker([&] { return SelectPathFile(nullptr, "所有支持的图片(*.bmp;*.jpg)|*.bmp;*.jpg", nullptr, 1, buffer); },
            [&](TfrmMain* dialog) {
              WaitForTree(dialog, 3);
              QDir().mkpath(SHOT_DIR);
              // The condition is never true, so this just runs the event loop for 300 ms, and its
              // result is ignored on purpose.
              testsupport::WaitUntil([] { return false; }, 300);  // lets the tree settle
              EXPECT_TRUE(dialog->grab().save(SHOT_DIR "/pathpick_opened.png"));
              ASSERT_TRUE(dialog->SelectPath(home_ + "/a.JPG"));
              EXPECT_TRUE(dialog->grab().save(SHOT_DIR "/pathpick_dialog.png"));
              dialog->reject();
            });
}

}  // namespace
