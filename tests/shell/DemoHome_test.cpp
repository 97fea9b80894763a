// The demo home scripts/run.sh starts the program on, as the program's own
// loaders read it: each demo device's family, the administrator's desktop
// with the six cameras, and a home made by an older script made again
// while what the program wrote there stays.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compat/paths.h"
#include "core/AlarmClass.h"
#include "core/Device.h"
#include "core/MainServices.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "setup/P2PPages.h"
#include "shell/unWorkDesktop.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

class DemoHome : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::EnsureCoreApp(); }
  // Runs the script on the scratch home; its output.
  std::string Make(const std::vector<std::pair<QString, QString>>& env = {}, int exitCode = 0) {
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HIK_BASE", "HX_BASE", "DEVICE_PORT", "DIRECTORY_PORT", "DISCOVERY_PORT"})
      environment.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : env) environment.insert(name, value);
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(VISTAMON_SOURCE_DIR "/scripts/demo-home.sh"), QString::fromStdString(home.Dir)});
    EXPECT_TRUE(script.waitForFinished(30000));
    const std::string errors = script.readAllStandardError().toStdString();
    EXPECT_EQ(script.exitCode(), exitCode) << errors;
    return script.readAllStandardOutput().toStdString() + errors;
  }
  std::string Read(const std::string& name) {
    std::string bytes;
    compat::ReadFile(home.Path + name, bytes);
    return bytes;
  }
  ScratchFolder home;
};

TEST_F(DemoHome, NamesEachDevicesFamilyAndShowsTheSixCamerasAtOnce) {
  EXPECT_NE(Make().find("creating the demo home"), std::string::npos);
  TDeviceManager devices(home.Path + "DevData.xml");
  ASSERT_TRUE(devices.DeviceFile()->Load());
  TDeviceList list;
  devices.GetDeviceList(list);
  ASSERT_EQ(list.size(), 6u);
  std::multiset<int> families;
  std::set<std::pair<std::string, int>> addresses;
  for (const auto& [layer, d] : list) {
    families.insert(d->DVRType);
    // The device dialog shows the vendor: the one of the device's family.
    EXPECT_EQ(d->Vendor, d->DVRType) << d->Host;
    addresses.insert({d->Host, d->Port});
    EXPECT_EQ(d->Port, d->DVRType == P2PTypeCode ? 0 : 8000) << d->Host;
  }
  EXPECT_EQ(families, (std::multiset<int>{HikTypeCode, HikTypeCode, HXTypeCode, HXTypeCode, P2PTypeCode, P2PTypeCode}));

  // The administrator's desktop: every device's first camera, one window each.
  TWorkDesktop desktop(nullptr, nullptr);
  desktop.Name = "admin";
  desktop.Load(false);
  EXPECT_EQ(desktop.SplitCount, 6);
  ASSERT_EQ(desktop.Count(), 6);
  std::set<std::pair<std::string, int>> shown;
  for (int i = 0; i < desktop.Count(); ++i) {
    const TWorkData e = *desktop.GetItem(i);
    EXPECT_EQ(e.WindowIndex, i);
    EXPECT_EQ(e.Channel, 0);
    shown.insert({e.Host, e.Port});
  }
  EXPECT_EQ(shown, addresses);
  EXPECT_NE(Read("vistamon.xml").find("AutoLogin=\"1\""), std::string::npos);
  // A recorder or P2P camera a search finds is first given the demo
  // devices' password on every route (the On line search, the LAN search of
  // the tree's "Add Camera"), so that it logs in.
  // (The program's settings file is vistamon.xml; this test reads it as its own.)
  ASSERT_TRUE(compat::AtomicWriteFile(SettingsFilePath(), Read("vistamon.xml")));
  for (const auto& [layer, d] : list) {
    SCOPED_TRACE(d->Host);
    for (const char* route : {kSearchHikPasswordParam, kSearchP2PPasswordParam, kP2PCameraPasswordParam})
      EXPECT_EQ(ReadParamStr(route, "<none>"), d->Password) << route;
  }

  // Alarm input 0 of each recorder and HX camera shows its text, plays the
  // demo's sound and records the device's first camera.
  TAlarmTaskMgr rules(nullptr);
  rules.LoadFromFile();
  std::set<std::string> alarmed;
  for (const auto& [layer, d] : list) {
    if (d->DVRType == P2PTypeCode) continue;
    ASSERT_EQ(rules.HostRuleCount(d->Host), 1) << d->Host;
    alarmed.insert(d->Host);
  }
  std::vector<std::pair<std::string, TAlarmTask*>> hosts;
  ASSERT_EQ(rules.ListHosts(hosts), 4);
  for (const auto& [host, task] : hosts) {
    EXPECT_EQ(alarmed.count(host), 1u) << host;
    EXPECT_EQ(task->AlarmChannel, 0);
    const TAlarmDef* rule = task->GetDef(0);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->In.Type, AlarmKindExternal);
    EXPECT_TRUE(rule->Out.ShowWord);
    EXPECT_EQ(rule->Out.RecordCam, 1);
    EXPECT_EQ(rule->Out.PlayWav, 1);
  }
  EXPECT_EQ(Read("alarmwave/1.wav").substr(0, 4), "RIFF");
}

TEST_F(DemoHome, AHomeOfAnOlderScriptIsMadeAgainAndAHomeOfThisOneIsLeftAsItIs) {
  // An older script's home: the device file without families, no desktop;
  // the program has kept a log there.
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "DevData.xml", "<Root/>"));
  fs::create_directories(home.Path + "logdata");
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "logdata/MSLog.db", "log"));
  EXPECT_NE(Make().find("older run.sh"), std::string::npos);
  EXPECT_NE(Read("DevData.xml").find("DVRType=\"10\""), std::string::npos);
  EXPECT_NE(Read("data/Desktop.xml").find("Iadmin"), std::string::npos);
  EXPECT_EQ(Read("logdata/MSLog.db"), "log");

  // The operator's own desktop, saved by the program, stays.
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "data/Desktop.xml", "<Root><Iadmin SPLITTER=\"1\"/></Root>"));
  EXPECT_EQ(Make(), "");
  EXPECT_EQ(Read("data/Desktop.xml"), "<Root><Iadmin SPLITTER=\"1\"/></Root>");
}

// Two people run the demo on one machine: each sets the devices' addresses
// and port, and the home names them; a home made for other addresses is
// made again, and an address off loopback or a port out of range is refused.
TEST_F(DemoHome, TheDevicesAddressesAndPortComeFromTheEnvironment) {
  const std::vector<std::pair<QString, QString>> env = {
      {"HIK_BASE", "127.0.3.254"}, {"HX_BASE", "127.0.4.20"}, {"DEVICE_PORT", "18000"}};
  EXPECT_NE(Make(env).find("creating the demo home"), std::string::npos);
  TDeviceManager devices(home.Path + "DevData.xml");
  ASSERT_TRUE(devices.DeviceFile()->Load());
  std::set<std::pair<std::string, int>> addresses;
  TDeviceList list;
  devices.GetDeviceList(list);
  for (const auto& [layer, d] : list)
    if (d->DVRType != P2PTypeCode) addresses.insert({d->Host, d->Port});
  EXPECT_EQ(addresses, (std::set<std::pair<std::string, int>>{
                           {"127.0.3.254", 18000}, {"127.0.3.255", 18000}, {"127.0.4.20", 18000}, {"127.0.4.21", 18000}}));
  TWorkDesktop desktop(nullptr, nullptr);
  desktop.Name = "admin";
  desktop.Load(false);
  ASSERT_EQ(desktop.Count(), 6);
  EXPECT_EQ(desktop.GetItem(0)->Host, "127.0.3.254");
  EXPECT_EQ(desktop.GetItem(0)->Port, 18000);
  TAlarmTaskMgr rules(nullptr);
  rules.LoadFromFile();
  EXPECT_EQ(rules.HostRuleCount("127.0.4.21"), 1);

  EXPECT_EQ(Make(env), "") << "the same addresses keep the home";
  EXPECT_NE(Make().find("other device addresses"), std::string::npos);
  EXPECT_NE(Read("DevData.xml").find("Host=\"127.0.0.2\" User=\"admin\" Pwd=\"12345\" Port=\"8000\""), std::string::npos);

  struct Case {
    const char* name;
    const char* value;
  } const refused[] = {{"HIK_BASE", "10.0.0.2"}, {"HX_BASE", "127.255.255.254"}, {"HX_BASE", "127.0.0"},
                       {"DEVICE_PORT", "0"}, {"DIRECTORY_PORT", "65536"}, {"DISCOVERY_PORT", "x"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string before = Read("DevData.xml");
    EXPECT_NE(Make({{c.name, c.value}}, 2).find(std::string(c.name) + "=" + c.value), std::string::npos);
    EXPECT_EQ(Read("DevData.xml"), before) << "nothing is made";
  }
}

}  // namespace
