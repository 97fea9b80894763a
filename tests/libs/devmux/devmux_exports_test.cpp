// The probe library as its one caller loads it: by file, six exports, the
// 206-byte record, against emulated Hik devices on loopback.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/messages.h"
#include "emulator/DeviceEmulator.h"
#include "platform/HCNetSDK.h"
#include "libs/shared/DevPropInfo.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/ScratchFolder.h"

namespace {

using SearchDeviceFn = std::int32_t (*)(std::uint8_t, void*, std::int32_t*, std::int32_t);
using SearchCloseFn = std::int32_t (*)(std::uint8_t);
using SetDeviceFn = std::int32_t (*)(std::int32_t, const char*, const char*, const void*, std::int32_t);
using NoArgFn = std::int32_t (*)();

constexpr std::uint8_t kSentinel = 0xA5;

// The device sees a logout a moment after the probe returns.
bool NoSessionsSoon(const devemu::Device* dev) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (dev->Sessions() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DevmuxExports : public ::testing::Test {
 protected:
  void SetUp() override {
    module = dlopen(DEVMUX_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    getProp = reinterpret_cast<TDevmuxGetProp>(dlsym(module, "DevmuxGetProp"));
    searchDevice = reinterpret_cast<SearchDeviceFn>(dlsym(module, "DevmuxSearchDevice"));
    searchClose = reinterpret_cast<SearchCloseFn>(dlsym(module, "DevmuxSearchClose"));
    setDevice = reinterpret_cast<SetDeviceFn>(dlsym(module, "DevmuxSetDevice"));
    ASSERT_TRUE(getProp && searchDevice && searchClose && setDevice);
  }
  void TearDown() override {
    emulated.Stop();
    if (module) dlclose(module);
  }

  static TDevPropInfo Sentinel(std::uint8_t startMode = 0) {
    TDevPropInfo info;
    std::memset(&info, kSentinel, sizeof info);
    info.StartMode = startMode;
    return info;
  }

  devemu::Device* HikDevice() {
    devemu::DeviceConfig cfg;
    cfg.channels = 8;
    cfg.alarmIn = 6;
    cfg.alarmOut = 3;
    cfg.deviceType = 0x2A;
    return emulated.Add(cfg);
  }

  std::int32_t Probe(std::uint8_t vendor, devemu::Device* dev, TDevPropInfo* info, const char* password = "12345") {
    return getProp(vendor, dev->Host().c_str(), "admin", password, dev->Port(), info);
  }

  // A probe of dev under vendor writes the device's counts (its type too
  // where the family reports one) and none of the 201 bytes before them; one
  // with a wrong password answers 2 and writes nothing.
  void ExpectCountsAndAWrongPasswordRefused(std::uint8_t vendor, devemu::Device* dev, bool typed) {
    SCOPED_TRACE(int(vendor));
    const devemu::DeviceConfig& cfg = dev->Config();
    TDevPropInfo info = Sentinel();
    ASSERT_EQ(Probe(vendor, dev, &info), 0);
    for (int i = 0; i < 201; ++i) ASSERT_EQ(info.Reserved[i], kSentinel) << "byte " << i;
    EXPECT_EQ(info.ChannelCount, cfg.channels);
    EXPECT_EQ(info.AlarmInCount, cfg.alarmIn);
    EXPECT_EQ(info.AlarmOutCount, cfg.alarmOut);
    if (typed) {
      EXPECT_EQ(info.DeviceType, cfg.deviceType);
    }
    EXPECT_EQ(info.StartMode, 0);
    const TDevPropInfo untouched = Sentinel();
    info = Sentinel();
    EXPECT_EQ(Probe(vendor, dev, &info, "wrong"), 2) << "a refused login is a failed login: the caller knows 0, 1 and 2";
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  }

  void* module = nullptr;
  TDevmuxGetProp getProp = nullptr;
  SearchDeviceFn searchDevice = nullptr;
  SearchCloseFn searchClose = nullptr;
  SetDeviceFn setDevice = nullptr;
  testsupport::EmulatedDevices emulated;
};

TEST_F(DevmuxExports, ShowsExactlyItsSixNames) {
  for (const char* name : {"DevmuxGetProp", "DevmuxSetProp", "DevmuxGetVerdor", "DevmuxSearchDevice",
                           "DevmuxSearchClose", "DevmuxSetDevice"})
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  // The adapters stay inside: none of them can interpose the program's own.
  for (const char* name : {"_ZN6devmux10THikNetDVR4InitEv", "_ZN6devmux11TNetDVRBaseD2Ev", "_ZN6devmux7GetPropEhPKcS1_S1_tP11TDevPropInfo"})
    EXPECT_EQ(dlsym(module, name), nullptr) << name;
  EXPECT_EQ(reinterpret_cast<NoArgFn>(dlsym(module, "DevmuxSetProp"))(), 0);
  EXPECT_EQ(reinterpret_cast<NoArgFn>(dlsym(module, "DevmuxGetVerdor"))(), 0);
}

TEST_F(DevmuxExports, SuccessWritesOnlyTheFiveCountBytes) {
  devemu::Device* dev = HikDevice();
  ASSERT_NE(dev, nullptr);
  for (std::uint8_t vendor : {0, 5}) {
    TDevPropInfo info = Sentinel();
    ASSERT_EQ(Probe(vendor, dev, &info), 0) << int(vendor);
    for (int i = 0; i < 201; ++i) ASSERT_EQ(info.Reserved[i], kSentinel) << "byte " << i;
    EXPECT_EQ(info.AlarmInCount, 6);
    EXPECT_EQ(info.AlarmOutCount, 3);
    EXPECT_EQ(info.StartMode, 0);
    EXPECT_EQ(info.DeviceType, 0x2A);
    EXPECT_EQ(info.ChannelCount, 8);
  }
  EXPECT_TRUE(NoSessionsSoon(dev)) << "the probe logs out";
}

TEST_F(DevmuxExports, FailuresWriteNothing) {
  devemu::Device* dev = HikDevice();
  ASSERT_NE(dev, nullptr);
  const TDevPropInfo untouched = Sentinel();
  struct Case {
    std::uint8_t vendor;
    const char* password;
    std::int32_t result;
  };
  // Ids without an adapter answer 1, a wrong password 2.
  const Case cases[] = {{6, "12345", 1},  {12, "12345", 1}, {17, "12345", 1}, {24, "12345", 1},
                        {32, "12345", 1}, {33, "12345", 1}, {36, "12345", 1}, {37, "12345", 1},
                        {255, "12345", 1}, {0, "wrong", 2},  {5, "wrong", 2}};
  for (const Case& c : cases) {
    TDevPropInfo info = Sentinel();
    EXPECT_EQ(Probe(c.vendor, dev, &info, c.password), c.result) << int(c.vendor);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << int(c.vendor);
  }
  EXPECT_TRUE(NoSessionsSoon(dev));
  // A device that is not there is a failed login too.
  TDevPropInfo info = Sentinel();
  EXPECT_EQ(getProp(0, "127.0.0.1", "admin", "12345", 1, &info), 2);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  // No record to write into: nothing is asked of the device.
  EXPECT_EQ(getProp(0, dev->Host().c_str(), "admin", "12345", dev->Port(), nullptr), 1);
  EXPECT_EQ(getProp(0, nullptr, nullptr, nullptr, dev->Port(), &info), 2);
}

TEST_F(DevmuxExports, StartModeHundredLeavesTheHikLibraryToTheCaller) {
  devemu::Device* dev = HikDevice();
  ASSERT_NE(dev, nullptr);
  while (NET_DVR_Cleanup()) {  // whatever an earlier test left started
  }
  // 100: the caller started the library; the probe neither starts nor stops it.
  TDevPropInfo info = Sentinel(100);
  EXPECT_EQ(Probe(0, dev, &info), 2) << "a library nobody started cannot log in";
  EXPECT_EQ(info.StartMode, 100);
  ASSERT_TRUE(NET_DVR_Init());
  info = Sentinel(100);
  EXPECT_EQ(Probe(5, dev, &info), 0);
  EXPECT_EQ(info.StartMode, 0);
  EXPECT_TRUE(NET_DVR_Cleanup()) << "the library is still started after the probe";
  // Any other value: the probe starts the library and cleans it up after.
  info = Sentinel(0);
  EXPECT_EQ(Probe(0, dev, &info), 0);
  EXPECT_FALSE(NET_DVR_Cleanup()) << "the probe cleaned up after itself";
}

TEST_F(DevmuxExports, SearchRunsForHikIdsOnly) {
  ASSERT_NE(emulated.StartLanDiscovery(), nullptr);
  ASSERT_NE(HikDevice(), nullptr);
  ASSERT_NE(HikDevice(), nullptr);
  std::vector<std::uint8_t> buffer(200 * 16);
  for (std::uint8_t vendor : {0, 5}) {
    std::int32_t count = static_cast<std::int32_t>(buffer.size());
    ASSERT_EQ(searchDevice(vendor, buffer.data(), &count, 300), 0);
    EXPECT_EQ(count, 2) << int(vendor);
  }
  // Too small a buffer: nothing copied.
  std::int32_t count = 199;
  ASSERT_EQ(searchDevice(0, buffer.data(), &count, 300), 0);
  EXPECT_EQ(count, 0);
  // Any other id (15 too, though the probe serves it) does nothing.
  for (std::uint8_t vendor : {1, 15, 37}) {
    count = 1234;
    EXPECT_EQ(searchDevice(vendor, buffer.data(), &count, 300), 1);
    EXPECT_EQ(count, 1234);
  }
  // No count to write: nothing is done.
  EXPECT_EQ(searchDevice(0, buffer.data(), nullptr, 300), 1);
  EXPECT_EQ(searchClose(5), 1) << "5 frees the search object but cleans nothing up";
  EXPECT_EQ(searchClose(0), 0);
  EXPECT_EQ(searchClose(3), 1);
}

TEST_F(DevmuxExports, SetDeviceChecksTheRecordAndNeedsASearch) {
  std::vector<std::uint8_t> record(201, 0);
  // Before any search: nothing to send to, yet the record was good.
  EXPECT_EQ(setDevice(0, "admin", "12345", record.data(), 200), 0);
  EXPECT_EQ(setDevice(0, "admin", "12345", record.data(), 199), 1);
  EXPECT_EQ(setDevice(0, "admin", "12345", record.data(), 201), 1);
  EXPECT_EQ(setDevice(0, "admin", "12345", nullptr, 200), 1);
  ASSERT_NE(emulated.StartLanDiscovery(), nullptr);
  std::int32_t count = 0;
  ASSERT_EQ(searchDevice(0, nullptr, &count, 100), 0);
  EXPECT_EQ(setDevice(0, nullptr, nullptr, record.data(), 200), 0);
  EXPECT_EQ(setDevice(0, "admin", "12345", record.data(), 201), 1);
  EXPECT_EQ(searchClose(0), 0);
  EXPECT_EQ(setDevice(0, "admin", "12345", record.data(), 200), 0);
}

TEST_F(DevmuxExports, AProbeLeavesTheProgramsOwnHikSessionsAlone) {
  // The program started the shared device library, registered its
  // exception window and logged in to a device of its own.
  while (NET_DVR_Cleanup()) {
  }
  devemu::Device* own = HikDevice();
  devemu::Device* probed = HikDevice();
  ASSERT_TRUE(own && probed);
  std::vector<UINT> messages;
  auto window = compat::QueueSink::Create([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    messages.push_back(msg);
    return 0;
  });
  ASSERT_TRUE(NET_DVR_Init());
  ASSERT_TRUE(NET_DVR_SetDVRMessage(2524, window->Handle()));
  NET_DVR_DEVICEINFO_V30 device{};
  const LONG login = NET_DVR_Login_V30(own->Host().c_str(), own->Port(), "admin", "12345", &device);
  ASSERT_GE(login, 0);

  TDevPropInfo info = Sentinel();
  ASSERT_EQ(Probe(0, probed, &info), 0);
  ASSERT_EQ(Probe(0, probed, &info, "wrong"), 2);

  // The program's login still works, and its window still hears of a lost device.
  std::uint8_t config[132] = {};
  DWORD returned = 0;
  EXPECT_TRUE(NET_DVR_GetDVRConfig(login, 100, 0, config, sizeof config, &returned));
  EXPECT_EQ(own->Sessions(), 1);
  own->DropConnections();
  EXPECT_TRUE(window->PumpUntil([&] { return !messages.empty(); }, 5000));
  EXPECT_EQ(messages.empty() ? 0u : messages.front(), 2524u);
  NET_DVR_Logout_V30(login);
  EXPECT_TRUE(NET_DVR_Cleanup());
  EXPECT_FALSE(NET_DVR_Cleanup()) << "the program's clean-up stopped the library";
  window->Close();
}

TEST_F(DevmuxExports, StartModeAndTheProgramsOwnTASessions) {
  // The vendor library the probe binds, as the program binds it too.
  void* ta = dlopen(TANET_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(ta, nullptr);
  auto startup = reinterpret_cast<int (*)(long, long)>(dlsym(ta, "TANet_Startup"));
  auto cleanup = reinterpret_cast<int (*)()>(dlsym(ta, "TANet_Cleanup"));
  auto login = reinterpret_cast<long (*)(const char*, const char*, const char*, std::uint16_t, std::uint8_t*)>(
      dlsym(ta, "TANet_Login"));
  ASSERT_TRUE(startup && cleanup && login);
  while (cleanup()) {
  }
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyTa;
  devemu::Device* own = emulated.Add(cfg);
  devemu::Device* probed = emulated.Add(cfg);
  ASSERT_TRUE(own && probed);
  ASSERT_TRUE(startup(0, 0));
  std::uint8_t record[53] = {};
  ASSERT_GE(login(own->Host().c_str(), "admin", "12345", own->Port(), record), 0);

  TDevPropInfo info = Sentinel(0);
  ASSERT_EQ(Probe(28, probed, &info), 0);
  EXPECT_EQ(own->Sessions(), 1) << "the probe's clean-up ends only its own start";
  info = Sentinel(100);
  ASSERT_EQ(Probe(28, probed, &info), 0);
  // 100 leaves the probe's start in place: two clean-ups stop the library.
  EXPECT_TRUE(cleanup());
  EXPECT_EQ(own->Sessions(), 1);
  EXPECT_TRUE(cleanup());
  EXPECT_FALSE(cleanup()) << "stopped";
  EXPECT_TRUE(NoSessionsSoon(own));
  dlclose(ta);
}

TEST_F(DevmuxExports, ProbesATADevice) {
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyTa;
  cfg.channels = 9;
  cfg.alarmIn = 5;
  cfg.alarmOut = 2;
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  ExpectCountsAndAWrongPasswordRefused(28, dev, false);
  EXPECT_TRUE(NoSessionsSoon(dev));
}

TEST_F(DevmuxExports, ProbesDVRKindDevices) {
  // Every DVR-kind id against a recorder of its family (8 and 9 are LC
  // devices, 11 and 29 JB devices).
  const std::pair<std::uint8_t, std::uint16_t> ids[] = {
      {1, devlink::kFamilyDh},   {2, devlink::kFamilyHb},  {3, devlink::kFamilyLc},  {4, devlink::kFamilyHh},
      {8, devlink::kFamilyLc},   {9, devlink::kFamilyLc},  {13, devlink::kFamilyWwa}, {18, devlink::kFamilyXm},
      {23, devlink::kFamilyGs},  {27, devlink::kFamilyHw}, {34, devlink::kFamilyHy}, {35, devlink::kFamilyCs},
      {11, devlink::kFamilyJb},  {29, devlink::kFamilyJb}};
  for (const auto& [vendor, family] : ids) {
    devemu::DeviceConfig cfg;
    cfg.family = family;
    cfg.channels = 6;
    cfg.alarmIn = 3;
    cfg.alarmOut = 2;
    cfg.deviceType = 0x45;
    devemu::Device* dev = emulated.Add(cfg);
    ASSERT_NE(dev, nullptr);
    ExpectCountsAndAWrongPasswordRefused(vendor, dev, true);
    EXPECT_TRUE(NoSessionsSoon(dev)) << int(vendor);
  }
}

TEST_F(DevmuxExports, AMissingOrIncompleteVendorLibraryIsNotSupported) {
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyTa;
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  const TDevPropInfo untouched = Sentinel();
  {
    BareProgramFolder empty;  // no TANet beside the program
    TDevPropInfo info = Sentinel();
    EXPECT_EQ(Probe(28, dev, &info), 1);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    // A library of that name without the contract's entries binds nothing.
    std::filesystem::copy_file(FAKE_VENDOR_FILE, empty.Path + "libTANet.so");
    EXPECT_EQ(Probe(28, dev, &info), 1);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  }
  // The next probe tries again and finds the real one.
  TDevPropInfo info = Sentinel();
  EXPECT_EQ(Probe(28, dev, &info), 0);
}

TEST_F(DevmuxExports, ProbesAndSearchesHXDevices) {
  ASSERT_NE(emulated.StartLanDiscovery(), nullptr);
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyHx;
  cfg.channels = 5;
  cfg.alarmIn = 2;
  cfg.alarmOut = 1;
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  ASSERT_NE(emulated.Add(cfg), nullptr);
  ASSERT_NE(HikDevice(), nullptr);
  for (std::uint8_t vendor : {10, 15}) ExpectCountsAndAWrongPasswordRefused(vendor, dev, false);
  EXPECT_TRUE(NoSessionsSoon(dev));
  // The HX search finds the HX devices only; 15 has no search.
  std::vector<std::uint8_t> buffer(200 * 16);
  std::int32_t count = static_cast<std::int32_t>(buffer.size());
  ASSERT_EQ(searchDevice(10, buffer.data(), &count, 300), 0);
  EXPECT_EQ(count, 2);
  count = 399;
  ASSERT_EQ(searchDevice(10, buffer.data(), &count, 300), 0);
  EXPECT_EQ(count, 0) << "room for one record of two: nothing copied";
  EXPECT_EQ(searchClose(10), 0);
  count = 1234;
  EXPECT_EQ(searchDevice(15, buffer.data(), &count, 300), 1);
  EXPECT_EQ(count, 1234);
  EXPECT_EQ(searchClose(15), 1);
}

TEST_F(DevmuxExports, ProbesIPCKindDevices) {
  // Every IPC-kind id against a camera of its family (the family number is
  // the vendor id).
  for (std::uint8_t vendor : {7, 14, 16, 19, 20, 21, 22, 25, 26, 30, 31}) {
    devemu::DeviceConfig cfg;
    cfg.family = vendor;
    cfg.channels = 3;
    cfg.alarmIn = 1;
    cfg.alarmOut = 1;
    cfg.deviceType = 0x52;
    devemu::Device* dev = emulated.Add(cfg);
    ASSERT_NE(dev, nullptr);
    ExpectCountsAndAWrongPasswordRefused(vendor, dev, true);
    EXPECT_TRUE(NoSessionsSoon(dev)) << int(vendor);
  }
}

TEST_F(DevmuxExports, StartModeHundredStillCleansUpTheCamerasThatAlwaysDo) {
  // With 100 the probe leaves its start of TMCNet in place, but stops
  // DLKNet, IPNCNet, ABNet and APLNet whatever the caller asked.
  const std::string folder = std::filesystem::path(TANET_FILE).parent_path().string() + "/";
  const std::pair<std::uint8_t, const char*> ids[] = {
      {19, "IPNCNet"}, {20, "DLKNet"}, {21, "TMCNet"}, {26, "ABNet"}, {31, "APLNet"}};
  for (const auto& [vendor, name] : ids) {
    SCOPED_TRACE(name);
    void* library = dlopen((folder + "lib" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto cleanup = reinterpret_cast<int (*)()>(dlsym(library, (std::string(name) + "_Cleanup").c_str()));
    ASSERT_NE(cleanup, nullptr);
    while (cleanup()) {  // whatever an earlier probe left started
    }
    devemu::DeviceConfig cfg;
    cfg.family = vendor;
    devemu::Device* dev = emulated.Add(cfg);
    ASSERT_NE(dev, nullptr);
    TDevPropInfo info = Sentinel(100);
    ASSERT_EQ(Probe(vendor, dev, &info), 0);
    if (vendor == 21) {
      EXPECT_TRUE(cleanup()) << "left started for the caller";
    }
    EXPECT_FALSE(cleanup()) << "stopped";
    dlclose(library);
  }
}

}  // namespace
