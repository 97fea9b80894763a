// Not compared with anything: PNGs of the split picker, the About box (in
// English and in Chinese), the layer dialog and the camera-alias drop-down,
// over the program's skins and language files, for people to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "compat/damagedfile.h"
#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "core/SkinData.h"
#include "core/TimedForm.h"
#include "shell/Main.h"
#include "shell/unAbout.h"
#include "setup/unCameraAlias.h"
#include "shell/unSplitter.h"
#include "setup/unWizardLayer.h"
#include "tests/support/QtApp.h"

namespace {

const QColor kWindowColor(0xA6, 0xCA, 0xF0);  // the blue skin's window colour

// Each test picks a language, builds its form, shows it and hands it to Save. The few expectations
// catch a form that came up without its texts, picture or colour; the look itself is left to the
// viewer.
class FormScreenshots : public ::testing::Test {
 protected:
  // Qt needs an application object before the first QWidget is constructed, so it is made before
  // any test body runs.
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  // mkpath also succeeds when the folder is already there; if it fails, the test body is not run.
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(Folder())); }
  // The language is a global that outlives the test, so it goes back to 2 (English) even after a
  // failed assertion.
  void TearDown() override { UseLanguage(2); }

  static QString Folder() { return QStringLiteral(VISTAMON_SCREENSHOT_DIR); }
  // The index and the cache change together; texts cached under the previous language could
  // otherwise turn up in the next form.
  static void UseLanguage(int language) {
    LanguageIndex = language;
    ResetTranslationCache();
  }
  // grab() renders the widget itself, not the screen, and the .png suffix selects the format. A
  // second call with the same name overwrites the first picture.
  static void Save(QWidget& w, const char* name) {
    const QString file = Folder() + QStringLiteral("/forms_%1.png").arg(name);
    EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
  }
  static std::string Skin() { return ShippedSkinFolder(0); }
  static void Colour(QWidget& w) {
    QPalette p = w.palette();
    p.setColor(QPalette::Window, kWindowColor);
    w.setPalette(p);
  }

  // The About box as the main window fills it.
  static void FillAbout(TfrmAbout& about, const QString& product, const QString& company, const QString& memo) {
    // Translate follows the current language, so UseLanguage must come before this: with 0 and the
    // Chinese product name the title becomes "关于 网络视频监控软件".
    about.setWindowTitle(QString::fromStdString(Translate("About")) + " " + product);
    Colour(about);
    about.lbProduction->setText(product);
    about.lbVersion->setText("V2.0.28.5359");
    about.SetCompany(company);
    about.SetHttp("www.example.com");
    about.SetCopyright(QString::fromUtf8("Copyright © 2026"));
    about.SetLines({memo});
  }
};

TEST_F(FormScreenshots, SplitPicker) {
  // Declared before the picker so that it is destroyed after it; a parent that went first would
  // delete a child living on the stack.
  QWidget owner;
  owner.resize(800, 500);
  owner.show();
  TfrmSplitter picker(&owner);
  Colour(picker);
  picker.SelectCurrent(16);
  picker.show();
  Save(picker, "splitter");
}

TEST_F(FormScreenshots, AboutBoxInEnglishAndChinese) {
  UseLanguage(2);
  {
    TfrmAbout about(Skin(), 2);
    FillAbout(about, "Network Video Surveillance Software", "Vistamon project",
              "Live view of up to 64 cameras, recording, playback, alarms and e-maps.");
    about.show();
    // A null pixmap here means the box has no title picture from the skin folder it was given.
    EXPECT_FALSE(about.imgTitle->pixmap().isNull());
    Save(about, "about_english");
  }
  UseLanguage(0);
  {
    TfrmAbout about(Skin(), 0);
    FillAbout(about, QString::fromUtf8("网络视频监控软件"), QString::fromUtf8("维斯塔监控技术有限公司"),
              QString::fromUtf8("支持多达64路实时预览、录像、回放、报警联动和电子地图。"));
    about.show();
    EXPECT_EQ(about.windowTitle().toStdString(), "关于 网络视频监控软件");
    // FillAbout never sets this button, so its text shows that the form translates itself.
    EXPECT_EQ(about.btnOK->text().toStdString(), "确定");
    Save(about, "about_chinese");
  }
  // Without a company and a web address the notes take their room.
  UseLanguage(2);
  TfrmAbout bare(Skin(), 2);
  FillAbout(bare, "Network Video Surveillance Software", "", "Notes of this installation.");
  // Takes back the address FillAbout has just set; the company was already passed empty.
  bare.SetHttp("");
  bare.show();
  Save(bare, "about_without_company");
}

TEST_F(FormScreenshots, LayerDialogInChinese) {
  UseLanguage(0);
  TfrmLayerDevice dialog;
  dialog.setWindowTitle(QString::fromUtf8("添加区域"));
  dialog.edParent->setText(QString::fromUtf8("中心区域"));
  dialog.edName->setText(QString::fromUtf8("北门"));
  dialog.SetButtonsVisible(true);
  dialog.show();
  EXPECT_EQ(dialog.btnCancel->text().toStdString(), "取消");
  Save(dialog, "layer_dialog");
}

TEST_F(FormScreenshots, CameraAliasDropDown) {
  UseLanguage(2);
  QWidget owner;
  owner.resize(600, 500);
  owner.show();
  TfrmCameraAlias alias(&owner);
  alias.lbDVS->setText("Front gate NVR (127.0.0.2:8000)");
  const char* names[] = {"Gate", "Car park", "Lobby", "Stairs", "Loading bay", "Corridor"};
  // The numbers start at 1: "Gate" gets 1 and "Corridor" 6.
  for (int i = 0; i < 6; ++i) alias.AddCamera(names[i], i + 1);
  alias.show();
  // Rows count from 0, so this highlights the second one for the picture.
  alias.lvCamera->selectRow(1);
  Save(alias, "camera_alias");
  // Four pixels in from the bottom left corner. The test never calls Colour on this form, so the
  // blue of kWindowColor (A6 CA F0) has to come from the form itself.
  EXPECT_EQ(alias.grab().toImage().pixelColor(4, alias.height() - 4).name().toStdString(), "#a6caf0");
}

// The box of the start for files that are there but do not read: one whole
// sentence for each, saying what became of it.
TEST_F(FormScreenshots, DamagedFilesBoxOfTheStart) {
  UseLanguage(2);
  TUIData colours;
  colours.LoadSkin(Skin());
  // The global points at a local object, so it is cleared again before the test returns.
  UIData = &colours;
  SkinPath = Skin();
  // The two middle entries have no .bad copy to name. Only the last has its flag set, and the
  // notice is expected to end with that entry's "and a new one was made."
  const std::string text = RefusedFilesNotice({
      {"/home/op/vistamon/vistamon.xml", "Error parsing start element tag at offset 3",
       "/home/op/vistamon/vistamon.xml.20261225100312.bad", false},
      {"/home/op/vistamon/data/Desktop.xml", "the file is empty", "", false},
      {"/home/op/vistamon/drives.ini", "a folder stands in its place", "", false},
      {"/home/op/vistamon/logdata/MSLog.db", "file is not a database",
       "/home/op/vistamon/logdata/MSLog.db.20261225100312.bad", true},
  });
  TfrmTimedForm box;
  box.Prepare(text, "Network Video Surveillance Software", 30, 1, 0, 1);
  // Stopped once Prepare has set the box up, so the countdown cannot alter or end it before the
  // picture is taken.
  box.Timer1.stop();
  box.show();
  Save(box, "damaged_files_box");
  UIData = nullptr;
  EXPECT_TRUE(box.lbMsg->text().toStdString().ends_with("and a new one was made.")) << box.lbMsg->text().toStdString();
}

}  // namespace
