// The data files an operator cannot type again (devices, alarm rules, camera
// groups, record plans), each damaged every way a file on disk can be: the
// load takes it down to be told, the next save keeps it aside whole before
// it writes the new file, and a file that is simply not there yet is no
// damage at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compat/damagedfile.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/AlarmClass.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/RecordCore_c.h"
#include "core/unCameraGroupClass.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// One data file: where it lies, and a load and a save through its owner.
struct DataFile {
  const char* name;
  std::string (*path)();
  std::function<void()> load;
  std::function<bool()> save;  // writes one record
};

// One way of damage: what is put in the file's place, and what the operator
// is told of it.
struct Damage {
  const char* what;
  std::function<void(const std::string& path)> make;
  const char* told;
};

std::string Bytes(const std::string& path) {
  std::string bytes;
  compat::ReadFile(path, bytes);
  return bytes;
}

const std::string kRandom("\x9f\x03\xe1\x00\x7f<\xfe\x11\x88\x42", 10);

class DamagedDataFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }
  void SetUp() override {
    compat::ForceDirectories(home.Path + "data");
    compat::TakeDamagedFiles();
  }

  std::vector<DataFile> Files() {
    return {
        {"DevData.xml", [] { return compat::AppPath() + "DevData.xml"; }, [this] { devices.DeviceFile()->Load(); },
         [this] {
           devices.GetLayer(0)->AddDevice()->DeviceName = "gate";
           return devices.DeviceFile()->Save();
         }},
        {"AlarmDef.xml", [] { return compat::AppPath() + "data/AlarmDef.xml"; }, [this] { rules.LoadFromFile(); },
         [this] {
           TAlarmTask* task = rules.AddTask();
           task->Host = "127.0.0.2";
           task->AddDef()->Out.ShowWord = 1;
           return rules.SaveToFile() == 1;
         }},
        {"CameraGroup.xml", [] { return TCameraGroupMgr::FilePath(); }, [this] { groups.Load(-1); },
         [this] {
           groups.AddGroup()->Name = "lobby";
           return groups.Save();
         }},
        {"RecordTask.xml", [] { return compat::AppPath() + "data/RecordTask.xml"; }, [this] { plans.LoadFromFile(); },
         [this] {
           plans.AddTask()->Host = "127.0.0.2";
           return plans.SaveToFile();
         }},
    };
  }

  ScratchFolder home;
  TDeviceManager devices{compat::AppPath() + "DevData.xml"};
  TDVRMgr dvrs;
  TAlarmTaskMgr rules{&dvrs};
  TCameraGroupMgr groups;
  TRecordTaskMgr plans;
};

const Damage kDamages[] = {
    {"random bytes", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, kRandom)); }, "offset"},
    {"an empty file", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, "")); }, "the file is empty"},
    {"text that is not XML", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, "devices: 3\n")); },
     "No document element found"},
    {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); },
     "a folder stands in its place"},
};

TEST_F(DamagedDataFiles, EachIsToldAndKeptAsideWholeBeforeTheSaveWritesOverIt) {
  for (const DataFile& file : Files()) {
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(file.name) + ", " + damage.what);
      const std::string path = file.path();
      const std::string folder = compat::ExtractFilePath(path);
      fs::remove_all(path);
      damage.make(path);
      const bool wasFolder = fs::is_directory(path);
      const std::string before = wasFolder ? std::string() : Bytes(path);

      file.load();
      const std::vector<compat::TDamagedFile> told = compat::TakeDamagedFiles();
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].Path, path);
      EXPECT_NE(told[0].Reason.find(damage.told), std::string::npos) << told[0].Reason;
      EXPECT_TRUE(wasFolder ? fs::is_directory(path + "/inside") : Bytes(path) == before) << "the load changes nothing";

      ASSERT_TRUE(file.save());
      std::vector<fs::path> aside;
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".bad" && e.path().filename().string().rfind(file.name, 0) == 0)
          aside.push_back(e.path());
      ASSERT_EQ(aside.size(), 1u);
      if (wasFolder) EXPECT_TRUE(fs::is_directory(aside[0] / "inside")) << "the folder goes aside with what it holds";
      else EXPECT_EQ(Bytes(aside[0].string()), before);
      pugi::xml_document doc;
      EXPECT_TRUE(compat::LoadXmlFile(doc, path).ok) << "the new file is in its place";
      for (const fs::path& p : aside) fs::remove_all(p);
      compat::TakeDamagedFiles();
    }
  }
}

// A first start: no file yet is no damage, told nothing; the save makes it
// and keeps nothing aside.
TEST_F(DamagedDataFiles, AMissingFileIsAFirstStart) {
  for (const DataFile& file : Files()) {
    SCOPED_TRACE(file.name);
    const std::string path = file.path();
    fs::remove_all(path);
    file.load();
    EXPECT_TRUE(compat::TakeDamagedFiles().empty());
    ASSERT_TRUE(file.save());
    for (const auto& e : fs::directory_iterator(compat::ExtractFilePath(path)))
      EXPECT_NE(e.path().extension(), ".bad") << e.path();
    EXPECT_TRUE(compat::FileExists(path));
  }
}

}  // namespace
