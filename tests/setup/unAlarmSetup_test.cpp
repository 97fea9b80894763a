// The alarm linkage page offscreen over a device tree of two devices and the
// rule file: what its boxes store per alarm type, what the file keeps that
// the page does not show, the numbers of the file it trusts, and copying.
#include "setup/unAlarmSetup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <set>

#include "core/AlarmClass.h"
#include "core/QtWavePlayer.h"
#include "core/Utilities.h"
#include "core/Device.h"
#include "setup/unAllSetup.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class AlarmSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (int i = 0; i < 2; ++i) {
      TNetDVR* d = layer->AddDevice();
      d->DeviceName = "DVR" + std::to_string(i + 1);
      d->Host = "127.0.0." + std::to_string(2 + i);
      d->Port = 8000;
      d->ChannelCount = 4;
    }
    hub.DeviceMgr = &devices;
    TfrmAlarmSetup::Prompt = [this](const std::string& text, int) { told.push_back(text); };
    TfrmAlarmSetup::Balloon = [this](const std::string& text, QWidget*) { told.push_back(text); };
  }
  void TearDown() override {
    page.reset();
    TfrmAlarmSetup::Prompt = nullptr;
    TfrmAlarmSetup::Balloon = nullptr;
  }

  void Open() {
    page = std::make_unique<TfrmAlarmSetup>(&hub);
    page->resize(1003, 528);
    page->show();
    QCoreApplication::processEvents();
  }
  QTreeWidgetItem* DeviceNode(const std::string& host) {
    for (QTreeWidgetItemIterator it(page->tvAlarm); *it; ++it)
      if (auto* d = dynamic_cast<TNetDVR*>(TreeNodeObject(*it)); d && d->Host == host) return *it;
    return nullptr;
  }
  void ClickDevice(const std::string& host) {
    QTreeWidgetItem* node = DeviceNode(host);
    ASSERT_NE(node, nullptr);
    page->tvAlarm->scrollToItem(node);
    QTest::mouseClick(page->tvAlarm->viewport(), Qt::LeftButton, {}, page->tvAlarm->visualItemRect(node).center());
    ASSERT_EQ(page->tvAlarm->currentItem(), node);
  }
  void ClickType(int row) {
    QTreeWidgetItem* item = page->lvAlarmInType->topLevelItem(row);
    QTest::mouseClick(page->lvAlarmInType->viewport(), Qt::LeftButton, {},
                      page->lvAlarmInType->visualItemRect(item).center());
    ASSERT_EQ(page->CurrentType(), row);
  }
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
  // The rule of that kind of a device's alarm channel, as the file has it.
  static std::optional<TAlarmOut> Saved(const std::string& host, int channel, int kind) {
    TAlarmTaskMgr saved(nullptr);
    saved.LoadFromFile();
    TAlarmDef* rule = saved.FindRule(host, 8000, channel, kind);
    if (!rule) return std::nullopt;
    TAlarmOut out;
    out.Assign(rule->Out);
    return out;
  }
  static void WriteRule(const std::function<void(TAlarmOut&)>& fill) {
    TAlarmTaskMgr rules(nullptr);
    TAlarmTask* task = rules.AddTask();
    task->Host = "127.0.0.2";
    task->Port = 8000;
    TAlarmDef* rule = task->AddDef();
    rule->In.Type = 0;
    fill(rule->Out);
    ASSERT_EQ(rules.SaveToFile(), 1);
  }

  ScratchFolder scratch;
  TDeviceManager devices{"DevData.xml"};
  TfrmAllSetup hub;
  std::unique_ptr<TfrmAlarmSetup> page;
  std::vector<std::string> told;
};

TEST_F(AlarmSetup, ATickSurvivesSwitchingTheTypeAwayAndBack) {
  Open();
  ClickDevice("127.0.0.2");
  EXPECT_FALSE(page->chkVideo->isChecked());
  Click(page->chkVideo);
  ClickType(1);
  EXPECT_FALSE(page->chkVideo->isChecked()) << "Video Motion has no rule yet";
  Click(page->chkAlarmWord);
  ClickType(0);
  EXPECT_TRUE(page->chkVideo->isChecked());
  EXPECT_FALSE(page->chkAlarmWord->isChecked());
  // Another device and back: the rules went with their device.
  ClickDevice("127.0.0.3");
  EXPECT_FALSE(page->chkVideo->isChecked());
  ClickDevice("127.0.0.2");
  EXPECT_TRUE(page->chkVideo->isChecked());
  Click(page->btnSave);
  EXPECT_EQ(told, std::vector<std::string>{"Save Success"});
  ASSERT_TRUE(Saved("127.0.0.2", 0, 0));
  EXPECT_EQ(Saved("127.0.0.2", 0, 0)->ShowVideo, 1);
  ASSERT_TRUE(Saved("127.0.0.2", 0, 1));
  EXPECT_EQ(Saved("127.0.0.2", 0, 1)->ShowWord, 1);
}

TEST_F(AlarmSetup, SoundAndCameraTicksStoreTheirNumbers) {
  Open();
  ClickDevice("127.0.0.2");
  EXPECT_FALSE(page->cbbSelSound->isEnabled());
  Click(page->chkSound);
  EXPECT_TRUE(page->cbbSelSound->isEnabled());
  page->cbbSelSound->setCurrentIndex(2);
  EXPECT_EQ(page->cbbSelSound->currentText().toStdString(), "Audio03");
  Click(page->chkRecord);
  page->cbbRecord->setCurrentIndex(1);
  Click(page->btnSave);
  auto out = Saved("127.0.0.2", 0, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->PlayWav, 3);
  EXPECT_EQ(out->RecordCam, 2);
}

// Records what "Play" asked the sound output to play.
struct HeardSounds : TWavePlayer {
  void Stop() override {}
  bool Play(const std::string& fileName, bool) override {
    played.push_back(fileName);
    return true;
  }
  std::vector<std::string> played;
};

TEST_F(AlarmSetup, PlayOpensTheHomesOwnSoundFirstElseTheShippedOneElseTellsItIsMissing) {
  HeardSounds sound;
  SetWavePlayer(&sound);
  Open();
  ClickDevice("127.0.0.2");
  Click(page->chkSound);
  page->cbbSelSound->setCurrentIndex(2);
  // An empty home plays the sound that comes with the program.
  const std::string shipped = TAlarmThread::SoundFile(3);
  EXPECT_EQ(shipped, compat::ShippedPath("alarmwave/3.Wav"));
  Click(page->btnPlayWave);
  EXPECT_EQ(sound.played, std::vector<std::string>{shipped});
  EXPECT_TRUE(told.empty()) << told.back();
  // The home's own sound of that number comes first.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(scratch.Path + "alarmwave")));
  ASSERT_TRUE(compat::AtomicWriteFile(scratch.Path + "alarmwave/3.wav", "RIFF"));
  Click(page->btnPlayWave);
  EXPECT_EQ(sound.played.back(), scratch.Path + "alarmwave/3.wav");
  // Neither the home nor the program has sound 4: told, not attempted.
  page->cbbSelSound->setCurrentIndex(3);
  compat::SetProgramFolder(scratch.Path);
  Click(page->btnPlayWave);
  compat::SetProgramFolder("");
  EXPECT_EQ(sound.played.size(), 2u);
  EXPECT_EQ(told, std::vector<std::string>{"The audio file does not exist!"});
  SetWavePlayer(nullptr);
}

TEST(AlarmSounds, NineShortDistinctWavesComeWithTheProgram) {
  std::set<std::vector<std::int16_t>> distinct;
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    const std::string file = compat::ShippedPath("alarmwave\\" + std::to_string(n) + ".Wav");
    std::string bytes;
    ASSERT_TRUE(compat::ReadFile(file, bytes)) << file;
    // A whole RIFF file whose header counts what it holds, as strict players
    // demand; its samples as the program reads them.
    ASSERT_GE(bytes.size(), 44u);
    const auto le32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    EXPECT_EQ(le32(4), bytes.size() - 8);
    TWaveSound wave;
    ASSERT_TRUE(ReadWaveFile(file, wave));
    const double seconds = static_cast<double>(wave.Samples.size()) / wave.Channels / wave.Rate;
    EXPECT_GE(seconds, 0.3);
    EXPECT_LE(seconds, 3.0);
    const auto loudest = std::max_element(wave.Samples.begin(), wave.Samples.end(),
                                          [](int a, int b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(*loudest), 3000) << "audible";
    distinct.insert(wave.Samples);
  }
  EXPECT_EQ(distinct.size(), 9u);
}

TEST_F(AlarmSetup, HiddenBoxesRoundTripAndAnAllClearedRuleIsNotWritten) {
  WriteRule([](TAlarmOut& o) {
    o.ShowWord = 1;
    o.EMap = 1;
    o.PrePoint = 1;
    o.UpToFTP = 1;
    o.SendMail = 1;
  });
  Open();
  ClickDevice("127.0.0.2");
  EXPECT_TRUE(page->chkAlarmWord->isChecked());
  EXPECT_TRUE(page->chkMap->isChecked());
  EXPECT_FALSE(page->chkMap->isVisible());
  Click(page->chkVideo);
  Click(page->btnSave);
  auto out = Saved("127.0.0.2", 0, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::vector<int>({out->ShowWord, out->ShowVideo, out->EMap, out->PrePoint, out->UpToFTP, out->SendMail}),
            std::vector<int>({1, 1, 1, 1, 1, 1}));

  // Every action cleared, the hidden ones too: nothing of the rule is written.
  page->SetAllActions(false);
  Click(page->btnSave);
  EXPECT_FALSE(Saved("127.0.0.2", 0, 0));
}

TEST_F(AlarmSetup, NumbersOfTheFileOutsideTheListsShowUnticked) {
  struct Case {
    int playWav, recordCam;
    bool sound, record;
    int soundIndex, recordIndex;
  };
  const Case cases[] = {
      {3, 2, true, true, 2, 1},
      {10, 5, false, false, 0, 0},     // beyond nine sounds and four channels
      {255, 0x7fffffff, false, false, 0, 0},
      {0, -1, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    WriteRule([&](TAlarmOut& o) {
      o.ShowWord = 1;
      o.PlayWav = static_cast<BYTE>(c.playWav);
      o.RecordCam = c.recordCam;
    });
    Open();
    ClickDevice("127.0.0.2");
    EXPECT_EQ(page->chkSound->isChecked(), c.sound) << c.playWav;
    EXPECT_EQ(page->cbbSelSound->currentIndex(), c.soundIndex) << c.playWav;
    EXPECT_EQ(page->chkRecord->isChecked(), c.record) << c.recordCam;
    EXPECT_EQ(page->cbbRecord->currentIndex(), c.recordIndex) << c.recordCam;
    EXPECT_TRUE(page->chkAlarmWord->isChecked());
  }
}

TEST_F(AlarmSetup, CopyTakesTheBoxesAsShownAndNothingTickedStillSucceeds) {
  Open();
  ClickDevice("127.0.0.2");
  Click(page->btnCopy);
  ASSERT_TRUE(page->pnlCopyDev->isVisible());
  Click(page->jlCopyOK);
  EXPECT_EQ(told, std::vector<std::string>{"Copy Success!"});

  Click(page->chkAlarmWord);  // changed, not saved
  Click(page->btnCopy);
  ASSERT_EQ(page->chklstDev->count(), 8);
  page->chklstDev->item(6)->setCheckState(Qt::Checked);  // DVR2, channel 3
  Click(page->jlCopyOK);
  EXPECT_EQ(told.back(), "Copy Success!");
  Click(page->btnSave);
  auto copied = Saved("127.0.0.3", 2, 0);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->ShowWord, 1);
}

TEST_F(AlarmSetup, Screenshot) {
  Open();
  ClickDevice("127.0.0.2");
  Click(page->chkAlarmWord);
  Click(page->chkSound);
  Click(page->chkRecord);
  ASSERT_TRUE(QDir().mkpath(VISTAMON_SCREENSHOT_DIR));
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_alarm_linkage.png"));
}

}  // namespace

// Devices another window deletes while the page is open: the channels
// ticked in the open copy panel take nothing ("Copy Success!" is not told)
// and the file gets no rule for them; a click on the deleted device's node
// shows the tree anew; and a page shown again after a device was replaced by
// one of as many channels lists the new one, not the one gone.
TEST_F(AlarmSetup, DevicesDeletedWhileThePageIsOpenTakeNoRules) {
  Open();
  ClickDevice("127.0.0.2");
  Click(page->chkAlarmWord);
  Click(page->btnCopy);
  ASSERT_EQ(page->chklstDev->count(), 8);
  for (int i = 0; i < 8; ++i) page->chklstDev->item(i)->setCheckState(Qt::Checked);
  const std::string goneRow = page->chklstDev->item(4)->text().toStdString();
  TLayer* layer = devices.Layers.front().get();
  layer->DeleteDevice(layer->GetDevice(1));  // DVR2, 127.0.0.3
  Click(page->jlCopyOK);
  EXPECT_EQ(told, std::vector<std::string>{goneRow + " was deleted in another window."});
  EXPECT_EQ(page->chklstDev->count(), 4) << "the list shows what is left";
  Click(page->btnSave);
  EXPECT_FALSE(Saved("127.0.0.3", 0, 0));
  EXPECT_FALSE(Saved("127.0.0.3", 2, 0));

  // A click on the node of a device deleted since shows the tree anew.
  TNetDVR* third = layer->AddDevice();
  third->DeviceName = "DVR3";
  third->Host = "127.0.0.4";
  third->Port = 8000;
  third->ChannelCount = 4;
  page->hide();
  page->show();
  const auto dvr3 = page->tvAlarm->findItems("DVR3", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(dvr3.size(), 1);
  layer->DeleteDevice(third);
  QTest::mouseClick(page->tvAlarm->viewport(), Qt::LeftButton, {}, page->tvAlarm->visualItemRect(dvr3.first()).center());
  QTRY_VERIFY(page->tvAlarm->findItems("DVR3", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());

  // Replaced by one of as many channels while the page was hidden.
  page->hide();
  layer->DeleteDevice(layer->GetDevice(0));
  TNetDVR* fourth = layer->AddDevice();
  fourth->DeviceName = "DVR4";
  fourth->Host = "127.0.0.5";
  fourth->Port = 8000;
  fourth->ChannelCount = 4;
  page->show();
  ASSERT_EQ(page->chklstDev->count(), 4);
  EXPECT_TRUE(page->chklstDev->item(0)->text().startsWith("DVR4"));
  EXPECT_TRUE(page->tvAlarm->findItems("DVR1", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
  EXPECT_EQ(page->tvAlarm->findItems("DVR4", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}
