#include "core/Device.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DESCrypt.h"
#include "tests/support/HostileXml.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class DeviceTree : public ::testing::Test {
 protected:
  void WriteFile(const std::string& text) { ASSERT_TRUE(compat::AtomicWriteFile(file_, text)); }

  ScratchFolder home_;
  const std::string& dir_ = home_.Dir;
  std::string file_ = dir_ + "/DevData.xml";
};

std::vector<std::string> AttrNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (auto a : node.attributes()) names.push_back(a.name());
  return names;
}

TNetDVR* AddDevice(TLayer* layer, const std::string& name, int base, int channels) {
  TNetDVR* d = layer->AddDevice();
  d->DeviceName = name;
  d->CameraBase = static_cast<std::uint16_t>(base);
  d->ChannelCount = channels;
  return d;
}

TEST_F(DeviceTree, SavesGbkFileAndReadsItBack) {
  TDeviceManager out(file_);
  TLayer* layer = out.AddLayer(true);
  layer->Name = "中心区域";
  TLayer* sub = out.AddLayer(false);
  sub->Name = "二楼";
  sub->PGUID = layer->ID;
  TNetDVR* d = AddDevice(sub, "大门摄像机", 1, 3);
  d->Host = "127.0.0.2";
  d->Port = 8000;
  d->User = "admin";
  d->Password = "secret";
  d->CameraNames = {"入口"};
  d->Vendor = 10;
  d->LEVEL = 10;
  d->WebPort = 80;
  d->Quality = 2;
  d->UseAlias = true;
  ASSERT_TRUE(out.DeviceFile()->Save());

  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(file_, bytes));
  EXPECT_NE(bytes.find("encoding=\"gb2312\""), std::string::npos);
  EXPECT_NE(bytes.find(compat::Utf8ToGb18030("大门摄像机")), std::string::npos);
  EXPECT_EQ(bytes.find("大门摄像机"), std::string::npos) << "names must be GBK on disk";
  EXPECT_EQ(bytes.find("secret"), std::string::npos);

  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, file_).ok);
  auto root = doc.document_element();
  EXPECT_STREQ(root.name(), "Root");
  EXPECT_EQ(AttrNames(root), (std::vector<std::string>{"Name", "Ver"}));
  auto layerNode = root.first_child();
  EXPECT_EQ(std::string(layerNode.name()), "_" + layer->ID);
  EXPECT_EQ(layer->ID.size(), 32u);
  EXPECT_EQ(AttrNames(layerNode), (std::vector<std::string>{"Name", "DeviceCount", "Master", "PGUID", "DOT", "DT"}));
  auto deviceNode = layerNode.next_sibling().first_child();
  EXPECT_EQ(std::string(deviceNode.name()), "_" + d->ID);
  EXPECT_EQ(AttrNames(deviceNode),
            (std::vector<std::string>{"Name", "DOT", "DT", "Host", "User", "Pwd", "Port", "CameraBase", "Vendor",
                                      "DVRType", "LEVEL", "AlarmIn", "AlarmOut", "ChannelCount", "UseAlias",
                                      "WebPort", "Quality"}));
  EXPECT_EQ(std::string(deviceNode.attribute("Pwd").value()), DesEncryptHex("secret", "QVK"));
  auto names = deviceNode.child("CAMERA");
  auto aliases = deviceNode.child("CAMAME");
  EXPECT_STREQ(names.attribute("C1").value(), "入口");
  EXPECT_STREQ(names.attribute("C3").value(), "Camera 03");
  EXPECT_STREQ(aliases.attribute("C1").value(), "Camera 01");

  TDeviceManager in(file_);
  ASSERT_TRUE(in.DeviceFile()->Load());
  ASSERT_EQ(in.LayerCount(), 2);
  EXPECT_EQ(in.GetLayer(0)->Name, "中心区域");
  EXPECT_EQ(in.MasterLayer, in.GetLayer(0));
  EXPECT_EQ(in.GetLayer(1)->PGUID, layer->ID);
  const TNetDVR* r = in.GetLayer(1)->GetDevice(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ID, d->ID);
  EXPECT_EQ(r->DeviceName, "大门摄像机");
  EXPECT_EQ(r->Password, "secret");
  EXPECT_EQ(r->Host, "127.0.0.2");
  EXPECT_EQ(r->Vendor, 10);
  EXPECT_EQ(r->Quality, 2);
  EXPECT_TRUE(r->UseAlias);
  EXPECT_EQ(r->CameraNames, (std::vector<std::string>{"入口", "Camera 02", "Camera 03"}));
  EXPECT_EQ(in.FindDevice("127.0.0.2", 0), r);

  // The export for other programs lists the device with its channel names.
  pugi::xml_document info;
  ASSERT_TRUE(compat::LoadXmlFile(info, dir_ + "/Data/DevInfo.xml").ok);
  auto dev1 = info.document_element().child("DEV1");
  EXPECT_STREQ(dev1.attribute("NAME").value(), "大门摄像机");
  EXPECT_STREQ(dev1.attribute("CHANNELCOUNT").value(), "3");
  EXPECT_STREQ(dev1.child("I2").attribute("Value").value(), "Camera 02");
}

TEST_F(DeviceTree, ReadsDeviceCountElementsAndEveryPasswordForm) {
  const std::string hex = DesEncryptHex("hunter22", "QVK");
  WriteFile(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Root Name=\"Plant\" Ver=\"1\">\n"
      " <_AAAA NAME=\"Hall\" DeviceCount=\"2\" Master=\"1\">\n"
      "  <_D1 Name=\"one\" Pwd=\"abcde\" ChannelCount=\"2\"/>\n"
      "  <_D2 Name=\"two\" Pwd=\"" + hex + "\"/>\n"
      "  <_D3 Name=\"three\"/>\n"
      " </_AAAA>\n"
      " <_BBBB DeviceCount=\"1\">\n"
      "  <_D4 Pwd=\"not-a-hex-password!\"/>\n"
      " </_BBBB>\n"
      "</Root>\n");
  TDeviceManager m(file_);
  ASSERT_TRUE(m.DeviceFile()->Load());
  EXPECT_EQ(m.SystemName, "Plant");
  ASSERT_EQ(m.LayerCount(), 2);
  TLayer* hall = m.GetLayer(0);
  EXPECT_EQ(hall->ID, "AAAA");
  EXPECT_EQ(hall->Name, "Hall");
  EXPECT_EQ(hall->Count(), 2);
  TNetDVR* d4 = m.GetLayer(1)->GetDevice(0);
  EXPECT_EQ(d4->DeviceName, "未知");
  // Defaults of missing attributes.
  EXPECT_EQ(d4->Port, 8000);
  EXPECT_EQ(d4->LEVEL, 10);
  EXPECT_EQ(d4->WebPort, 80);
  EXPECT_EQ(d4->Quality, 1);

  struct Case {
    TNetDVR* device;
    const char* password;
  } cases[] = {{hall->GetDevice(0), "abcde"}, {hall->GetDevice(1), "hunter22"}, {d4, "not-a-hex-password!"}};
  for (const auto& c : cases) EXPECT_EQ(c.device->Password, c.password) << c.device->DeviceName;

  // Rewritten, every password is enciphered and reads back the same.
  ASSERT_TRUE(m.DeviceFile()->Save());
  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, file_).ok);
  EXPECT_STREQ(doc.document_element().child("_AAAA").child("_D1").attribute("Pwd").value(),
               DesEncryptHex("abcde", "QVK").c_str());
  TDeviceManager again(file_);
  ASSERT_TRUE(again.DeviceFile()->Load());
  EXPECT_EQ(again.GetLayer(0)->GetDevice(0)->Password, "abcde");
  EXPECT_EQ(again.GetLayer(0)->GetDevice(1)->Password, "hunter22");
  EXPECT_EQ(again.GetLayer(1)->GetDevice(0)->Password, "not-a-hex-password!");

  // A password with characters GBK lacks survives too.
  const std::string polish = "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87" "12";  // zażółć12
  again.GetLayer(0)->GetDevice(0)->Password = polish;
  ASSERT_TRUE(again.DeviceFile()->Save());
  TDeviceManager third(file_);
  ASSERT_TRUE(third.DeviceFile()->Load());
  EXPECT_EQ(third.GetLayer(0)->GetDevice(0)->Password, polish);
}

TEST_F(DeviceTree, MissingOrDamagedFileLeavesTheCentreLayer) {
  TDeviceManager m(file_);
  m.CenterLayerName = "Centre";
  compat::TakeRefusedXmlFiles();
  EXPECT_TRUE(m.DeviceFile()->Load());
  ASSERT_EQ(m.LayerCount(), 1);
  EXPECT_EQ(m.GetLayer(0)->Name, "Centre");
  EXPECT_TRUE(m.GetLayer(0)->Master);
  EXPECT_TRUE(compat::TakeRefusedXmlFiles().empty()) << "a missing file is a first start, told nothing";

  const std::string damaged = "<Root><_AAAA DeviceCount=\"2\"><_D1 Name=\"x\"/><_D2 Na";
  WriteFile(damaged);
  EXPECT_FALSE(m.DeviceFile()->Load());
  ASSERT_GE(m.LayerCount(), 1);
  EXPECT_EQ(m.FindDeviceByName("x", nullptr)->DeviceName, "x") << "what was read before the fault stays";
  // The start tells the operator of it, as of a file refused for its size.
  const auto told = compat::TakeRefusedXmlFiles();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].Path, file_);
  // The damaged file goes aside before the tree is written over it.
  ASSERT_TRUE(m.DeviceFile()->Save());
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().starts_with("DevData.xml.")) {
      std::string bytes;
      compat::ReadFile(e.path().string(), bytes);
      kept.push_back(bytes);
    }
  EXPECT_EQ(kept, (std::vector<std::string>{damaged}));
}

// A device file larger than the bound (a million devices, or garbage) is
// refused before it is read, one of more elements than the bound before it
// is parsed, and one nested deeper than any device file before a walk of it: none of its devices is taken, though each file holds
// a sound one first. The file stays as it is until the tree is saved; then it
// is kept aside whole, and the operator is told of it.
TEST_F(DeviceTree, AFileTooLargeOrTooDeepIsRefusedUnreadAndKeptAsideAtTheNextSave) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<Root Name=\"Plant\">"
      "<_AAAA NAME=\"Hall\" DeviceCount=\"1\" Master=\"1\"><_D1 Name=\"gate\" Host=\"127.0.0.2\"/></_AAAA>";
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"larger than the bound", testsupport::PaddedXml(head, "</Root>\n", compat::XmlFileBound(file_).bytes + 1),
       "8388609 bytes (9 MB), more than 8 MB"},
      {"1,000 levels", testsupport::NestedXml(head, 1000, "</Root>\n"), "nested more than 16 levels deep"},
      {"100,000 levels: more elements than the bound", testsupport::NestedXml(head, 100000, "</Root>\n"),
       "more than 8192 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    WriteFile(c.bytes);
    compat::TakeRefusedXmlFiles();
    TDeviceManager m(file_);
    m.CenterLayerName = "Centre";
    EXPECT_FALSE(m.DeviceFile()->Load());
    EXPECT_TRUE(m.DeviceFile()->Damaged);
    EXPECT_EQ(m.FindDevice("127.0.0.2", 8000), nullptr) << "a device of the refused file was taken";
    ASSERT_EQ(m.LayerCount(), 1);
    EXPECT_EQ(m.GetLayer(0)->Name, "Centre");
    const auto refused = compat::TakeRefusedXmlFiles();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Path, file_);
    EXPECT_EQ(refused[0].Reason, c.reason);
    EXPECT_EQ(compat::FileSize(file_), static_cast<std::int64_t>(c.bytes.size())) << "the file was changed";

    ASSERT_TRUE(m.DeviceFile()->Save());
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("DevData.xml.")) aside.push_back(e.path().string());
    ASSERT_EQ(aside.size(), 1u);
    std::string kept;
    ASSERT_TRUE(compat::ReadFile(aside[0], kept));
    EXPECT_TRUE(kept == c.bytes) << "the file kept aside is not the one refused";
    TDeviceManager again(file_);
    EXPECT_TRUE(again.DeviceFile()->Load()) << "the saved tree reads whole";
  }
}

// The type picks the adapter a device is logged in with. A camera the LAN
// search added kept its family as its vendor only, with the Hik type (0):
// it is read as of its vendor's family, and written so. A type that is not
// Hik's stays as it is, whatever the vendor.
TEST_F(DeviceTree, ADeviceOfTheHikTypeIsReadAsOfItsVendorsFamily) {
  struct Case {
    const char* attrs;
    int vendor, type;  // as read
  } const cases[] = {
      {"Vendor=\"32\" DVRType=\"0\"", 32, 32}, {"Vendor=\"32\"", 32, 32},
      {"Vendor=\"10\" DVRType=\"0\"", 10, 10}, {"Vendor=\"0\" DVRType=\"32\"", 0, 32},
      {"Vendor=\"0\" DVRType=\"10\"", 0, 10},  {"Vendor=\"0\" DVRType=\"0\"", 0, 0},
      {"", 0, 0},                                  {"Vendor=\"32\" DVRType=\"32\"", 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    WriteFile(std::string("<Root Name=\"Plant\">\n <_AAAA NAME=\"Hall\" DeviceCount=\"1\" Master=\"1\">\n") +
              "  <_D1 Name=\"Gate\" Host=\"VSTM0000000000000001\" Port=\"0\" ChannelCount=\"1\" " + c.attrs +
              "/>\n </_AAAA>\n</Root>\n");
    TDeviceManager m(file_);
    ASSERT_TRUE(m.DeviceFile()->Load());
    TNetDVR* d = m.FindDevice("VSTM0000000000000001", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Vendor, c.vendor);
    EXPECT_EQ(d->DVRType, c.type);
    ASSERT_TRUE(m.DeviceFile()->Save());
    TDeviceManager again(file_);
    ASSERT_TRUE(again.DeviceFile()->Load());
    ASSERT_NE(again.FindDevice("VSTM0000000000000001", 0), nullptr);
    EXPECT_EQ(again.FindDevice("VSTM0000000000000001", 0)->DVRType, c.type);
  }
}

// Only a number outside its range leaves a record out (traced, listed, and
// the file kept aside before it is written over); a value that is no
// number takes the attribute's default, as every attribute of the file does.
TEST_F(DeviceTree, ARecordWithANumberOutsideItsRangeIsLeftOutAndANonNumberTakesTheDefault) {
  struct Case {
    const char* attr;
    const char* value;
    int loaded;  // the value the device has, or kSkipped
  };
  constexpr int kSkipped = -1000;
  const Case cases[] = {
      {"ChannelCount", "2147483647", kSkipped}, {"ChannelCount", "256", kSkipped}, {"ChannelCount", "-1", kSkipped},
      {"AlarmIn", "300", kSkipped},             {"AlarmOut", "-5", kSkipped},      {"Port", "65536", kSkipped},
      {"WebPort", "99999999999", kSkipped},     {"CameraBase", "70000", kSkipped}, {"LEVEL", "256", kSkipped},
      {"Vendor", "1000", kSkipped},             {"DVRType", "-1", kSkipped},       {"Port", "8000x", 8000},
      {"Port", "0x1F40", 8000},                 {"WebPort", "eighty", 80},         {"LEVEL", "1e2", 10},
      {"ChannelCount", "-", 0},                 {"CameraBase", "+", 0},            {"Port", " +8001 ", 8001},
      {"AlarmIn", "255", 255},
  };
  auto numberOf = [](const TNetDVR& d, const std::string& attr) {
    if (attr == "ChannelCount") return d.ChannelCount;
    if (attr == "AlarmIn") return int(d.AlarmIn);
    if (attr == "AlarmOut") return int(d.AlarmOut);
    if (attr == "Port") return int(d.Port);
    if (attr == "WebPort") return int(d.WebPort);
    if (attr == "CameraBase") return int(d.CameraBase);
    if (attr == "LEVEL") return int(d.LEVEL);
    if (attr == "Vendor") return int(d.Vendor);
    return int(d.DVRType);
  };
  std::vector<std::string> trace;
  struct Hook {
    explicit Hook(std::vector<std::string>& lines) {
      compat::SetDebugHook([&lines](const std::string& line) { lines.push_back(line); });
    }
    ~Hook() { compat::SetDebugHook(nullptr); }
  } hook(trace);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
    const bool skipped = c.loaded == kSkipped;
    trace.clear();
    const std::string file =
        "<Root Name=\"Plant\">\n"
        " <_AAAA NAME=\"Hall\" DeviceCount=\"3\" Master=\"1\">\n"
        "  <_D1 Name=\"before\" ChannelCount=\"255\" AlarmIn=\"255\" Port=\"65535\"/>\n"
        "  <_D2 Name=\"odd\" " + std::string(c.attr) + "=\"" + c.value + "\"/>\n"
        "  <_D3 Name=\"after\" ChannelCount=\"0\" Port=\"0\" WebPort=\"\"/>\n"
        " </_AAAA>\n"
        "</Root>\n";
    WriteFile(file);
    TDeviceManager m(file_);
    EXPECT_TRUE(m.DeviceFile()->Load());
    ASSERT_EQ(m.LayerCount(), 1);
    TLayer* hall = m.GetLayer(0);
    ASSERT_EQ(hall->Count(), skipped ? 2 : 3);
    EXPECT_EQ(hall->GetDevice(0)->DeviceName, "before");
    EXPECT_EQ(hall->GetDevice(0)->ChannelCount, 255);
    EXPECT_EQ(hall->GetDevice(hall->Count() - 1)->DeviceName, "after");
    EXPECT_EQ(hall->GetDevice(hall->Count() - 1)->WebPort, 80) << "an empty value takes the default";
    if (skipped) {
      const std::string fault = std::string(c.attr) + "=\"" + c.value + "\"";
      ASSERT_EQ(trace.size(), 1u);
      EXPECT_NE(trace[0].find(file_), std::string::npos) << trace[0];
      EXPECT_NE(trace[0].find("odd"), std::string::npos) << trace[0];
      EXPECT_NE(trace[0].find(fault), std::string::npos) << trace[0];
      ASSERT_EQ(m.DeviceFile()->Skipped.size(), 1u);
      EXPECT_EQ(m.DeviceFile()->Skipped[0].Name, "odd");
      EXPECT_NE(m.DeviceFile()->Skipped[0].Fault.find(fault), std::string::npos);
    } else {
      EXPECT_EQ(hall->GetDevice(1)->DeviceName, "odd");
      EXPECT_EQ(numberOf(*hall->GetDevice(1), c.attr), c.loaded);
      EXPECT_TRUE(trace.empty()) << trace[0];
      EXPECT_TRUE(m.DeviceFile()->Skipped.empty());
    }

    // A record left out is kept in the copy of the file set aside before the
    // tree is written over it; a file that lost nothing is not copied.
    ASSERT_TRUE(m.DeviceFile()->Save());
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("DevData.xml.")) {
        std::string bytes;
        compat::ReadFile(e.path().string(), bytes);
        EXPECT_EQ(bytes, file);
        fs::remove(e.path());
        ++aside;
      }
    EXPECT_EQ(aside, skipped ? 1 : 0);
  }
}

// Only areas stand under the root and only devices in an area: a record of
// the other kind there is left out (traced, listed, the file kept aside when
// next written over), never taken for a record of its place, and every node
// of the tree built from what was read shows what it says it shows.
TEST_F(DeviceTree, ARecordOfTheWrongKindForItsPlaceIsLeftOutAndNeverTakenForAnother) {
  const std::string device =
      "<_00000000000000000000000000000001 NAME=\"Hik 1\" DOT=\"3\" Host=\"127.0.0.2\" User=\"admin\" "
      "Pwd=\"12345\" Port=\"8000\" CameraBase=\"1\" Vendor=\"0\" DVRType=\"0\" ChannelCount=\"4\" AlarmIn=\"4\" "
      "AlarmOut=\"1\"/>";
  const struct {
    const char* what;
    std::string file;
    int layers;   // the areas read
    int devices;  // the devices read
    const char* fault;
  } cases[] = {
      {"a device directly under the root, alone", "<Root NAME=\"Demo\" Ver=\"1\">" + device + "</Root>", 1, 0,
       "a device directly under the root"},
      {"a device directly under the root, beside an area",
       "<Root NAME=\"Demo\"><_A NAME=\"Hall\" DOT=\"1\" DeviceCount=\"1\"><_D NAME=\"cam\" DOT=\"3\"/></_A>" +
           device + "</Root>",
       1, 1, "a device directly under the root"},
      {"an area among the devices of an area",
       "<Root NAME=\"Demo\"><_A NAME=\"Hall\" DOT=\"1\" DeviceCount=\"2\"><_B NAME=\"Hik 1\" DOT=\"1\" "
       "DeviceCount=\"0\"/><_D NAME=\"cam\" DOT=\"3\"/></_A></Root>",
       1, 1, "an area inside the area \"Hall\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.file);
    TDeviceManager m(file_);
    EXPECT_TRUE(m.DeviceFile()->Load());
    EXPECT_TRUE(m.DeviceFile()->Damaged);
    ASSERT_EQ(m.DeviceFile()->Skipped.size(), 1u);
    EXPECT_EQ(m.DeviceFile()->Skipped[0].Name, "Hik 1");
    EXPECT_NE(m.DeviceFile()->Skipped[0].Fault.find(c.fault), std::string::npos) << m.DeviceFile()->Skipped[0].Fault;
    EXPECT_EQ(m.LayerCount(), c.layers);
    TDeviceList devices;
    m.GetDeviceList(devices);
    EXPECT_EQ(static_cast<int>(devices.size()), c.devices);
    EXPECT_EQ(m.FindDevice("127.0.0.2", 0), nullptr);
    for (const auto& layer : m.Layers) EXPECT_EQ(layer->DOT, DOT_LAYER) << layer->Name;

    testsupport::WidgetApp();
    QTreeWidget tree;
    ASSERT_TRUE(m.BuildTree(&tree, true));
    for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it) {
      const TDeviceObject* object = TreeNodeObject(*it);
      TNetDVR* shown = TreeNodeDevice(*it);
      if (TreeNodeImage(*it) == TREE_IMAGE_DEVICE) {
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->DeviceName, "cam");
      } else {
        EXPECT_EQ(shown, nullptr) << (*it)->text(0).toStdString();
      }
      if (TreeNodeImage(*it) == TREE_IMAGE_LAYER) EXPECT_NE(dynamic_cast<const TLayer*>(object), nullptr);
    }

    // Written back, the tree holds only what was read; the file as it was
    // is kept aside.
    ASSERT_TRUE(m.DeviceFile()->Save());
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("DevData.xml.")) {
        fs::remove(e.path());
        ++aside;
      }
    EXPECT_EQ(aside, 1);
    TDeviceManager again(file_);
    EXPECT_TRUE(again.DeviceFile()->Load());
    EXPECT_FALSE(again.DeviceFile()->Damaged);
    EXPECT_EQ(again.LayerCount(), c.layers);
  }
}

TEST_F(DeviceTree, SaveReportsAFailedWrite) {
  fs::create_directories(file_);  // a folder where the file should go cannot be replaced
  TDeviceManager m(file_);
  m.AddLayer(true)->Name = "A";
  EXPECT_FALSE(m.DeviceFile()->Save());
  EXPECT_TRUE(fs::is_directory(file_));
}

// A full disk while the tree is saved over a file that loaded with a record
// left out: the file stays where it is, whole, and the next start reads it
// as before. The disk is made full for this process by a bound on the size
// of the files it writes: room for the small copy kept aside, none for the
// larger tree.
TEST_F(DeviceTree, AFailedSaveAfterARecordWasLeftOutKeepsTheFileInPlace) {
  const std::string file =
      "<Root Name=\"Plant\">\n"
      " <_AAAA NAME=\"Hall\" DeviceCount=\"2\" Master=\"1\">\n"
      "  <_D1 Name=\"gate\" Host=\"127.0.0.2\" ChannelCount=\"32\"><CAMERA C1=\"Gate\"/></_D1>\n"
      "  <_D2 Name=\"odd\" Port=\"65536\"/>\n"
      " </_AAAA>\n"
      "</Root>\n";
  WriteFile(file);
  auto names = [this] {
    TDeviceManager m(file_);
    m.DeviceFile()->Load();
    TDeviceList list;
    m.GetDeviceList(list);
    std::vector<std::string> found;
    for (const auto& [name, device] : list) found.push_back(name + "/" + std::to_string(device->ChannelCount));
    return found;
  };
  const std::vector<std::string> before = names();
  ASSERT_EQ(before, (std::vector<std::string>{"gate/32"}));

  TDeviceManager m(file_);
  m.DeviceFile()->Load();
  {
    struct FullDisk {
      FullDisk() {
        getrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, SIG_IGN);  // a write beyond the bound fails instead
        const rlimit bound{1024, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &bound);
      }
      ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, SIG_DFL);
      }
      rlimit previous{};
    } full;
    EXPECT_FALSE(m.DeviceFile()->Save());
  }
  std::string kept;
  ASSERT_TRUE(compat::ReadFile(file_, kept)) << "the device file is gone";
  EXPECT_EQ(kept, file);
  EXPECT_EQ(names(), before);

  // With room again the tree is saved, and the file as it was is kept
  // aside once.
  ASSERT_TRUE(m.DeviceFile()->Save());
  EXPECT_EQ(names(), before);
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().starts_with("DevData.xml.")) {
      std::string bytes;
      compat::ReadFile(e.path().string(), bytes);
      aside.push_back(bytes);
    }
  EXPECT_EQ(aside, (std::vector<std::string>{file}));
}

// A damaged file (a record left out) whose device record holds a "CAMAME"
// where "CAMERA" stands: saved and read back, every channel keeps the name
// and alias the views showed, and no camera name the record did not hold is
// written.
TEST_F(DeviceTree, ASaveWritesNoCameraNameTheRecordDidNotHold) {
  const struct {
    const char* what;
    const char* useAlias;
    const char* lists;
  } cases[] = {
      {"aliases on, aliases only", "1", "<CAMAME C1=\"A\" C2=\"B\"/>"},
      {"aliases off, aliases only", "0", "<CAMAME C1=\"A\" C2=\"B\"/>"},
      {"aliases on, no lists", "1", ""},
      {"aliases on, both lists", "1", "<CAMERA C1=\"Gate\"/><CAMAME C1=\"A\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(std::string("<Root Name=\"Plant\">\n <_AAAA NAME=\"Hall\" DeviceCount=\"2\" Master=\"1\">\n") +
              "  <_D1 Name=\"gate\" Host=\"127.0.0.2\" ChannelCount=\"2\" UseAlias=\"" + c.useAlias + "\">" +
              c.lists + "</_D1>\n  <_D2 Name=\"odd\" Port=\"65536\"/>\n </_AAAA>\n</Root>\n");
    auto shown = [this] {
      TDeviceManager m(file_);
      m.DeviceFile()->Load();
      const TNetDVR* d = m.FindDevice("127.0.0.2", 8000);
      std::vector<std::string> texts;
      for (int i = 0; d != nullptr && i < d->ChannelCount; ++i)
        texts.push_back(d->GetChannelName(i) + " / " + d->GetCameraAlias(i));
      return texts;
    };
    const std::vector<std::string> before = shown();
    ASSERT_EQ(before.size(), 2u);
    {
      TDeviceManager m(file_);
      m.DeviceFile()->Load();
      ASSERT_TRUE(m.DeviceFile()->Damaged);
      ASSERT_TRUE(m.DeviceFile()->Save());
    }
    EXPECT_EQ(shown(), before);
    pugi::xml_document doc;
    ASSERT_TRUE(compat::LoadXmlFile(doc, file_).ok);
    const pugi::xml_node device = doc.document_element().first_child().first_child();
    const pugi::xml_node names = device.child("CAMERA");
    if (std::string(c.lists).find("CAMERA") == std::string::npos)
      EXPECT_FALSE(names) << "names it did not read";
    else
      EXPECT_STREQ(names.attribute("C1").value(), "Gate");
  }
}

TEST_F(DeviceTree, AllocCameraBaseAndCanAddChannels) {
  struct Range {
    int base, count;
  };
  struct Case {
    std::vector<Range> devices;
    int count;
    int expected;
  } cases[] = {
      {{{1, 8}, {17, 4}}, 4, 9},     // a large enough gap is used
      {{{1, 8}, {11, 10}}, 4, 21},   // a small gap is not
      {{{5, 4}}, 4, 9},              // numbers before the first range never are
      {{}, 4, 1},                    // the first device starts at 1
      {{{17, 4}, {1, 8}}, 8, 9},     // order of the list does not matter
  };
  for (const auto& c : cases) {
    TDeviceManager m(file_);
    TLayer* layer = m.AddLayer(true);
    for (const auto& r : c.devices) AddDevice(layer, "d", r.base, r.count);
    EXPECT_EQ(m.AllocCameraBase(c.count, nullptr), c.expected) << "case expecting " << c.expected;
  }

  TDeviceManager m(file_);
  TLayer* layer = m.AddLayer(true);
  TNetDVR* first = AddDevice(layer, "a", 1, 8);
  AddDevice(layer, "b", 9, 4);
  EXPECT_EQ(m.AllocCameraBase(8, first), 13) << "the excepted device's own range is not counted";
  EXPECT_EQ(m.FindDeviceByChannel(9, nullptr)->DeviceName, "b");
  EXPECT_EQ(m.FindDeviceByChannel(8, first), nullptr);

  AddDevice(layer, "c", 13, 38);  // 50 channels configured
  struct {
    int count;
    bool ok;
  } adds[] = {{14, true}, {15, false}, {16, false}, {0, true}};
  for (const auto& a : adds) EXPECT_EQ(m.CanAddChannels(a.count), a.ok) << a.count;
}

TEST_F(DeviceTree, DeletingALayerRemovesItsWholeSubtree) {
  TDeviceManager m(file_);
  TLayer* a = m.AddLayer(true);
  auto child = [&m](TLayer* parent) {
    TLayer* l = m.AddLayer(false);
    l->PGUID = parent->ID;
    return l;
  };
  TLayer* b = child(a);
  TLayer* c = child(a);  // a sibling of b
  child(c);              // below the second child
  child(b);
  AddDevice(c, "in c", 1, 4);
  TLayer* other = m.AddLayer(false);
  child(other);

  EXPECT_TRUE(m.DeleteLayer(a));
  ASSERT_EQ(m.LayerCount(), 2);
  EXPECT_EQ(m.GetLayer(0), other);
  EXPECT_EQ(m.MasterLayer, nullptr);
  EXPECT_EQ(m.FindDeviceByName("in c", nullptr), nullptr);
  EXPECT_FALSE(m.DeleteLayer(nullptr));
}

// A record held by ID finds the record that lives now, of its own kind only,
// and none once it is deleted; the node that shows it is found by ID, never
// a channel's node of the device.
TEST_F(DeviceTree, ARecordHeldByItsIDIsFoundWhileItLivesAndNoneOnceDeleted) {
  testsupport::WidgetApp();
  TDeviceManager m(file_);
  TLayer* layer = m.AddLayer(true);
  TNetDVR* kept = AddDevice(layer, "kept", 1, 2);
  TNetDVR* doomed = AddDevice(layer, "doomed", 3, 1);
  const TRecordRef<TNetDVR> keptRef = DeviceRef(&m, kept), doomedRef = DeviceRef(&m, doomed);
  const TRecordRef<TLayer> layerRef = LayerRef(&m, layer);
  EXPECT_EQ(keptRef.Get(), kept);
  EXPECT_EQ(doomedRef.Get(), doomed);
  EXPECT_EQ(layerRef.Get(), layer);
  // An ID of another kind is not taken for one of this kind.
  EXPECT_EQ(TRecordRef<TLayer>(kept->ID, [&m](const std::string& id) { return dynamic_cast<TLayer*>(m.FindObject(id)); })
                .Get(),
            nullptr);
  EXPECT_TRUE(DeviceRef(&m, nullptr).Gone());
  EXPECT_TRUE(DeviceRef(nullptr, kept).Gone());

  QTreeWidget view;
  ASSERT_TRUE(m.BuildTree(&view, true));
  QTreeWidgetItem* keptNode = TreeNodeOf(&view, kept);
  ASSERT_NE(keptNode, nullptr);
  EXPECT_EQ(TreeNodeObject(keptNode), kept);
  EXPECT_EQ(TreeNodeImage(keptNode), TREE_IMAGE_DEVICE);
  EXPECT_EQ(TreeNodeOf(&view, layer), layer->TreeNode);

  const std::string id = doomed->ID;
  layer->DeleteDevice(doomed);
  EXPECT_TRUE(doomedRef.Gone());
  EXPECT_EQ(doomedRef.ID(), id);
  EXPECT_EQ(keptRef.Get(), kept);
  ASSERT_TRUE(m.DeleteLayer(layer));
  EXPECT_TRUE(layerRef.Gone());
  EXPECT_TRUE(keptRef.Gone());
}

TEST_F(DeviceTree, TreeViewsCutWhatIsShownAndKeepTheRecords) {
  testsupport::WidgetApp();
  TDeviceManager m(file_);
  TLayer* top = m.AddLayer(true);
  top->Name = "Top";
  TLayer* sub = m.AddLayer(false);
  sub->Name = "Sub";
  sub->PGUID = top->ID;
  TNetDVR* d32 = AddDevice(top, "d32", 1, 32);
  TNetDVR* d24 = AddDevice(top, "d24", 33, 24);
  TNetDVR* d16 = AddDevice(top, "d16", 57, 16);
  AddDevice(sub, "late", 73, 4);

  QTreeWidget view;
  ASSERT_TRUE(m.BuildTree(&view, true));
  ASSERT_EQ(view.topLevelItemCount(), 1);
  QTreeWidgetItem* root = view.topLevelItem(0);
  EXPECT_EQ(root->text(0).toStdString(), m.SystemName);
  ASSERT_EQ(root->childCount(), 1);
  QTreeWidgetItem* topNode = root->child(0);
  EXPECT_EQ(TreeNodeObject(topNode), top);
  EXPECT_EQ(top->TreeNode, topNode);
  // The sub layer is nested, then come the shown devices.
  ASSERT_EQ(topNode->childCount(), 4);
  EXPECT_EQ(TreeNodeObject(topNode->child(0)), sub);
  EXPECT_EQ(topNode->child(0)->childCount(), 0) << "devices past the limit are not shown";
  const int shown[] = {32, 24, 8};
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* node = topNode->child(i + 1);
    EXPECT_EQ(TreeNodeImage(node), TREE_IMAGE_DEVICE);
    EXPECT_EQ(node->childCount(), shown[i]);
  }
  EXPECT_EQ(topNode->child(3)->child(7)->text(0).toStdString(), "Camera 08");
  EXPECT_EQ(d32->ChannelCount, 32);
  EXPECT_EQ(d24->ChannelCount, 24);
  EXPECT_EQ(d16->ChannelCount, 16);
  EXPECT_EQ(m.ChannelTotal(), 76);
  EXPECT_TRUE(topNode->isExpanded());

  m.CenterLayerName = "Camera List";
  ASSERT_TRUE(m.BuildCenterTree(&view, false));
  ASSERT_EQ(view.topLevelItemCount(), 1);
  root = view.topLevelItem(0);
  EXPECT_EQ(root->text(0).toStdString(), "Camera List");
  EXPECT_EQ(TreeNodeObject(root), top);
  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(TreeNodeObject(root->child(2)), d16);
  EXPECT_EQ(root->child(2)->childCount(), 0);
  EXPECT_EQ(d16->ChannelCount, 16);

  EXPECT_FALSE(m.BuildTree(nullptr, false));
}

// Every text of the tree is shown cut to what a view lays out in time; the
// node still leads to the whole stored text.
TEST_F(DeviceTree, LongTextsAreShownCutAndTheNodeGivesThemWhole) {
  testsupport::WidgetApp();
  const std::string longText = std::string(1000, 'n') + " end";
  TDeviceManager m(file_);
  m.SystemName = "System " + longText;
  TLayer* top = m.AddLayer(true);
  top->Name = "Layer " + longText;
  TNetDVR* d = AddDevice(top, "Device " + longText, 1, 2);
  d->CameraNames = {"Name " + longText, "short"};
  d->CameraAliases = {"Alias " + longText, ""};

  for (const bool alias : {false, true}) {
    SCOPED_TRACE(alias ? "aliases" : "names");
    d->UseAlias = alias;
    QTreeWidget view;
    ASSERT_TRUE(m.BuildTree(&view, true));
    QTreeWidgetItem* root = view.topLevelItem(0);
    QTreeWidgetItem* layer = root->child(0);
    QTreeWidgetItem* device = layer->child(0);
    const std::pair<QTreeWidgetItem*, std::string> nodes[] = {
        {root, m.SystemName},
        {layer, top->Name},
        {device, d->DeviceName},
        {device->child(0), alias ? d->CameraAliases[0] : d->CameraNames[0]},
        {device->child(1), alias ? "Camera 02" : "short"},
    };
    for (const auto& [node, whole] : nodes) {
      EXPECT_EQ(node->text(0).toStdString(), ShownText(whole));
      EXPECT_LT(node->text(0).size(), 200);
      if (node != root) EXPECT_EQ(TreeNodeText(node), whole);
    }
  }
}

TEST_F(DeviceTree, ADeviceWithoutChannelsIsShown) {
  testsupport::WidgetApp();
  TDeviceManager m(file_);
  TLayer* top = m.AddLayer(true);
  TNetDVR* empty = AddDevice(top, "empty", 1, 0);
  AddDevice(top, "four", 1, 4);
  QTreeWidget view;
  ASSERT_TRUE(m.BuildTree(&view, false));
  QTreeWidgetItem* layerNode = view.topLevelItem(0)->child(0);
  ASSERT_EQ(layerNode->childCount(), 2);
  EXPECT_EQ(TreeNodeObject(layerNode->child(0)), empty);
  EXPECT_EQ(layerNode->child(0)->childCount(), 0);
  EXPECT_EQ(layerNode->child(1)->childCount(), 4);
}

TEST(DeviceNames, AliasesAndChannelNames) {
  TNetDVR d;
  d.CameraNames = {"Gate", "  ", "Yard"};
  d.CameraAliases = {"  ", " Gate "};
  EXPECT_EQ(d.GetCameraAlias(0), "Camera 01");
  EXPECT_EQ(d.GetCameraAlias(1), " Gate ");
  EXPECT_EQ(d.GetCameraAlias(5), "Camera 06");
  EXPECT_EQ(d.GetChannelName(0), "Gate");
  EXPECT_EQ(d.GetChannelName(1), "Camera 02");
  EXPECT_EQ(d.GetChannelName(3), "Camera 04");
  d.UseAlias = true;
  EXPECT_EQ(d.GetChannelName(1), " Gate ");
  EXPECT_EQ(d.GetChannelName(2), "Camera 03") << "no alias entry for a named channel";
}

}  // namespace
