// The texts the main window shows fit their controls on the screens a
// newcomer has (1280x800 and 1366x768, in English and in Chinese): the top
// bar's title and its state lines, the users page's lists, the record
// manager's disks, the recording status list and the LAN search list of the
// camera dialog. Each text's width (and a label's line height)
// by QFontMetrics against the room its control gives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/Language.h"
#include "setup/unAllSetup.h"
#include "setup/unLANSearch.h"
#include "setup/unP2PSetup.h"
#include "setup/unRecordUI.h"
#include "setup/unRecordsSetup.h"
#include "setup/unUserManager.h"
#include "shell/Main.h"
#include "tests/core/FakeDVR.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr const char* kCameraUid = "VSTM0000000000000001";

// A LAN search that finds two P2P cameras, the first of them in the tree.
class FoundCameras : public StubDVR {
 public:
  int OpenChannel(BYTE, BYTE, BYTE, HWND) override { return -1; }
  bool CloseChannel(int) override { return true; }
  int SearchDevices(int, void* buffer, int& bytes) override {
    const char* uids[] = {kCameraUid, "VSTM0000000000000002"};
    const char* ips[] = {"127.0.0.4", "127.0.0.5"};
    const int n = std::min(2, bytes / 200);
    for (int i = 0; i < n; ++i) {
      auto* r = static_cast<char*>(buffer) + 200 * i;
      std::memset(r, 0, 200);
      std::strcpy(r + 32, ips[i]);
      std::strcpy(r + 98, uids[i]);
    }
    return n;
  }
  int SearchClose() override { return 1; }
};

// The texts cut, as "control: text".
class Cuts {
 public:
  // A label shows its text (or its picture) whole, lines with their descenders.
  void Label(const QLabel* l, const char* name) {
    const QRect room = l->contentsRect();
    if (!l->pixmap().isNull()) {
      const QSize picture = l->pixmap().deviceIndependentSize().toSize();
      if (picture.width() > room.width() || picture.height() > room.height())
        Add(name, QStringLiteral("picture %1x%2 in %3x%4")
                      .arg(picture.width()).arg(picture.height()).arg(room.width()).arg(room.height()));
      return;
    }
    const QFontMetrics fm(l->font());
    if (fm.horizontalAdvance(l->text()) > room.width() || fm.height() > room.height())
      Add(name, QStringLiteral("\"%1\" needs %2x%3 in %4x%5")
                    .arg(l->text()).arg(fm.horizontalAdvance(l->text())).arg(fm.height())
                    .arg(room.width()).arg(room.height()));
  }
  // Every title and cell of a list's columns fits its column, and the
  // columns fit the list (none lies past its right edge).
  void Columns(const QTreeWidget* list, const char* name) {
    const QFontMetrics fm(list->font());
    // An item view keeps this much of a cell beside its text.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const QHeaderView* header = list->header();
    int right = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
      if (list->isColumnHidden(c)) continue;
      right += header->sectionSize(c);
      const QString title = list->headerItem()->text(c);
      if (header->sectionSizeHint(c) > header->sectionSize(c))
        Add(name, QStringLiteral("title \"%1\" needs %2 in %3").arg(title).arg(header->sectionSizeHint(c)).arg(header->sectionSize(c)));
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QString text = list->topLevelItem(i)->text(c);
        if (fm.horizontalAdvance(text) + margin > list->columnWidth(c))
          Add(name, QStringLiteral("\"%1\" needs %2 in %3").arg(text).arg(fm.horizontalAdvance(text) + margin).arg(list->columnWidth(c)));
      }
    }
    if (right > list->viewport()->width())
      Add(name, QStringLiteral("columns %1 wide in a list of %2").arg(right).arg(list->viewport()->width()));
  }
  std::string All() const {
    std::string all;
    for (const std::string& c : cuts_) all += "\n  " + c;
    return all;
  }
  bool Empty() const { return cuts_.empty(); }

 private:
  void Add(const char* name, const QString& what) { cuts_.push_back(std::string(name) + ": " + what.toStdString()); }
  std::vector<std::string> cuts_;
};

struct Screen {
  QSize size;
  int language;  // 0 Simplified Chinese, 2 English
  const char* name;
};

class TextsFit : public ::testing::TestWithParam<Screen> {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    testsupport::AnswerMainWindowBoxes();
    const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* file : {"langeng.ini", "langchs.ini"}) std::filesystem::copy_file(bin / file, scratch.Path + file);
    LanguageIndex = GetParam().language;
    ResetTranslationCache();
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    TNetDVR* p2p = layer->AddDevice();
    p2p->DeviceName = "Door";
    p2p->Host = kCameraUid;
    p2p->Port = 0;
    p2p->ChannelCount = 1;
    p2p->DVRType = P2PTypeCode;
    ASSERT_TRUE(devices.DeviceFile()->Save());
    TfrmLANSearch::MakeSearchAdapter = [] { return std::unique_ptr<TNetDVRBase>(new FoundCameras); };
    ASSERT_TRUE(testsupport::OpenMainWindow(window, GetParam().size));
    // The program's language is set at its start; the window is made in it.
  }
  void TearDown() override {
    window.reset();
    TfrmLANSearch::MakeSearchAdapter = nullptr;
    LanguageIndex = 2;
    ResetTranslationCache();
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
};

TEST_P(TextsFit, TheTopBarAndTheListsOfTheSetupAndRecordPagesShowTheirTextsWhole) {
  ASSERT_EQ(window->width(), GetParam().size.width());
  Cuts cuts;
  // The state lines at their longest: the weekday with the most letters,
  // the busiest machine, a long run.
  window->lbTimer->setText(QStringLiteral("2026-12-30 23:59:59[") + QString::fromStdString(Translate("Wednesday")) + "]");
  window->lbState->setText(QStringLiteral("CPU: 100%  MEM: 100%"));
  window->lbRunTime->setText(QStringLiteral("[999:59:59]"));
  QApplication::processEvents();
  cuts.Label(window->imgTitle, "title");
  cuts.Label(window->lbTimer, "lbTimer");
  cuts.Label(window->lbState, "lbState");
  cuts.Label(window->lbUser, "lbUser");
  cuts.Label(window->lbRunTime, "lbRunTime");
  testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *window, QStringLiteral("textsfit_%1_live").arg(GetParam().name));

  // The users page, its roles and its users.
  QTest::mouseClick(window->imgbtnSetup, Qt::LeftButton);
  TfrmAllSetup* hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  QListWidgetItem* users = hub->lvItems->item(TfrmAllSetup::lnkUser);
  ASSERT_NE(users, nullptr);
  QTest::mouseClick(hub->lvItems->viewport(), Qt::LeftButton, {}, hub->lvItems->visualItemRect(users).center());
  ASSERT_NE(hub->UserManager, nullptr);
  ASSERT_TRUE(hub->UserManager->isVisible());
  cuts.Columns(hub->UserManager->lvUserRole, "roles");
  QTest::mouseClick(hub->UserManager->btnUsers, Qt::LeftButton);
  ASSERT_TRUE(hub->UserManager->lvUser->isVisible());
  ASSERT_GE(hub->UserManager->lvUser->topLevelItemCount(), 1);
  cuts.Columns(hub->UserManager->lvUser, "users");
  testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *window, QStringLiteral("textsfit_%1_users").arg(GetParam().name));
  // The record manager's disks, and the recording status page.
  QListWidgetItem* record = hub->lvItems->item(TfrmAllSetup::lnkRecord);
  ASSERT_NE(record, nullptr);
  QTest::mouseClick(hub->lvItems->viewport(), Qt::LeftButton, {}, hub->lvItems->visualItemRect(record).center());
  ASSERT_NE(hub->RecordManager, nullptr);
  ASSERT_TRUE(hub->RecordManager->lvDisk->isVisible());
  cuts.Columns(hub->RecordManager->lvDisk, "disks");
  QTest::mouseClick(window->imgbtnRecord, Qt::LeftButton);
  ASSERT_NE(window->frmRecordUI, nullptr);
  ASSERT_TRUE(window->frmRecordUI->lvRecordTask->isVisible());
  cuts.Columns(window->frmRecordUI->lvRecordTask, "recordings");
  QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);

  // The camera dialog's LAN search, opened by its link.
  bool searched = false;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* dialog = dynamic_cast<TfrmP2PSetup*>(&d);
    if (dialog == nullptr) return int(QDialog::Rejected);
    d.show();
    QTest::mouseClick(dialog->lblLAN, Qt::LeftButton);
    TfrmLANSearch* search = dialog->LanSearch();
    if (search != nullptr && search->isVisible() && search->lvDVRInfo->topLevelItemCount() == 2) {
      searched = true;
      cuts.Columns(search->lvDVRInfo, "LAN search");
      testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, d, QStringLiteral("textsfit_%1_lansearch").arg(GetParam().name));
    }
    d.hide();
    return int(QDialog::Rejected);
  };
  QTest::mouseClick(window->btnAddCamera, Qt::LeftButton);
  EXPECT_TRUE(searched) << "the LAN search listed nothing";

  EXPECT_TRUE(cuts.Empty()) << "texts cut:" << cuts.All();
}

INSTANTIATE_TEST_SUITE_P(Screens, TextsFit,
                         ::testing::Values(Screen{{1280, 800}, 2, "1280_english"},
                                           Screen{{1366, 768}, 2, "1366_english"},
                                           Screen{{1280, 800}, 0, "1280_chinese"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
