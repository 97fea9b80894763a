// The setup hub offscreen: which page a user's rights open at show and which
// links show, the order pages come to the front when their links are
// clicked, what the settings and alarm pages' saves send the main window,
// and the modal record manager, which leaves the main window's hub alone.
#include "setup/unAllSetup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

#include "compat/messages.h"
#include "core/Language.h"
#include "core/UserRole.h"
#include "setup/SetupMessages.h"
#include "setup/unAlarmSetup.h"
#include "setup/unDeviceSetup.h"
#include "setup/unLocalCfg.h"
#include "setup/unRecordsSetup.h"
#include "setup/unUserManager.h"
#include "tests/support/QtApp.h"

namespace {

// A user whose role holds the rights (1, bit) of bits; level 3.
struct TTestUser {
  explicit TTestUser(std::vector<int> bits, int level = 3) : role(16) {
    role.LEVEL = static_cast<std::uint8_t>(level);
    for (int bit : bits) role.SetRight(1, role.GetRight(1) | (1u << (bit - 1)));
    user.NAME = "tester";
    user.LEVEL = level;
    user.Role = &role;
  }
  TRole role;
  TUser user;
};

// The messages a main window would receive.
struct TMainWindowMessages {
  TMainWindowMessages()
      : sink(compat::QueueSink::Create([this](UINT msg, WPARAM w, LPARAM) {
          got.emplace_back(msg, w);
          return 0;
        })) {}
  ~TMainWindowMessages() { sink->Close(); }
  int Count(UINT msg, WPARAM w) {
    sink->Pump();
    int n = 0;
    for (auto& [m, p] : got) n += m == msg && p == w;
    return n;
  }
  std::vector<std::pair<UINT, WPARAM>> got;
  std::shared_ptr<compat::QueueSink> sink;
};

std::unique_ptr<TfrmAllSetup> MakeHub(TUser* user, HWND main = nullptr) {
  auto hub = std::make_unique<TfrmAllSetup>();
  hub->User = user;
  hub->MainHandle = main;
  hub->resize(900, 600);
  hub->FormCreate();
  hub->show();
  return hub;
}

void ClickLink(TfrmAllSetup& hub, int link) {
  QListWidgetItem* item = hub.lvItems->item(link);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(hub.lvItems->viewport(), Qt::LeftButton, {}, hub.lvItems->visualItemRect(item).center());
}

}  // namespace

TEST(SetupHub, RightsChooseTheFirstPageAndTheLinksShown) {
  testsupport::WidgetApp();
  struct Case {
    std::vector<int> bits;
    int level;
    const char* front;  // class of the page in front, nullptr: none
  };
  const std::vector<Case> cases = {
      {{2}, 3, "device"},         // the device page opens though its link is hidden
      {{1, 2}, 3, "local"},       // settings first; no way to the device page
      {{3}, 3, "user"},           {{4, 5}, 3, "record"}, {{5}, 3, "alarm"},
      {{}, 3, nullptr},           // no right: an empty page area
      {{}, 1, "local"},           // a super administrator holds every right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits.size() << " level " << c.level);
    TTestUser u(c.bits, c.level);
    auto hub = MakeHub(&u.user);
    QWidget* front = hub->FrontPage();
    const std::string got = front == nullptr                                    ? "none"
                            : front == hub->LocalCfg                            ? "local"
                            : front == hub->DeviceSetup ? "device"
                            : front == hub->UserManager                         ? "user"
                            : front == hub->RecordManager                       ? "record"
                            : front == hub->AlarmSetup                          ? "alarm"
                                                                                : "other";
    EXPECT_EQ(got, c.front ? c.front : "none");
    // The device, map and bridge links never show; the others always do,
    // enabled by the rights.
    for (int link = 0; link < TfrmAllSetup::LinkCount; ++link) {
      const bool hidden = link == TfrmAllSetup::lnkDevice || link == TfrmAllSetup::lnkMap ||
                          link == TfrmAllSetup::lnkBridge;
      EXPECT_EQ(hub->lvItems->item(link)->isHidden(), hidden) << link;
    }
    EXPECT_EQ(hub->actParamSetup->isEnabled(), c.level == 1 || std::count(c.bits.begin(), c.bits.end(), 1) > 0);
    if (front != nullptr && front == hub->UserManager) {
      ASSERT_NE(hub->UserManager, nullptr);
      EXPECT_FALSE(hub->UserManager->btn1->isVisibleTo(hub->UserManager));
      EXPECT_FALSE(hub->UserManager->btnClose->isVisibleTo(hub->UserManager));
      EXPECT_EQ(hub->UserManager->CurrentUser(), &u.user);
    }
  }
}

TEST(SetupHub, LinksBringPagesToTheFrontAndTheLastThreeCloseTheOthers) {
  testsupport::WidgetApp();
  TTestUser u({}, 1);
  auto hub = MakeHub(&u.user);
  ASSERT_EQ(hub->FrontPage(), hub->LocalCfg);
  // "Record Manager" after "Param Setup" hides the settings page.
  ClickLink(*hub, TfrmAllSetup::lnkRecord);
  ASSERT_NE(hub->RecordManager, nullptr);
  EXPECT_EQ(hub->FrontPage(), hub->RecordManager);
  EXPECT_FALSE(hub->LocalCfg->isVisible());
  // "Param Setup" after "Record Manager" leaves the record page behind it.
  ClickLink(*hub, TfrmAllSetup::lnkParam);
  EXPECT_EQ(hub->FrontPage(), hub->LocalCfg);
  EXPECT_TRUE(hub->RecordManager->isVisible());
  // The user page is made once, kept out of the page list, and not closed by
  // the alarm page.
  ClickLink(*hub, TfrmAllSetup::lnkUser);
  TfrmUserManager* users = hub->UserManager;
  ASSERT_NE(users, nullptr);
  ClickLink(*hub, TfrmAllSetup::lnkAlarm);
  ASSERT_NE(hub->AlarmSetup, nullptr);
  EXPECT_EQ(hub->FrontPage(), hub->AlarmSetup);
  EXPECT_TRUE(users->isVisible());
  EXPECT_FALSE(hub->LocalCfg->isVisible());
  EXPECT_FALSE(hub->RecordManager->isVisible());
  ClickLink(*hub, TfrmAllSetup::lnkUser);
  EXPECT_EQ(hub->UserManager, users);
  EXPECT_EQ(std::count(hub->Pages.begin(), hub->Pages.end(), static_cast<QWidget*>(users)), 0);
  EXPECT_EQ(hub->Pages.size(), 3u);
}

TEST(SetupHub, ADisabledLinkOpensNothing) {
  testsupport::WidgetApp();
  TTestUser u({1});
  auto hub = MakeHub(&u.user);
  ClickLink(*hub, TfrmAllSetup::lnkRecord);
  EXPECT_EQ(hub->RecordManager, nullptr);
  EXPECT_EQ(hub->FrontPage(), hub->LocalCfg);
}

TEST(SetupHub, SavedSettingsTellTheMainWindowOnceOrRestartForAnotherLanguage) {
  testsupport::WidgetApp();
  TTestUser u({}, 1);
  TMainWindowMessages main;
  auto hub = MakeHub(&u.user, main.sink->Handle());
  ASSERT_NE(hub->LocalCfg, nullptr);
  hub->LocalCfg->LanguageIndex = LanguageIndex.load();
  hub->LocalCfg->OnSaved(hub->LocalCfg);
  EXPECT_EQ(main.Count(WM_SETUPCHANGED, 100), 1);
  EXPECT_EQ(main.Count(WM_RELOGIN, 0), 0);

  main.got.clear();
  hub->LocalCfg->LanguageIndex = LanguageIndex.load() == 2 ? 0 : 2;
  hub->LocalCfg->OnSaved(hub->LocalCfg);
  EXPECT_EQ(main.Count(WM_RELOGIN, 0), 1);
  EXPECT_EQ(main.Count(WM_SETUPCHANGED, 100), 0);
  // The new language is the hub's now: a second save of it only reloads.
  hub->LocalCfg->OnSaved(hub->LocalCfg);
  EXPECT_EQ(main.Count(WM_RELOGIN, 0), 1);
  EXPECT_EQ(main.Count(WM_SETUPCHANGED, 100), 1);

  main.got.clear();
  ClickLink(*hub, TfrmAllSetup::lnkAlarm);
  ASSERT_NE(hub->AlarmSetup, nullptr);
  hub->AlarmSetup->OnSaved();
  EXPECT_EQ(main.Count(WM_SETUPCHANGED, 101), 1);
}

TEST(SetupHub, TheModalRecordManagerLeavesTheMainWindowsHub) {
  testsupport::WidgetApp();
  TTestUser u({}, 1);
  auto main = MakeHub(&u.user);
  ASSERT_EQ(TfrmAllSetup::Current(), main.get());
  TfrmAllSetup* modal = nullptr;
  bool recordInFront = false;
  TfrmAllSetup::ExecModal = [&](QDialog& d) {
    for (QObject* child : d.children())
      if (auto* hub = dynamic_cast<TfrmAllSetup*>(child)) modal = hub;
    d.show();
    if (modal != nullptr) recordInFront = dynamic_cast<TfrmRecordManager*>(modal->FrontPage()) != nullptr;
    return int(QDialog::Rejected);
  };
  TfrmAllSetup::ShowRecordManager(main.get(), nullptr, &u.user);
  TfrmAllSetup::ExecModal = nullptr;
  ASSERT_NE(modal, nullptr);
  EXPECT_TRUE(recordInFront);
  EXPECT_EQ(TfrmAllSetup::Current(), main.get());
  main.reset();
  EXPECT_EQ(TfrmAllSetup::Current(), nullptr);
}
