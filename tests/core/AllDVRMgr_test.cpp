// The connection manager without devices behind it: creating adapters,
// look-ups, and what the Hik library's alarm records become.
#include "core/AllDVRMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/Utilities.h"
#include "platform/HCNetSDK.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class DVRMgrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }

  TNetDVRBase* Add(const std::string& host, WORD port, int channels = 0) {
    return mgr->AddDVR(HikTypeCode, 1, [&](TNetDVRBase& d) {
      d.SetHost(host);
      d.Port = port;
      d.ChannelCount = static_cast<BYTE>(channels);
    });
  }

  // The program folder holds no device library: IotcNet cannot be loaded.
  BareProgramFolder scratch;
  std::unique_ptr<TDVRMgr> mgr = std::make_unique<TDVRMgr>();
};

TEST_F(DVRMgrTest, P2PDevicesGetTheHikAdapterWithoutIotcNet) {
  ASSERT_FALSE(TIotcNetDVR::IsBound());
  TNetDVRBase* d = mgr->AddDVR(P2PTypeCode, 1);
  EXPECT_NE(dynamic_cast<THikNetDVR*>(d), nullptr);
  EXPECT_EQ(mgr->GetCount(), 1);
  EXPECT_EQ(mgr->GetDVR(0), d);
  EXPECT_EQ(mgr->GetDVR(1), nullptr);
  EXPECT_EQ(mgr->GetDVR(-1), nullptr);
}

TEST_F(DVRMgrTest, LookUpsSkipRemovedDevicesAndMatchPortZeroToAny) {
  TNetDVRBase* removed = Add("127.0.0.2", 8000);
  removed->Removed = true;
  TNetDVRBase* first = Add("127.0.0.2", 8001);
  TNetDVRBase* second = Add("127.0.0.2", 8000);
  TNetDVRBase* named = Add("camera.local", 9000);
  named->IPValue = static_cast<std::int32_t>(IPToInt("127.0.0.9", false));
  second->DeviceID = "ID-2";
  removed->DeviceID = "ID-2";

  EXPECT_EQ(mgr->FindDVR("127.0.0.2", 0), first);
  EXPECT_EQ(mgr->FindDVR("127.0.0.2", 8000), second);
  EXPECT_EQ(mgr->FindDVR("127.0.0.3", 0), nullptr);
  EXPECT_EQ(mgr->FindByID("ID-2"), second);
  EXPECT_EQ(mgr->FindRemoved("127.0.0.2", 8000), removed);
  EXPECT_EQ(mgr->FindRemoved("127.0.0.2", 0), nullptr);
  // By IP: a named device by its resolved address, others by their text.
  EXPECT_EQ(mgr->FindByIP(IPToInt("127.0.0.2", false), 8000), second);
  EXPECT_EQ(mgr->FindByIP(IPToInt("127.0.0.9", false), 0), named);
  EXPECT_EQ(mgr->FindByIP(IPToInt("127.0.0.9", false), 9001), nullptr);
}

struct SeenAlarm {
  int type = -1;
  std::vector<BYTE> flags;
};

// Sends one Hik alarm record for 127.0.0.2:8000 through the manager's
// callback; answers what the device's OnAlarm got (type -1: nothing).
class HikAlarmTest : public DVRMgrTest {
 protected:
  void SetUp() override {
    device = Add("127.0.0.2", 8000, 32);
    device->OnAlarm.Set([this](TNetDVRBase*, int type, int length, const BYTE* flags) {
      seen.type = type;
      seen.flags.assign(flags, flags + length);
    });
  }
  template <typename Record>
  SeenAlarm Send(LONG command, const Record& r, DWORD length = sizeof(Record)) {
    seen = {};
    NET_DVR_ALARMER who{};
    std::strcpy(who.sDeviceIP, "127.0.0.2");
    who.wLinkPort = 8000;
    std::vector<char> bytes(sizeof(Record) + 16, 0);
    std::memcpy(bytes.data(), &r, sizeof r);
    TDVRMgr::HikAlarmCallback(command, &who, bytes.data(), length, mgr.get());
    return seen;
  }
  // The indexes of the flags set.
  static std::vector<int> Set(const SeenAlarm& a) {
    std::vector<int> out;
    for (size_t i = 0; i < a.flags.size(); ++i)
      if (a.flags[i]) out.push_back(static_cast<int>(i));
    return out;
  }
  TNetDVRBase* device = nullptr;
  SeenAlarm seen;
};

TEST_F(HikAlarmTest, BothRecordFormsGiveSixtyFourFlagsBoundedByTheDevice) {
  NET_DVR_ALARMINFO old{};
  old.dwAlarmType = HIK_ALARM_INPUT;
  old.dwAlarmInputNumber = 63;
  SeenAlarm a = Send(COMM_ALARM, old);
  EXPECT_EQ(a.type, 0);
  ASSERT_EQ(a.flags.size(), 64u);
  EXPECT_EQ(Set(a), std::vector<int>{63});
  // An input beyond the flags (input 65 of a 100-input recorder) is dropped,
  // never taken for input 1.
  for (DWORD input : {64u, 65u, 70u, 0xFFFFFFFFu}) {
    old.dwAlarmInputNumber = input;
    EXPECT_EQ(Send(COMM_ALARM, old).type, -1) << input;
  }
  NET_DVR_ALARMINFO_V30 input65{};
  input65.dwAlarmType = HIK_ALARM_INPUT;
  input65.dwAlarmInputNumber = 65;
  EXPECT_EQ(Send(COMM_ALARM_V30, input65).type, -1);

  // 32-channel video loss in the old form: its record holds 16 channels.
  old.dwAlarmType = HIK_ALARM_VIDEOLOST;
  for (auto& c : old.dwChannel) c = 0x101;  // only the low byte counts
  EXPECT_EQ(Set(Send(COMM_ALARM, old)).size(), 16u);
  EXPECT_EQ(Send(COMM_ALARM, old).flags[15], 1);

  NET_DVR_ALARMINFO_V30 v30{};
  v30.dwAlarmType = HIK_ALARM_MOTION;
  std::memset(v30.byChannel, 1, sizeof v30.byChannel);
  a = Send(COMM_ALARM_V30, v30);
  EXPECT_EQ(a.type, 3);
  EXPECT_EQ(Set(a).size(), 32u);  // the device's channels, not the record's 64

  v30.dwAlarmType = HIK_ALARM_DISKERROR;
  std::memset(v30.byDiskNumber, 1, sizeof v30.byDiskNumber);
  EXPECT_EQ(Set(Send(COMM_ALARM_V30, v30)).size(), 33u);
  v30.dwAlarmType = HIK_ALARM_DISKFULL;
  EXPECT_EQ(Set(Send(COMM_ALARM_V30, v30)).size(), 16u);
}

TEST_F(HikAlarmTest, RecordsThatCannotBeUsedAreIgnored) {
  NET_DVR_ALARMINFO old{};
  old.dwAlarmType = HIK_ALARM_INPUT;
  // Other commands, other alarm types, short records.
  EXPECT_EQ(Send(0x1234, old).type, -1);
  old.dwAlarmType = 4;
  EXPECT_EQ(Send(COMM_ALARM, old).type, -1);
  old.dwAlarmType = HIK_ALARM_INPUT;
  EXPECT_EQ(Send(COMM_ALARM, old, sizeof old - 1).type, -1);
  NET_DVR_ALARMINFO_V30 v30{};
  EXPECT_EQ(Send(COMM_ALARM_V30, v30, sizeof(NET_DVR_ALARMINFO)).type, -1);
  EXPECT_EQ(Send(COMM_ALARM_V30, v30).type, 0);

  // An address field without its terminator is read to its end only, and
  // then names no device.
  NET_DVR_ALARMER who{};
  std::memset(who.sDeviceIP, '7', sizeof who.sDeviceIP);
  who.wLinkPort = 8000;
  seen = {};
  TDVRMgr::HikAlarmCallback(COMM_ALARM, &who, reinterpret_cast<char*>(&old), sizeof old,
                            mgr.get());
  EXPECT_EQ(seen.type, -1);
  // A removed device hears nothing.
  device->Removed = true;
  EXPECT_EQ(Send(COMM_ALARM, old).type, -1);
}

TEST_F(DVRMgrTest, LibraryAlarmsPassUnchangedOnlyWhileActive) {
  TNetDVRBase* d = Add("127.0.0.2", 8000);
  std::vector<BYTE> got;
  d->OnAlarm.Set([&](TNetDVRBase*, int, int length, const BYTE* data) {
    got.assign(data, data + length);
  });
  const BYTE mask[4] = {4, 0, 0, 0};
  TDVRMgr::DeviceAlarmCallback(3, mask, 4, "127.0.0.2", 8000, mgr.get());
  EXPECT_TRUE(got.empty());
  mgr->SetActive(true);
  EXPECT_EQ(TDVRMgr::DeviceAlarmCallback(3, mask, 4, "127.0.0.2", 8000, mgr.get()), 1);
  EXPECT_EQ(got, std::vector<BYTE>(mask, mask + 4));
  mgr->SetActive(false);
}

TEST(PingHost, NoTriesIsNoAnswer) { EXPECT_FALSE(PingHost("127.0.0.1", 0, 500)); }

}  // namespace
