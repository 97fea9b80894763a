// The settings messages through the P2P adapter to an emulated camera:
// what the program sets reads back, a code the camera refuses or ignores
// fails, and a new password is the one the next login needs.
#include <gtest/gtest.h>

#include "core/IotcNetDVRCore.h"
#include "core/IpcamMessages.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"

namespace {

constexpr const char* kUid = "VSTMSETTINGS00000001";

class IpcamSettingsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }
  // The camera must exist before LogIn, which points the new adapter at device_. The 3000 time-out
  // is set once the log-in has worked.
  void SetUp() override {
    ASSERT_TRUE(emulated_.StartP2PDirectory());
    ASSERT_TRUE(TIotcNetDVR::Init());
    devemu::DeviceConfig c;
    c.channels = 2;
    c.p2p.channelAnswer = 2;
    device_ = emulated_.AddP2P(kUid, c);
    ASSERT_NE(device_, nullptr);
    adapter_ = LogIn(c.password);
    ASSERT_NE(adapter_, nullptr);
    adapter_->SetCommandTimeout(3000);
  }
  // The adapter is destroyed while the library is still bound and the camera still runs.
  void TearDown() override {
    adapter_.reset();
    TIotcNetDVR::Cleanup();
    emulated_.Stop();
  }
  // Returns a new adapter that the caller owns, or null if the camera refuses the log-in; the
  // failed adapter is then destroyed on return. Tests use it for further log-ins beside the one in
  // SetUp.
  std::unique_ptr<TIotcNetDVR> LogIn(const std::string& password) {
    auto adapter = std::make_unique<TIotcNetDVR>();
    testsupport::PointAt(*adapter, *device_);
    adapter->Password = password;
    adapter->SetActive(true);
    if (!adapter->Active) return nullptr;
    return adapter;
  }
  testsupport::EmulatedDevices emulated_;
  devemu::Device* device_ = nullptr;
  std::unique_ptr<TIotcNetDVR> adapter_;
};

TEST_F(IpcamSettingsE2E, WhatIsSetReadsBackFromTheCamera) {
  // The port works on the fixture's adapter and Settings works through the port, so the adapter
  // has to outlive the use of both.
  ipcam::AdapterPort port(adapter_.get());
  ipcam::Settings settings(port, 0);
  ASSERT_TRUE(settings.WriteMotion(75));
  int sensitivity = 0;
  ASSERT_TRUE(settings.ReadMotion(sensitivity));
  EXPECT_EQ(sensitivity, 75);

  ipcam::Mail mail{"cam@example.org", "ops@example.org", "smtp.example.org", "cam", "secret", 465, 3};
  ASSERT_TRUE(settings.WriteMail(mail));
  ipcam::Mail read;
  ASSERT_TRUE(settings.ReadMail(read));
  EXPECT_EQ(read.Server, "smtp.example.org");
  EXPECT_EQ(read.Security, 3);
  EXPECT_EQ(read.Port, 465);

  std::vector<ipcam::WifiAp> networks;
  ASSERT_TRUE(settings.ListWifi(networks));
  ASSERT_GE(networks.size(), 2u);
  // Joins the second network found, which the size check above makes sure exists. The list is then
  // read again, because the connected status has to come from the camera and not from the copy
  // already held.
  ASSERT_TRUE(settings.JoinWifi(networks[1], "wifi-pass"));
  ASSERT_TRUE(settings.ListWifi(networks));
  EXPECT_EQ(ipcam::WordOf(ipcam::kWifiStatus, networks[1].Status), "connected");
  EXPECT_EQ(device_->P2P()->Settings().wifiPassword, "wifi-pass");

  ipcam::Ftp ftp{"ftp.example.org", "up", "pw", "/alarms", 2121, true};
  ASSERT_TRUE(settings.WriteFtp(ftp));
  ipcam::Ftp ftpRead;
  ASSERT_TRUE(settings.ReadFtp(ftpRead));
  EXPECT_EQ(ftpRead.Path, "/alarms");
  EXPECT_TRUE(ftpRead.Passive);
}

TEST_F(IpcamSettingsE2E, ARefusedOrIgnoredCodeFailsTheExchange) {
  ipcam::AdapterPort port(adapter_.get());
  ipcam::Settings settings(port, 0);
  device_->P2P()->SetSettingFails(ipcam::IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ, true);
  EXPECT_FALSE(settings.FormatStorage());
  // The camera's own count proves that the refused request formatted nothing, beyond the false
  // that the caller sees.
  EXPECT_EQ(device_->P2P()->Settings().formats, 0);
  device_->P2P()->SetSettingSilent(ipcam::IOTYPE_USER_IPCAM_SET_ALARM_REQ, true);
  // The ignored request runs into the time-out, so it is cut from 3000 to 500 to keep the wait
  // short.
  adapter_->SetCommandTimeout(500);
  ipcam::AlarmPage page;
  page.Motion = true;
  EXPECT_FALSE(settings.WriteAlarmPage(page));
  // After the failure the link request is sent without waiting for its reply, so it may reach the
  // camera after WriteAlarmPage has returned.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return device_->P2P()->Received(ipcam::IOTYPE_USER_IPCAM_SET_ALARM_LINK_REQ).size() == 1; }, 3000))
      << "the requests after a failure still go out";
}

TEST_F(IpcamSettingsE2E, ANewPasswordIsTheOneTheNextLoginNeeds) {
  ipcam::AdapterPort port(adapter_.get());
  ipcam::Settings settings(port, 0);
  const std::string old = device_->Config().password;
  // The right old password still works on the next call, so the refused attempt changed nothing on
  // the camera.
  EXPECT_FALSE(settings.SetPassword("wrong", "n3w-pass")) << "the old password must be right";
  ASSERT_TRUE(settings.SetPassword(old, "n3w-pass"));
  // Ends the session opened with the old password. From here on port and settings refer to a
  // destroyed adapter and must not be used.
  adapter_.reset();
  EXPECT_EQ(LogIn(old), nullptr);
  EXPECT_NE(LogIn("n3w-pass"), nullptr);
}

}  // namespace
