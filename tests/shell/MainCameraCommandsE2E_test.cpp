// The camera and device commands of the main window over emulated devices on
// loopback, driven through their controls: the window tools that float over
// the selected window, the grid's popup menu and the device control button.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "setup/DEVDiscovery.h"
#include "core/FileIndexCore.h"
#include "core/LogCore.h"
#include "core/NetDVRCore.h"
#include "core/RecordCore_c.h"
#include "core/SkinData.h"
#include "core/hikRPCore.h"
#include "core/unDVRDataCore.h"
#include "emulator/DeviceEmulator.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/wsDeviceControl.h"
#include "live/wsPopupVideo.h"
#include "core/AlarmClass.h"
#include "shell/Main.h"
#include "tests/core/FakeDiskManager.h"
#include "tests/core/PlaybackCheck.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/OperationLogTexts.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// The talk-audio server as tests see it: what the program opened and
// started, what it wrote, and captured blocks the test hands in.
struct TalkRecord {
  std::mutex m;
  std::vector<std::vector<LONG>> inStarts, outOpens;
  std::vector<std::uint8_t> written;
  int inStops = 0;
  bool noDevice = false;
  vuzez::VUzezInEvents* sink = nullptr;

  std::size_t Written() {
    std::lock_guard g(m);
    return written.size();
  }
  // A captured block of PCM, as the wave input hands it out.
  void Capture(std::size_t bytes) {
    std::vector<std::uint8_t> pcm(bytes);
    for (std::size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<std::uint8_t>(i * 37);
    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(compat::BytesToVariant(pcm.data(), static_cast<LONG>(bytes), &v));
    if (sink) sink->OnWaveData(v, static_cast<LONG>(bytes));
    VariantClear(&v);
  }
};

class FakeWaveIn final : public vuzez::VUzezIn {
 public:
  explicit FakeWaveIn(TalkRecord& r) : r_(r) {}
  ULONG AddRef() override { return 2; }
  ULONG Release() override {
    delete this;
    return 0;
  }
  HRESULT Advise(vuzez::VUzezInEvents* sink) override {
    r_.sink = sink;
    return S_OK;
  }
  HRESULT Unadvise() override {
    r_.sink = nullptr;
    return S_OK;
  }
  HRESULT Start(VARIANT a, VARIANT b, VARIANT c, VARIANT d) override {
    std::lock_guard g(r_.m);
    if (r_.noDevice) return E_FAIL;
    r_.inStarts.push_back({a.lVal, b.lVal, c.lVal, d.lVal});
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard g(r_.m);
    ++r_.inStops;
    return S_OK;
  }

 private:
  TalkRecord& r_;
};

class FakeWaveOut final : public vuzez::VUzezOut {
 public:
  explicit FakeWaveOut(TalkRecord& r) : r_(r) {}
  ULONG AddRef() override { return 2; }
  ULONG Release() override {
    delete this;
    return 0;
  }
  HRESULT Open(VARIANT a, VARIANT b, VARIANT c, VARIANT d, VARIANT e) override {
    std::lock_guard g(r_.m);
    if (r_.noDevice) return E_FAIL;
    r_.outOpens.push_back({a.lVal, b.lVal, c.lVal, d.lVal, e.lVal});
    return S_OK;
  }
  HRESULT Write(const VARIANT& data, VARIANT size) override {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.lVal));
    if (!compat::VariantToBytes(bytes.data(), size.lVal, data)) return E_FAIL;
    std::lock_guard g(r_.m);
    r_.written.insert(r_.written.end(), bytes.begin(), bytes.end());
    return S_OK;
  }
  HRESULT Close() override { return S_OK; }

 private:
  TalkRecord& r_;
};

class MainCameraCommandsE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    TfrmMain::Toast = [this](const std::string& caption, const std::string& text, int) {
      toasts.push_back(caption + "|" + text);
    };
    TfrmMain::CreateTalkObject = [this](const GUID& clsid, const GUID&, void** object) -> HRESULT {
      if (clsid == vuzez::CLSID_VUzezIn)
        *object = static_cast<vuzez::VUzezIn*>(new FakeWaveIn(talk));
      else
        *object = static_cast<vuzez::VUzezOut*>(new FakeWaveOut(talk));
      return S_OK;
    };
  }

  void TearDown() override {
    MainWindowOverEmulator::TearDown();
    TfrmMain::CreateTalkObject = nullptr;
  }

  // count one-camera Hik devices, the window over them, and the cameras
  // shown in the first count windows of split 4.
  void Start(int count, bool openAll = true) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (int i = 0; i < count; ++i) {
      devemu::Device* dev = testsupport::AddListedCamera(emulated.Emulator(), *layer, i, "CAM" + std::to_string(i + 1));
      ASSERT_NE(dev, nullptr);
      devs.push_back(dev);
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
    ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
    if (!openAll) return;
    window->SetSplitter(4);
    window->mniOpenBehind->trigger();
    ASSERT_TRUE(testsupport::WaitForVideo(*window, std::min(count, 4)));
  }

  // Two P2P cameras by UID: the first answers its picture mode as mirrored
  // (2), the second answers it cut short (no whole reply); both in view.
  void StartP2P() {
    ASSERT_TRUE(emulated.StartP2PDirectory());
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    const std::vector<std::vector<std::uint8_t>> modeReplies = {{0, 0, 0, 0, 2, 0, 0, 0}, {0, 0, 0, 0}};
    for (int i = 0; i < 2; ++i) {
      const std::string uid = "VSTMMIRROR00000000" + std::to_string(10 + i);
      devemu::DeviceConfig cfg;
      cfg.channels = 1;
      cfg.p2p.scripted[882] = modeReplies[i];
      devemu::Device* dev = emulated.AddP2P(uid, cfg);
      ASSERT_NE(dev, nullptr);
      devs.push_back(dev);
      testsupport::ListDevice(*layer, *dev, "P2P" + std::to_string(i + 1));
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
    ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
    window->SetSplitter(4);
    window->mniOpenBehind->trigger();
    ASSERT_EQ(window->PreviewFrame->GetPreviewCount(), 2);
  }

  // Selects window i by a click, as the operator does, with its tools shown.
  void Select(int i) {
    TChannel* w = window->PreviewFrame->GetChannel(i);
    QTest::mouseClick(w->VideoPanel, Qt::LeftButton, {}, QPoint(20, 40));
    ASSERT_EQ(window->PreviewFrame->CurrChannel(), w);
    window->PreviewFrame->ShowToolBar(true, w);
  }

  void ClickTool(QToolButton* b) {
    ASSERT_TRUE(b->isVisible());
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // Opens the grid's popup menu on window i and clicks item.
  void ClickGridMenu(int i, QAction* item) {
    TChannel* w = window->PreviewFrame->GetChannel(i);
    QTest::mouseClick(w->VideoPanel, Qt::RightButton, {}, QPoint(20, 40));
    ASSERT_TRUE(WaitUntil([&] { return window->pmVideo->isVisible(); }, 30000));
    const QRect r = window->pmVideo->actionGeometry(item);
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(window->pmVideo, Qt::LeftButton, {}, r.center());
  }

  bool WaitForDisk() {
    return WaitUntil(
        [&] {
          const BYTE d = window->RecordCore->CurrentDisk.load();
          return d != 0 && d != 200 && !MakeSnapshotFileName("probe", 0, 2).empty();
        });
  }

  std::vector<QString> FilesUnder(const QString& folder, const QString& pattern) {
    std::vector<QString> files;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next());
    return files;
  }

  // The window with the top-level windows over it drawn where they stand.
  void Shoot(const QString& name, const std::vector<QWidget*>& over = {}) {
    testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *window, name, over);
  }

  QString DiskD() const { return QString::fromStdString(compat::AppPath()) + "disks/D"; }

  // Entries of the operation log that read text.
  int Logged(const std::string& text) {
    const auto logged = testsupport::LogTexts(*window->OperationLog);
    return static_cast<int>(std::count(logged.begin(), logged.end(), text));
  }
  int LoggedStarting(const std::string& text) {
    const auto logged = testsupport::LogTexts(*window->OperationLog);
    return static_cast<int>(
        std::count_if(logged.begin(), logged.end(), [&](const std::string& t) { return t.rfind(text, 0) == 0; }));
  }
  // Whether device i's node in the tree shows the recording mark.
  bool RedNode(int i) {
    QTreeWidgetItem* node = window->NodeOfDevice(devs[i]->Host(), devs[i]->Port());
    return node != nullptr && node->foreground(0).color() == Qt::red;
  }

  std::vector<devemu::Device*> devs;
  std::vector<std::string> toasts;
  TalkRecord talk;
};

TEST_F(MainCameraCommandsE2E, SnapshotWritesAJpegWithItsIndexRowAndNothingWithoutADisk) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  // No disk chosen (drive 0 would be "@:"): refused, nothing written.
  FakeDiskManager none;
  SetSnapshotDiskManager(&none);
  ClickTool(window->btnCaptureImage);
  SetSnapshotDiskManager(window->DiskManager.get());
  EXPECT_EQ(window->LastCommandMessage, "No recording disk is set or has room!") << "the disk service runs";
  EXPECT_TRUE(FilesUnder(QString::fromStdString(compat::AppPath()), "*.JPG").empty());
  EXPECT_TRUE(QDir(QString::fromStdString(compat::AppPath()) + "disks/@").isEmpty());

  ClickTool(window->btnCaptureImage);
  EXPECT_EQ(window->LastCommandMessage, "Capture image success!");
  const std::vector<QString> jpegs = FilesUnder(DiskD() + "/PDB/127.0.0.2", "*.JPG");
  ASSERT_EQ(jpegs.size(), 1u);
  QFile f(jpegs[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(3).startsWith("\xFF\xD8\xFF")) << "a JPEG";
  ASSERT_NE(SnapshotIndex, nullptr);
  std::vector<TFileIndexData> rows;
  ASSERT_EQ(SnapshotIndex->ListAll(rows, 10), 1);
  EXPECT_EQ(rows[0].LOGHOST, "127.0.0.2");
  EXPECT_EQ(rows[0].TYPE, 2);
  EXPECT_EQ(rows[0].FILE.substr(0, 19), "D:\\PDB\\127.0.0.2\\20");
}

// A picture index the home cannot write: the snapshot tells "Save failed!"
// and logs the capture as failed, never as a success.
TEST_F(MainCameraCommandsE2E, ASnapshotWhoseIndexRowCannotBeSavedIsToldAndLoggedAsFailed) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  // The index's journal is made beside it at its first write: a read-only
  // home refuses it.
  testsupport::ReadOnlyFolder readOnly(compat::AppPath());
  if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  ClickTool(window->btnCaptureImage);
  EXPECT_EQ(window->LastCommandMessage, "Save failed!");
  const auto logged = testsupport::LogTexts(*window->OperationLog);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Capture image failed: 127.0.0.2, 1 Save failed!"), logged.end());
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& t) { return t.rfind("Capture image success", 0) == 0; }),
            0);
  std::vector<TFileIndexData> rows;
  EXPECT_EQ(SnapshotIndex != nullptr ? SnapshotIndex->ListAll(rows, 10) : 0, 0);
}

// "Synchron Camera Name" waits for a device that does not answer; the "On
// line search" window deletes the device meanwhile. The command then touches
// neither the record nor its node, says the device went, and gives the tree
// back.
TEST_F(MainCameraCommandsE2E, CameraNamesOfADeviceTheOnLineSearchDeletesMeanwhileChangeNothing) {
  Start(2, false);
  QTreeWidgetItem* node = window->NodeOfDevice(devs[0]->Host(), devs[0]->Port());
  ASSERT_NE(node, nullptr);
  const std::string id = TreeNodeID(node);
  QTest::mouseClick(window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice")), Qt::LeftButton);
  TfrmDEVDiscovery* search = window->frmDEVDiscovery;
  ASSERT_NE(search, nullptr);
  devs[0]->SetFaults({.deaf = true});
  testsupport::InsideLoop deleteMeanwhile([&] { return !window->pnDeviceTree->isEnabled(); },
                                          [&] {
                                            for (QTreeWidgetItemIterator it(search->tvLayer); *it != nullptr; ++it)
                                              if (TreeNodeID(*it) == id && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid())
                                                (*it)->setCheckState(0, Qt::Checked);
                                            search->btnDelete->click();
                                          });
  window->TreeView->scrollToItem(node);
  QTest::mouseClick(window->TreeView->viewport(), Qt::RightButton, {}, window->TreeView->visualItemRect(node).center());
  ASSERT_TRUE(WaitUntil([&] { return window->pmP2PTree->isVisible(); }, 3000));
  const QRect r = window->pmP2PTree->actionGeometry(window->actAsyncCam);
  ASSERT_TRUE(r.isValid());
  QTest::mouseClick(window->pmP2PTree, Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(deleteMeanwhile.Ran());

  EXPECT_EQ(window->DeviceMgr->FindObject(id), nullptr);
  EXPECT_EQ(window->NodeOfDevice(devs[0]->Host(), devs[0]->Port()), nullptr);
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Prompt|CAM1 was deleted in another window."), toasts.end());
  EXPECT_TRUE(window->pnDeviceTree->isEnabled());
  const auto logged = testsupport::LogTexts(*window->OperationLog);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& t) { return t.rfind("Synchronous camera name", 0) == 0; }),
            0);
}

// "Synchron Camera Name" of the tree's menu: names the device reports that
// the home cannot store are told, logged as failed and not kept; once the
// home takes them they are.
TEST_F(MainCameraCommandsE2E, CameraNamesTheDeviceFileCannotHoldAreNotKept) {
  Start(1, false);
  QTreeWidgetItem* node = window->NodeOfDevice(devs[0]->Host(), devs[0]->Port());
  ASSERT_NE(node, nullptr);
  TNetDVR* record = window->DeviceOfNode(node);
  const std::vector<std::string> held = record->CameraNames;
  ASSERT_NE(held, std::vector<std::string>{"CAMERA 01"}) << "the device's own name is another";
  auto synchronise = [&] {
    window->TreeView->scrollToItem(node);
    const QPoint at = window->TreeView->visualItemRect(node).center();
    QTest::mouseClick(window->TreeView->viewport(), Qt::RightButton, {}, at);
    ASSERT_TRUE(WaitUntil([&] { return window->pmP2PTree->isVisible(); }, 30000));
    const QRect r = window->pmP2PTree->actionGeometry(window->actAsyncCam);
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(window->pmP2PTree, Qt::LeftButton, {}, r.center());
  };
  {
    testsupport::ReadOnlyFolder readOnly(compat::AppPath());
    if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    synchronise();
    EXPECT_EQ(toasts, std::vector<std::string>{"Prompt|Save failed!"});
    const auto logged = testsupport::LogTexts(*window->OperationLog);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Synchronous camera name: CAM1 Save failed!"), logged.end());
    EXPECT_EQ(record->CameraNames, held);
  }
  synchronise();
  EXPECT_EQ(record->CameraNames, std::vector<std::string>{"CAMERA 01"});
  TDeviceManager reread(compat::AppPath() + "DevData.xml");
  ASSERT_TRUE(reread.DeviceFile()->Load());
  const TNetDVR* stored = reread.FindDevice(devs[0]->Host(), devs[0]->Port());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->CameraNames, std::vector<std::string>{"CAMERA 01"});
}

TEST_F(MainCameraCommandsE2E, ManualRecordLightsAndClearsTheMarkAndItsFilePlaysFromTheFirstFrame) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  TChannel* w = window->PreviewFrame->GetChannel(0);
  TNetDVRDirect* reader = TLiveView::ReaderOf(w);
  ASSERT_NE(reader, nullptr);
  ClickTool(window->btnRecord);
  EXPECT_TRUE(reader->ManualRecording);
  ASSERT_TRUE(WaitUntil([&] { return w->CB->GetButton(0)->Down(); }, 10000)) << "the record mark";
  ASSERT_TRUE(WaitUntil([&] { return window->actCaptureFile->isChecked(); }, 10000)) << "the button holds";
  EXPECT_EQ(Logged("Record Success: 127.0.0.2: 1"), 1);
  EXPECT_TRUE(RedNode(0));
  QTest::qWait(2500);
  ClickTool(window->btnRecord);
  EXPECT_FALSE(reader->ManualRecording);
  EXPECT_FALSE(window->actCaptureFile->isChecked());
  EXPECT_EQ(window->LastCommandMessage, "Stop record");
  ASSERT_TRUE(WaitUntil([&] { return !w->CB->GetButton(0)->Down(); }, 10000)) << "the mark clears";

  const std::vector<QString> files = FilesUnder(DiskD() + "/FDB/127.0.0.2", "*.MPG");
  ASSERT_EQ(files.size(), 1u);
  THikRPC port;
  port.SetPort(0);
  playback::ExpectWholeFileShown(playback::PlayThrough(port, files[0].toStdString()));
}

// A drive that is there but takes no file: the button never holds, no
// success is logged and no mark shows; the window's strip and the log tell
// the folder and the system's reason, and the recording is not left asked
// for. Once the drive takes files a new click records, told as a success.
TEST_F(MainCameraCommandsE2E, ManualRecordOnADriveThatTakesNoFileIsToldWithItsFolderAndNeverClaimed) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  TChannel* w = window->PreviewFrame->GetChannel(0);
  TNetDVRDirect* reader = TLiveView::ReaderOf(w);
  ASSERT_NE(reader, nullptr);
  const std::string folder = DiskD().toStdString() + "/FDB/127.0.0.2";
  // The camera's folder takes no file, the drive does: the disk service's
  // checks (of the drive) find nothing amiss whenever they come, and only
  // the engine meets the refusal.
  std::filesystem::create_directories(folder);
  {
    testsupport::ReadOnlyFolder readOnly(folder);
    if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    ClickTool(window->btnRecord);
    EXPECT_FALSE(window->actCaptureFile->isChecked()) << "not held before a file is written";
    ASSERT_TRUE(WaitUntil([&] { return window->LastCommandMessage.rfind("Record failure: ", 0) == 0; }, 30000));
    const std::string reason = window->LastCommandMessage.substr(std::string("Record failure: ").size());
    EXPECT_TRUE(reason == folder + ": " + std::strerror(EACCES) || reason == folder + ": " + std::strerror(EPERM))
        << reason;
    EXPECT_EQ(Logged("Record failure: 127.0.0.2: 1 " + reason), 1);
    EXPECT_EQ(LoggedStarting("Record Success"), 0);
    EXPECT_FALSE(reader->ManualRecording) << "a recording that never began is not left asked for";
    EXPECT_FALSE(window->actCaptureFile->isChecked());
    EXPECT_FALSE(w->CB->GetButton(0)->Down());
    EXPECT_FALSE(RedNode(0));
    EXPECT_EQ(window->RecordCore->Thread()->GetCount(), 0);
    // Asked again, it is told again.
    window->LastCommandMessage.clear();
    ClickTool(window->btnRecord);
    ASSERT_TRUE(WaitUntil([&] { return Logged("Record failure: 127.0.0.2: 1 " + reason) == 2; }, 30000));
    EXPECT_EQ(window->LastCommandMessage, "Record failure: " + reason);
  }
  EXPECT_TRUE(FilesUnder(DiskD(), "*.MPG").empty());
  ClickTool(window->btnRecord);
  ASSERT_TRUE(WaitUntil([&] { return window->actCaptureFile->isChecked(); }, 30000)) << "held once written";
  EXPECT_TRUE(w->CB->GetButton(0)->Down());
  EXPECT_TRUE(RedNode(0));
  EXPECT_EQ(Logged("Record Success: 127.0.0.2: 1"), 1);
  EXPECT_EQ(FilesUnder(DiskD() + "/FDB/127.0.0.2", "*.MPG").size(), 1u);
  ClickTool(window->btnRecord);
  EXPECT_FALSE(reader->ManualRecording);
}

// A file failure that comes while the window is busy (the tasks reloading
// beside it) is held and told once the reload ends: once, on the strip and in
// the log, and the recording that never began is not left asked for.
TEST_F(MainCameraCommandsE2E, AFileFailureThatComesWhileTheWindowIsBusyIsToldOnceItIsNot) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  TNetDVRDirect* reader = TLiveView::ReaderOf(window->PreviewFrame->GetChannel(0));
  ASSERT_NE(reader, nullptr);
  const std::string folder = DiskD().toStdString() + "/FDB/127.0.0.2";
  testsupport::ReadOnlyFolder readOnly(DiskD().toStdString());
  if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  window->Busy = true;
  ClickTool(window->btnRecord);
  ASSERT_TRUE(WaitUntil([&] { return window->HeldFileErrors.size() == 1u; }, 30000)) << "held, not dropped";
  EXPECT_EQ(LoggedStarting("Record failure"), 0) << "nothing told while busy";
  EXPECT_TRUE(window->LastCommandMessage.empty()) << window->LastCommandMessage;
  window->Busy = false;
  window->WndProc(WM_RELOADTASKS, 0, 0);
  EXPECT_TRUE(window->HeldFileErrors.empty());
  ASSERT_EQ(window->LastCommandMessage.rfind("Record failure: " + folder + ": ", 0), 0u) << window->LastCommandMessage;
  const std::string reason = window->LastCommandMessage.substr(std::string("Record failure: ").size());
  EXPECT_EQ(Logged("Record failure: 127.0.0.2: 1 " + reason), 1);
  EXPECT_FALSE(reader->ManualRecording) << "a recording that never began is not left asked for";
  EXPECT_FALSE(window->actCaptureFile->isChecked());
  // A second reload tells nothing more.
  window->WndProc(WM_RELOADTASKS, 0, 0);
  EXPECT_EQ(LoggedStarting("Record failure"), 1);
}

// A kept manual recording whose drive fills up: the mark goes and the
// reason is told once, the button stays held (the recording is still asked
// for), and the recording resumes by itself once the drive takes writes.
TEST_F(MainCameraCommandsE2E, AManualRecordingWhoseDriveFillsIsToldOnceAndResumesByItself) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  TChannel* w = window->PreviewFrame->GetChannel(0);
  TNetDVRDirect* reader = TLiveView::ReaderOf(w);
  ASSERT_NE(reader, nullptr);
  std::atomic<bool> full{false};
  reader->FileWriter = [&](int fd, const BYTE* data, std::size_t size) {
    if (!full) return compat::WriteAll(fd, data, size);
    errno = ENOSPC;
    return false;
  };
  ClickTool(window->btnRecord);
  ASSERT_TRUE(WaitUntil([&] { return window->actCaptureFile->isChecked() && RedNode(0); }, 30000));
  // enough in the file to be kept
  ASSERT_TRUE(WaitUntil([&] { return reader->GetRecordFileSize() >= 2 * kMinRecordFileSize; }, 30000));
  full = true;
  ASSERT_TRUE(WaitUntil([&] { return window->LastCommandMessage.rfind("Record failure: ", 0) == 0; }, 30000));
  EXPECT_EQ(window->LastCommandMessage,
            "Record failure: " + DiskD().toStdString() + "/FDB/127.0.0.2: " + std::strerror(ENOSPC));
  ASSERT_TRUE(WaitUntil([&] { return !w->CB->GetButton(0)->Down() && !RedNode(0); }, 30000)) << "the mark goes";
  TRecordThread* engine = window->RecordCore->Thread();
  const unsigned passes = engine->Passes;
  ASSERT_TRUE(WaitUntil([&] { return engine->Passes >= passes + 3; }, 30000));
  EXPECT_EQ(LoggedStarting("Record failure: 127.0.0.2: 1 "), 1) << "told once";
  EXPECT_TRUE(reader->ManualRecording);
  EXPECT_TRUE(window->actCaptureFile->isChecked());
  full = false;
  ASSERT_TRUE(WaitUntil([&] { return w->CB->GetButton(0)->Down() && RedNode(0); }, 60000)) << "resumed by itself";
  EXPECT_EQ(Logged("Record Success: 127.0.0.2: 1"), 1);
  EXPECT_EQ(FilesUnder(DiskD() + "/FDB/127.0.0.2", "*.MPG").size(), 2u);
  ClickTool(window->btnRecord);
  EXPECT_FALSE(reader->ManualRecording);
  reader->LockFile(true);
  reader->FileWriter = nullptr;
  reader->LockFile(false);
}

// A second press before the recording's first file was written (here the
// start waits for a disk that has room) cancels the start: no "Stop record"
// for a recording nothing showed as started, nothing logged, the button up
// and the engine without it. A press after that records as any.
TEST_F(MainCameraCommandsE2E, ASecondPressBeforeTheFirstFileCancelsTheStartWithoutStopRecord) {
  Start(1);
  ASSERT_TRUE(WaitForDisk());
  Select(0);
  TNetDVRDirect* reader = TLiveView::ReaderOf(window->PreviewFrame->GetChannel(0));
  ASSERT_NE(reader, nullptr);
  // No folder can be made for the camera's files, and the drive has no room.
  const std::string blocked = DiskD().toStdString() + "/FDB/127.0.0.2";
  std::filesystem::create_directories(DiskD().toStdString() + "/FDB");
  ASSERT_TRUE(compat::AtomicWriteFile(blocked, "not a folder"));
  window->RecordCore->DriveHasRoom = [](char) { return false; };
  ClickTool(window->btnRecord);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::count(toasts.begin(), toasts.end(),
                          "Prompt|Recording stopped: no recording disk is set or has room!") == 1;
      },
      30000))
      << "the start waits for a disk";
  EXPECT_TRUE(reader->ManualRecording);
  EXPECT_FALSE(window->actCaptureFile->isChecked()) << "not held before a file is written";
  window->LastCommandMessage.clear();
  ClickTool(window->btnRecord);
  EXPECT_NE(window->LastCommandMessage, "Stop record");
  EXPECT_FALSE(reader->ManualRecording) << "the start is cancelled";
  EXPECT_FALSE(window->actCaptureFile->isChecked());
  EXPECT_EQ(window->RecordCore->Thread()->GetCount(), 0);
  EXPECT_EQ(LoggedStarting("Record"), 0) << "nothing logged of a recording that never began";

  window->RecordCore->DriveHasRoom = nullptr;  // nothing records meanwhile
  compat::DeleteFile(blocked);
  ClickTool(window->btnRecord);
  ASSERT_TRUE(WaitUntil([&] { return window->actCaptureFile->isChecked(); }, 30000)) << "held once written";
  EXPECT_EQ(Logged("Record Success: 127.0.0.2: 1"), 1);
  ClickTool(window->btnRecord);
  EXPECT_EQ(window->LastCommandMessage, "Stop record");
  EXPECT_FALSE(reader->ManualRecording);
}

// With the recording drive's folder missing the disk service still runs:
// the strip names the folder, not a service to reinstall.
TEST_F(MainCameraCommandsE2E, ManualRecordWithoutItsDriveFolderNamesTheFolder) {
  const std::string missing = compat::AppPath() + "gone/D";
  ASSERT_TRUE(compat::AtomicWriteFile(compat::AppPath() + "drives.ini", "[Drives]\nD=" + missing + "\n"));
  compat::ReloadDriveMap();
  Start(1);
  Select(0);
  ASSERT_NE(window->DiskManager, nullptr);
  ASSERT_EQ(compat::DriveLetter(window->RecordCore->CurrentDisk.load()), 0) << "no disk is ready";
  ClickTool(window->btnRecord);
  EXPECT_EQ(window->LastCommandMessage, "The recording folder " + missing + " does not exist!");
  EXPECT_EQ(Logged("Record failure: 127.0.0.2: 1 The recording folder " + missing + " does not exist!"), 1)
      << "logged as the other refusals";
  EXPECT_FALSE(window->actCaptureFile->isChecked());
  EXPECT_FALSE(TLiveView::ReaderOf(window->PreviewFrame->GetChannel(0))->ManualRecording);
  // Nor is the missing drive the disk manager's current one: a snapshot
  // names the folder and makes none.
  EXPECT_EQ(window->DiskManager->CurrentDisk(), 0);
  ClickTool(window->btnCaptureImage);
  EXPECT_EQ(window->LastCommandMessage, "The recording folder " + missing + " does not exist!");
  EXPECT_FALSE(QDir(QString::fromStdString(missing)).exists()) << "nothing made";
  compat::DeleteFile(compat::AppPath() + "drives.ini");
  compat::ReloadDriveMap();
}

TEST_F(MainCameraCommandsE2E, TalkSendsCapturedSoundPlaysTheDevicesOwnAndASecondTalkStopsTheFirst) {
  Start(2);
  Select(0);
  TNetDVRBase* first = window->DVRMgr->FindDVR(devs[0]->Host(), devs[0]->Port());
  TNetDVRBase* second = window->DVRMgr->FindDVR(devs[1]->Host(), devs[1]->Port());
  ClickTool(window->btnStartVoice);
  ASSERT_TRUE(window->actStartVoice->isChecked());
  EXPECT_TRUE(first->IsTalking());
  {
    std::lock_guard g(talk.m);
    ASSERT_EQ(talk.outOpens.size(), 1u);
    EXPECT_EQ(talk.outOpens[0], (std::vector<LONG>{1, 0, 1, 4096, 10}));
    ASSERT_EQ(talk.inStarts.size(), 1u);
    EXPECT_EQ(talk.inStarts[0], (std::vector<LONG>{25, 1, 1, 0}));
  }
  // Captured sound reaches the device encoded (G.711 A-law: half the bytes).
  for (int i = 0; i < 4; ++i) talk.Capture(320);
  EXPECT_TRUE(WaitUntil([&] { return devs[0]->TalkReceived().size() >= 4 * 160; }, 5000));
  // The device's own sound (what it heard, played back) reaches the output.
  EXPECT_TRUE(WaitUntil([&] { return talk.Written() >= 320; }, 5000));

  Select(1);
  ClickTool(window->btnStartVoice);
  EXPECT_TRUE(window->actStartVoice->isChecked());
  EXPECT_FALSE(first->IsTalking()) << "the first talk stopped";
  EXPECT_TRUE(second->IsTalking());
  EXPECT_EQ(window->TalkingAdapter.load(), second);
  // The same button again ends it.
  ClickTool(window->btnStartVoice);
  EXPECT_FALSE(window->actStartVoice->isChecked());
  EXPECT_FALSE(second->IsTalking());
  EXPECT_EQ(window->TalkingAdapter.load(), nullptr);
}

TEST_F(MainCameraCommandsE2E, TalkWithoutASoundDeviceStaysOffWithItsMessage) {
  talk.noDevice = true;
  Start(1);
  Select(0);
  ClickTool(window->btnStartVoice);
  EXPECT_FALSE(window->actStartVoice->isChecked());
  EXPECT_EQ(window->LastCommandMessage, "No sound device, the talk cannot start!");
  EXPECT_FALSE(window->DVRMgr->FindDVR(devs[0]->Host(), devs[0]->Port())->IsTalking());
  EXPECT_EQ(window->TalkingAdapter.load(), nullptr);
}

TEST_F(MainCameraCommandsE2E, MirrorTogglesFromTheCamerasModeAndSetsMirroredWithoutAWholeReply) {
  StartP2P();
  // Mirrored (2) goes back to normal (0); a camera whose answer did not come
  // back whole is taken as not mirrored and gets 2.
  const std::uint8_t sent[] = {0, 2};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ClickGridMenu(i, window->actVideoModeLR);
    devemu::P2PCamera* cam = devs[i]->P2P();
    ASSERT_TRUE(WaitUntil([&] { return !cam->Received(880).empty(); }, 5000));
    const std::vector<std::uint8_t> request = cam->Received(880).back().data;
    ASSERT_EQ(request.size(), 8u);
    EXPECT_EQ(request, (std::vector<std::uint8_t>{0, 0, 0, 0, sent[i], 0, 0, 0}));
    EXPECT_EQ(cam->Received(882).size(), 1u);
  }
}

TEST_F(MainCameraCommandsE2E, DeviceControlRebootsTheTickedDevicesAndReportsEach) {
  Start(3, false);
  // The second device left the connection manager; the third refuses to
  // log in again.
  window->DVRMgr->FindDVR(devs[1]->Host(), devs[1]->Port())->Removed = true;
  devs[2]->SetFaults({.refuseLogin = true});
  TNetDVRBase* third = window->DVRMgr->FindDVR(devs[2]->Host(), devs[2]->Port());
  third->SetActive(false);
  QTest::mouseClick(window->btnReboot, Qt::LeftButton);
  TfrmDeviceControl* form = window->frmDeviceControl;
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  ASSERT_EQ(form->lvDevice->topLevelItemCount(), 3);
  EXPECT_EQ(form->lbCount->text(), "Count:3");
  QTest::mouseClick(form->lbSelectAll, Qt::LeftButton);
  QTest::mouseClick(form->lbReboot, Qt::LeftButton);
  EXPECT_FALSE(form->Running());
  std::vector<QString> results;
  for (int row = 0; row < 3; ++row) results.push_back(form->Result(row));
  EXPECT_EQ(results, (std::vector<QString>{"Success", "Fail!", "Fail!"}));
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_NE(toasts[0].find("Device count 2\rsuccessful operation 1"), std::string::npos) << toasts[0];
  EXPECT_TRUE(WaitUntil([&] { return !devs[0]->ControlOps().empty(); }, 30000));
  EXPECT_EQ(devs[0]->ControlOps()[0].action, devlink::kReboot);
  EXPECT_TRUE(devs[2]->ControlOps().empty());
  window->OperationLog->Flush();
  TLogQuery all;
  all.EndTime = 100000;
  int count = -1;
  auto result = window->OperationLog->Query(all, count);
  int rebootEntries = 0;
  TLogRecord e;
  while (window->OperationLog->Next(result.get(), e))
    rebootEntries += GetLogText(e.DESC).rfind("Reboot Device", 0) == 0;
  window->OperationLog->FreeResult(result);
  EXPECT_EQ(rebootEntries, 2);
}

TEST_F(MainCameraCommandsE2E, ClosingDeviceControlDuringItsBatchStopsAfterTheCurrentDevice) {
  Start(3, false);
  QTest::mouseClick(window->btnReboot, Qt::LeftButton);
  QPointer<TfrmDeviceControl> form = window->frmDeviceControl.data();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  form->ONSelected(0);
  // The first device's wait lets the operator's Esc in.
  QTimer::singleShot(20, form, [form] { QTest::keyClick(form->lvDevice, Qt::Key_Escape); });
  QTest::mouseClick(form->lbReboot, Qt::LeftButton);
  // The form goes once its batch has ended; at most one device was told.
  EXPECT_TRUE(WaitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull();
      },
      30000));
  QTest::qWait(300);
  int told = 0;
  for (devemu::Device* d : devs) told += !d->ControlOps().empty();
  EXPECT_LE(told, 1);
  EXPECT_TRUE(toasts.size() == 1u);
}

TEST_F(MainCameraCommandsE2E, PopupVideoOfAnAlarmShowsTheCameraOnItsOwnPortsAndTakesASnapshot) {
  Start(2, false);
  ASSERT_TRUE(WaitForDisk());
  window->OnAlarmLinkage(AlarmActionShowVideo, devs[1]->Host(), devs[1]->Port(), 0, 1);
  ASSERT_TRUE(WaitUntil([&] { return window->frmPopupVideo != nullptr && window->frmPopupVideo->isVisible(); }));
  TfrmPopupVideo* popup = window->frmPopupVideo;
  ASSERT_TRUE(WaitUntil(
      [&] {
        popup->pnShow->update();
        auto frame = popup->pnShow->NewestFrame();
        return frame && popup->pnShow->FramesPainted() > 0;
      },
      15000))
      << "decoded pictures in the popup";
  EXPECT_TRUE(popup->Opened());
  EXPECT_FALSE(popup->shp1->isVisible());
  EXPECT_TRUE(popup->lb1->text().startsWith("Video source: CAM2, channel: ")) << popup->lb1->text().toStdString();
  // Its player's port lies above every window of the 81-window grid.
  ASSERT_NE(popup->Reader(), nullptr);
  EXPECT_EQ(popup->Reader()->WindowIndex, TfrmPopupVideo::kPopupPortBase);
  EXPECT_GT(popup->Reader()->WindowIndex, 80);
  // The same camera again changes nothing and answers false.
  TNetDVRDirect* reader = popup->Reader();
  EXPECT_FALSE(popup->OpenVideo("CAM2", "CAM2", devs[1]->Host(), devs[1]->Port(), 0, false));
  EXPECT_EQ(popup->Reader(), reader);
  // A device the connection manager does not know: false, and the next
  // request is handled as usual.
  EXPECT_FALSE(popup->OpenVideo("X", "X", "127.0.0.99", 8000, 0, false));
  EXPECT_TRUE(popup->OpenVideo("CAM1", "CAM1", devs[0]->Host(), devs[0]->Port(), 0, false));
  ASSERT_TRUE(WaitUntil([&] { return popup->pnShow->NewestFrame() != nullptr; }, 15000));

  QTest::mouseClick(popup->btnCapture, Qt::LeftButton);
  EXPECT_EQ(popup->LastMessage, "Capture image success!");
  EXPECT_EQ(FilesUnder(DiskD() + "/PDB/127.0.0.2", "*.JPG").size(), 1u);
  // No disk chosen: refused, and told as the main window tells it; the
  // service's own failure only when there is no disk manager.
  FakeDiskManager none;
  const std::string missing = compat::AppPath() + "gone/D";
  struct Case {
    const char* name;
    TDiskManagerView* manager;
    std::string drives;
    std::string told;
  } cases[] = {
      {"no disk chosen", &none, "", "No recording disk is set or has room!"},
      {"drive folder missing", &none, "[Drives]\nD=" + missing + "\n",
       "The recording folder " + missing + " does not exist!"},
      {"no disk manager", nullptr, "", "Disk service did not start, please reinstall!"},
  };
  for (const Case& c : cases) {
    if (!c.drives.empty()) ASSERT_TRUE(compat::AtomicWriteFile(compat::AppPath() + "drives.ini", c.drives));
    compat::ReloadDriveMap();
    SetSnapshotDiskManager(c.manager);
    QTest::mouseClick(popup->btnCapture, Qt::LeftButton);
    SetSnapshotDiskManager(window->DiskManager.get());
    compat::DeleteFile(compat::AppPath() + "drives.ini");
    compat::ReloadDriveMap();
    EXPECT_EQ(popup->LastMessage, c.told) << c.name;
    EXPECT_EQ(FilesUnder(DiskD() + "/PDB/127.0.0.2", "*.JPG").size(), 1u) << c.name;
  }
  EXPECT_FALSE(QDir(QString::fromStdString(missing)).exists()) << "nothing made";

  const QString folder = QStringLiteral(VISTAMON_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(popup->grab().save(folder + "/popup_video.png"));
  popup->close();
  EXPECT_EQ(popup->Reader(), nullptr);
}

// The popup's snapshot in a home whose picture index cannot be written: it
// tells "Save failed!", never a success.
TEST_F(MainCameraCommandsE2E, APopupSnapshotWhoseIndexRowCannotBeSavedIsToldAsFailed) {
  Start(1, false);
  ASSERT_TRUE(WaitForDisk());
  window->OnAlarmLinkage(AlarmActionShowVideo, devs[0]->Host(), devs[0]->Port(), 0, 1);
  ASSERT_TRUE(WaitUntil([&] { return window->frmPopupVideo != nullptr && window->frmPopupVideo->isVisible(); }));
  TfrmPopupVideo* popup = window->frmPopupVideo;
  ASSERT_TRUE(WaitUntil([&] { return popup->pnShow->NewestFrame() != nullptr; }, 15000));
  {
    // The index's journal is made beside it at its first write: a read-only
    // home refuses it.
    testsupport::ReadOnlyFolder readOnly(compat::AppPath());
    if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    QTest::mouseClick(popup->btnCapture, Qt::LeftButton);
    EXPECT_EQ(popup->LastMessage, "Save failed!");
    std::vector<TFileIndexData> rows;
    EXPECT_EQ(SnapshotIndex != nullptr ? SnapshotIndex->ListAll(rows, 10) : 0, 0);
  }
  // Once the home takes the row, the snapshot succeeds.
  QTest::mouseClick(popup->btnCapture, Qt::LeftButton);
  EXPECT_EQ(popup->LastMessage, "Capture image success!");
  std::vector<TFileIndexData> rows;
  EXPECT_EQ(SnapshotIndex != nullptr ? SnapshotIndex->ListAll(rows, 10) : 0, 1);
  popup->close();
}

TEST_F(MainCameraCommandsE2E, ScreenshotsOfTheGridMenuTheWindowToolsAndTheDeviceControlList) {
  Start(4);
  Select(0);
  Shoot("camera_tools");
  TChannel* w = window->PreviewFrame->GetChannel(1);
  QTest::mouseClick(w->VideoPanel, Qt::RightButton, {}, QPoint(40, 40));
  ASSERT_TRUE(WaitUntil([&] { return window->pmVideo->isVisible(); }, 30000));
  Shoot("camera_grid_menu", {window->pmVideo});
  window->pmVideo->hide();
  QTest::mouseClick(window->btnReboot, Qt::LeftButton);
  ASSERT_NE(window->frmDeviceControl, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->frmDeviceControl));
  window->frmDeviceControl->ONSelected(0);
  Shoot("device_control", {window->frmDeviceControl});
}

}  // namespace
