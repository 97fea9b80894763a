#pragma once
// What tests of the main window share: its modal dialogs and timed boxes
// answered as a test answers them unless it says otherwise (the login as the
// administrator of a fresh installation, with an empty password; every
// confirmation accepted; prompts and toasts passed over), the devices it
// reads, opening it, what it shows, and pictures of it for people to look at.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/NetDVRCore.h"
#include "core/UserRole.h"
#include "emulator/DeviceEmulator.h"
#include "live/PreviewFrame.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace testsupport {

// A dialog that is no login dialog is rejected.
inline int LogInAsAdmin(QDialog& d) {
  auto* login = dynamic_cast<TfrmUserLogin*>(&d);
  return login != nullptr && login->TryLogin("admin", "") ? int(QDialog::Accepted) : int(QDialog::Rejected);
}

inline void AnswerMainWindowBoxes() {
  CurrentUser = nullptr;
  TfrmMain::ExecModal = LogInAsAdmin;
  TfrmMain::Confirm = [](const std::string&, int) { return true; };
  TfrmMain::Prompt = [](const std::string&, int) {};
  TfrmMain::Toast = [](const std::string&, const std::string&, int) {};
}

// A test of the main window over emulated devices in a scratch home, its
// boxes answered as above; the window goes before the devices.
class MainWindowOverEmulator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { WidgetApp(); }
  void SetUp() override { AnswerMainWindowBoxes(); }
  void TearDown() override {
    window.reset();
    emulated.Stop();
  }

  ScratchFolder scratch;
  EmulatedDevices emulated;
  std::unique_ptr<TfrmMain> window;
};

// Lists an emulated device in layer under name, as the device tree keeps
// it: a P2P camera by its UID, any other by its address and port; with its
// login, its channels, and its family as the type (families are numbered as
// the vendors the tree types devices by).
inline TNetDVR* ListDevice(TLayer& layer, const devemu::Device& device, const std::string& name) {
  const devemu::DeviceConfig& c = device.Config();
  const bool p2p = c.family == devlink::kFamilyP2p;
  TNetDVR* d = layer.AddDevice();
  d->DeviceName = name;
  d->Host = p2p ? c.p2p.uid : device.Host();
  d->Port = p2p ? 0 : device.Port();
  d->User = c.user;
  d->Password = c.password;
  d->ChannelCount = device.ChannelCount();
  d->DVRType = static_cast<std::uint8_t>(c.family);
  return d;
}

// Starts an emulated one-camera device called name on 127.0.0.(2 + i), on a
// port the system picks, at ten pictures a second, and lists it in layer;
// nullptr when it cannot start.
inline devemu::Device* AddListedCamera(devemu::Emulator& emulator, TLayer& layer, int i, const std::string& name) {
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0." + std::to_string(2 + i);
  cfg.port = 0;
  cfg.channels = 1;
  cfg.fps = 10;
  cfg.name = name;
  devemu::Device* device = emulator.AddDevice(cfg);
  if (device != nullptr) ListDevice(layer, *device, name);
  return device;
}

// Makes the main window over the home as it stands and shows it (at size,
// when one is given) until it is on screen; a failure says which step failed.
inline ::testing::AssertionResult OpenMainWindow(std::unique_ptr<TfrmMain>& window, QSize size = {}) {
  window = std::make_unique<TfrmMain>();
  if (!window->FormCreate()) return ::testing::AssertionFailure() << "the main window's FormCreate failed";
  if (size.isValid()) window->resize(size);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get()))
    return ::testing::AssertionFailure() << "the main window was never exposed";
  return ::testing::AssertionSuccess();
}

// Waits until every device adapter of the window is logged in (up to ms);
// the connection manager logs them in on its own thread.
inline bool AllDevicesComeOnLine(const TfrmMain& window, int ms = 30000) {
  return WaitUntil(
      [&] {
        for (int i = 0; i < window.DVRMgr->GetCount(); ++i)
          if (!window.DVRMgr->GetDVR(i)->Active) return false;
        return true;
      },
      ms);
}

// The window shows decoded pictures, converted to its width (a paint is
// asked for, so that one is due soon).
inline bool ShowsVideo(TChannel* w) {
  w->VideoPanel->update();
  auto frame = w->VideoPanel->NewestFrame();
  return frame && frame->width == w->VideoPanel->width() && w->VideoPanel->FramesPainted() > 0;
}

// Waits until the window's adapter of device is logged in and has armed its
// alarms (up to ms).
inline bool AlarmsArmed(const TfrmMain& window, const devemu::Device& device, int ms = 30000) {
  return WaitUntil(
      [&] {
        TNetDVRBase* adapter = window.DVRMgr->FindDVR(device.Host(), device.Port());
        return adapter != nullptr && adapter->Active && adapter->AlarmArmed;
      },
      ms);
}

// Waits until each of the grid's first count windows shows video (up to ms).
inline bool WaitForVideo(const TfrmMain& window, int count, int ms = 30000) {
  return WaitUntil(
      [&] {
        for (int i = 0; i < count; ++i)
          if (!ShowsVideo(window.PreviewFrame->GetChannel(i))) return false;
        return true;
      },
      ms);
}

// Saves a picture of w as name.png in folder, with the top-level windows over
// it (menus, pickers) drawn where they stand.
inline void SaveShot(const QString& folder, QWidget& w, const QString& name, const std::vector<QWidget*>& over = {}) {
  ASSERT_TRUE(QDir().mkpath(folder));
  QPixmap shot = w.grab();
  QPainter p(&shot);
  for (QWidget* top : over)
    if (top != nullptr && top->isVisible()) p.drawPixmap(w.mapFromGlobal(top->pos()), top->grab());
  p.end();
  const QString file = folder + "/" + name + ".png";
  EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

}  // namespace testsupport
