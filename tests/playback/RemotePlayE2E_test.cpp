// The SD-card player end to end: a P2P camera of the emulator keeps
// recordings on its card; the form searches them for each time window, lists
// them, plays them through the HX player port into its window, moves on to
// the next one when the data stops for 5 s, and downloads what it receives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "components/QyStdCtrls.h"
#include "core/HXRPCore.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/SkinData.h"
#include "playback/unRemotePlay.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUid = "VSTMSDCARD0000000001";

// The system's clocks, with the wall clock settable and the tick counter
// able to jump ahead.
class TestClock : public compat::Clock {
 public:
  explicit TestClock(compat::Clock& real) : real_(real) {}
  TDateTime Now() override {
    const TDateTime fixed = fixed_;
    return fixed != 0 ? fixed : real_.Now();
  }
  std::uint64_t SteadyMs() override { return real_.SteadyMs() + ahead_; }
  void SetNow(TDateTime t) { fixed_ = t; }
  void Jump(std::uint64_t ms) { ahead_ += ms; }

 private:
  compat::Clock& real_;
  std::atomic<TDateTime> fixed_{0};
  std::atomic<std::uint64_t> ahead_{0};
};

// Noon of today: the searches run then (the form's clock says so), so that
// their windows never reach into another day.
TDateTime Noon() { return std::floor(Now()) + 0.5; }

// A card recording `minutesAgo` minutes before local time `now`, in the
// camera's UTC.
devemu::P2PRecording RecordingAgo(TDateTime now, int minutesAgo, int seconds) {
  const std::time_t t = static_cast<std::time_t>(DateTimeToUnix(now)) - minutesAgo * 60;
  std::tm utc{};
  gmtime_r(&t, &utc);
  devemu::P2PRecording r;
  r.year = utc.tm_year + 1900;
  r.month = utc.tm_mon + 1;
  r.day = utc.tm_mday;
  r.hour = utc.tm_hour;
  r.minute = utc.tm_min;
  r.second = utc.tm_sec;
  r.eventType = minutesAgo % 2 ? 1 : 0;
  r.seconds = seconds;
  return r;
}

// A local time as the camera's UTC device time of a search request.
std::vector<std::uint8_t> DeviceTime(const SYSTEMTIME& local) {
  const std::time_t t = static_cast<std::time_t>(DateTimeToUnix(SystemTimeToDateTime(local)));
  std::tm utc{};
  gmtime_r(&t, &utc);
  const int year = utc.tm_year + 1900;
  return {static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(year >> 8),
          static_cast<std::uint8_t>(utc.tm_mon + 1), static_cast<std::uint8_t>(utc.tm_mday), 0,
          static_cast<std::uint8_t>(utc.tm_hour), static_cast<std::uint8_t>(utc.tm_min),
          static_cast<std::uint8_t>(utc.tm_sec)};
}

bool WaitGui(const std::function<bool()>& pred, std::chrono::milliseconds limit = 8000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

// Answers the next modal dialog of type D with act.
template <class D>
void AnswerNext(std::function<void(D*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }

class RemotePlayE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    bin = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    compat::SetAppPath(bin);
    AppPath = bin;
    SkinPath = SkinFolder(AppPath, 0);
    ASSERT_TRUE(emulated.StartP2PDirectory());
    ASSERT_TRUE(TIotcNetDVR::Init());
    clock = std::make_unique<TestClock>(compat::CurrentClock());
    compat::SetClock(clock.get());
    noon = Noon();
    clock->SetNow(noon);
  }
  void TearDown() override {
    form.reset();
    adapter.reset();
    compat::SetClock(nullptr);
    TIotcNetDVR::Cleanup();
    emulated.Stop();
  }
  // A logged-in P2P camera with these card recordings, and the form for it.
  void Open(std::vector<devemu::P2PRecording> recordings) {
    devemu::DeviceConfig c;
    c.p2p.recordings = std::move(recordings);
    camera = emulated.AddP2P(kUid, c);
    ASSERT_NE(camera, nullptr);
    adapter = std::make_unique<TIotcNetDVR>();
    testsupport::PointAt(*adapter, *camera);
    adapter->SetActive(true);
    ASSERT_TRUE(adapter->LoggedIn);
    form = std::make_unique<TfrmRemotePlay>([this](const std::string& host, WORD) -> TNetDVRBase* {
      return host == kUid ? adapter.get() : nullptr;
    });
    form->DeviceKey = kUid;
    form->show();
    ASSERT_EQ(form->Device(), adapter.get());
  }
  int Rows() const { return form->lvFile->topLevelItemCount(); }
  // Searches with a time window; answers the window the camera was asked for.
  std::vector<std::uint8_t> Search(int window) {
    form->cbbTime->setCurrentIndex(window);
    const std::size_t before = camera->P2P()->Received(0x318).size();
    Click(form->imgbtnSearch);
    const auto asked = camera->P2P()->Received(0x318);
    if (asked.size() != before + 1) return {};
    return asked.back().data;
  }
  static void ExpectWindow(const std::vector<std::uint8_t>& request, const SYSTEMTIME& from,
                           const SYSTEMTIME& to) {
    ASSERT_GE(request.size(), 20u);
    const auto f = DeviceTime(from), t = DeviceTime(to);
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + 4, request.begin() + 12), f);
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin() + 12, request.begin() + 20), t);
  }
  bool Receiving() {
    const DWORD a = form->LastDataTick;
    return WaitGui([&] { return form->LastDataTick != 0 && form->LastDataTick != a; });
  }

  std::string bin;
  TDateTime noon = 0;
  testsupport::EmulatedDevices emulated;
  std::unique_ptr<TestClock> clock;
  devemu::Device* camera = nullptr;
  std::unique_ptr<TIotcNetDVR> adapter;
  std::unique_ptr<TfrmRemotePlay> form;
};

TEST(RemotePlayWindows, TheLastHourHalfADayAndAChosenDay) {
  SYSTEMTIME from{}, to{};
  const TDateTime eight = EncodeDateTime(2016, 6, 15, 8, 0, 0);
  TfrmRemotePlay::SearchWindow(TfrmRemotePlay::twHalfDay, eight, 0, from, to);
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(from)), "2016-06-15 00:00:00");
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(to)), "2016-06-15 08:00:00");
  const TDateTime three = EncodeDateTime(2016, 6, 15, 15, 0, 0);
  TfrmRemotePlay::SearchWindow(TfrmRemotePlay::twHalfDay, three, 0, from, to);
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(from)), "2016-06-15 03:00:00");
  TfrmRemotePlay::SearchWindow(TfrmRemotePlay::twOneHour, three, 0, from, to);
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(from)), "2016-06-15 14:00:00");
  TfrmRemotePlay::SearchWindow(TfrmRemotePlay::twSelect, three, EncodeDate(2016, 6, 14), from, to);
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(from)), "2016-06-14 00:00:00");
  EXPECT_EQ(FormatDateTime("YYYY-MM-DD HH:NN:SS", SystemTimeToDateTime(to)), "2016-06-14 23:59:59");
  EXPECT_EQ(from.wDayOfWeek, 0);
  EXPECT_EQ(from.wMilliseconds, 0);
}

TEST_F(RemotePlayE2E, EachTimeWindowListsTheCardsRecordings) {
  Open({RecordingAgo(noon, 40, 2), RecordingAgo(noon, 20, 2), RecordingAgo(noon, 10, 2)});

  // The last hour.
  auto asked = Search(TfrmRemotePlay::twOneHour);
  ASSERT_FALSE(asked.empty());
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(form->StartTimes.size(), 3u);
  EXPECT_EQ(form->lbCount->text().toStdString(), "Current number: 3");
  const TDateTime first = noon - 40 / 1440.0;
  EXPECT_EQ(form->lvFile->topLevelItem(0)->text(1).toStdString(),
            FormatDateTime("YYYY-MM-DD HH:NN:SS", first));
  EXPECT_EQ(form->lvFile->topLevelItem(0)->text(0), "0");

  // Half a day, at 08:00 and at 15:00 of today.
  const TDateTime today = std::floor(Now());
  for (int hour : {8, 15}) {
    clock->SetNow(today + hour / 24.0);
    asked = Search(TfrmRemotePlay::twHalfDay);
    SYSTEMTIME from = DateTimeToSystemTime(today + (hour == 8 ? 0 : 3) / 24.0);
    SYSTEMTIME to = DateTimeToSystemTime(today + hour / 24.0);
    ExpectWindow(asked, from, to);
    EXPECT_EQ(Rows(), 3) << "the card answers by whole days";
  }
  clock->SetNow(noon);

  // A chosen day: the whole of it.
  form->cbbTime->setCurrentIndex(TfrmRemotePlay::twSelect);
  EXPECT_TRUE(form->dtpTime->isVisible());
  form->dtpTime->setDate(QDate::currentDate());
  asked = Search(TfrmRemotePlay::twSelect);
  ExpectWindow(asked, DateTimeToSystemTime(today), DateTimeToSystemTime(today + EncodeTime(23, 59, 59, 0)));
  EXPECT_EQ(Rows(), 3);
}

TEST_F(RemotePlayE2E, PlayShowsFramesAndTheWatchdogMovesToTheNextRecording) {
  Open({RecordingAgo(noon, 30, 1), RecordingAgo(noon, 20, 1)});
  Search(TfrmRemotePlay::twOneHour);
  ASSERT_EQ(Rows(), 2);
  form->lvFile->setCurrentItem(form->lvFile->topLevelItem(0));
  Click(form->imgbtnPlay);
  ASSERT_GT(form->PlayHandle, 0);
  EXPECT_EQ(form->lbState->text().toStdString(), "Play...");
  ASSERT_TRUE(Receiving());
  EXPECT_TRUE(WaitGui([&] { return form->pnShow->NewestFrame() != nullptr; })) << "frames shown";
  QTest::qWait(300);  // a few pictures on
  fs::create_directories(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(form->grab().save(QString(VISTAMON_SCREENSHOT_DIR) + "/sd_card_player.png"));

  // The one-second recording ends; 5 s without data move on to the next.
  const DWORD last = form->LastDataTick;
  ASSERT_TRUE(WaitGui([&] {
    const DWORD seen = form->LastDataTick;
    QTest::qWait(400);
    return seen == form->LastDataTick;
  }));
  EXPECT_EQ(form->CurrentRow, 0);
  clock->Jump(TfrmRemotePlay::kDataTimeoutMs + 1000);
  ASSERT_TRUE(WaitGui([&] { return form->CurrentRow == 1; }, 5000ms)) << last;
  EXPECT_GT(form->PlayHandle, 0);
  EXPECT_TRUE(Receiving()) << "the second recording plays";

  // After the last one nothing more plays.
  ASSERT_TRUE(WaitGui([&] {
    const DWORD seen = form->LastDataTick;
    QTest::qWait(400);
    return seen == form->LastDataTick;
  }));
  clock->Jump(TfrmRemotePlay::kDataTimeoutMs + 1000);
  EXPECT_TRUE(WaitGui([&] { return form->CurrentRow == 0; }, 5000ms));
  Click(form->imgbtnStop);
  EXPECT_EQ(form->PlayHandle, -1);
}

TEST_F(RemotePlayE2E, DownloadWritesTheStreamHeaderFirstAndKeepsOtherDaysFiles) {
  // Yesterday's and today's recordings of the same time of day.
  Open({RecordingAgo(noon, 24 * 60 + 30, 2), RecordingAgo(noon, 30, 2)});
  TempFolder scratch;
  const std::string folder = scratch.Dir;
  AnswerNext<QFileDialog>([folder](QFileDialog* d) {
    d->selectFile(QString::fromStdString(folder));
    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
  });
  Click(form->imgbtnDownload);  // pressed before playing
  ASSERT_TRUE(form->imgbtnDownload->Down());
  EXPECT_EQ(form->DownloadFolder, folder + "/" + kUid + "/");

  std::vector<std::string> files;
  for (TDateTime day : {std::floor(noon) - 1, std::floor(noon)}) {
    form->dtpTime->setDate(QDate::fromJulianDay(static_cast<qint64>(day) + 2415019));
    Search(TfrmRemotePlay::twSelect);
    ASSERT_EQ(Rows(), 1);
    form->lvFile->setCurrentItem(form->lvFile->topLevelItem(0));
    Click(form->imgbtnPlay);
    ASSERT_TRUE(Receiving());
    const std::string path = form->DownloadPath();
    EXPECT_EQ(path, form->DownloadFileName(form->StartTimes[0]));
    ASSERT_TRUE(WaitGui([&] { return fs::exists(path) && fs::file_size(path) > 1000; }));
    Click(form->imgbtnStop);
    EXPECT_EQ(form->DownloadPath(), "");
    files.push_back(path);
  }
  EXPECT_NE(files[0], files[1]);
  for (const auto& path : files) {
    ASSERT_TRUE(fs::exists(path)) << path << ": another day's download stays";
    std::ifstream in(path, std::ios::binary);
    char head[20] = {};
    in.read(head, sizeof head);
    EXPECT_EQ(std::memcmp(head, form->StreamHeader.data(), 16), 0) << "the 16-byte header first";
    EXPECT_EQ(std::memcmp(head + 16, "HXVF", 4), 0) << "then the frames as received";
  }
}

TEST_F(RemotePlayE2E, ADeviceThatIsNoP2PCameraIsNotUsed) {
  devemu::DeviceConfig c;
  c.p2p.recordings = {RecordingAgo(noon, 30, 2)};
  camera = emulated.AddP2P(kUid, c);
  ASSERT_NE(camera, nullptr);
  THikNetDVR other;
  form = std::make_unique<TfrmRemotePlay>([&](const std::string&, WORD) -> TNetDVRBase* { return &other; });
  form->DeviceKey = kUid;
  form->show();
  EXPECT_EQ(form->Device(), nullptr);
  Click(form->imgbtnSearch);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(camera->P2P()->Received(0x318).empty());
}

}  // namespace

// The form stays open while another window deletes the camera, and its
// adapter goes with it: Search then finds no camera and asks none, and a
// camera of that UID added again is the one the next Search asks.
TEST_F(RemotePlayE2E, ACameraDeletedWhileTheFormIsOpenIsNeverUsed) {
  Open({RecordingAgo(noon, 30, 2)});
  ASSERT_EQ(Rows(), 0);
  adapter->SetActive(false);
  adapter.reset();
  EXPECT_EQ(form->Device(), nullptr);
  const std::size_t asked = camera->P2P()->Received(0x318).size();
  Click(form->imgbtnSearch);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(camera->P2P()->Received(0x318).size(), asked);

  adapter = std::make_unique<TIotcNetDVR>();
  testsupport::PointAt(*adapter, *camera);
  adapter->SetActive(true);
  ASSERT_TRUE(adapter->LoggedIn);
  EXPECT_EQ(form->Device(), adapter.get());
  EXPECT_FALSE(Search(TfrmRemotePlay::twOneHour).empty());
  EXPECT_EQ(Rows(), 1);
}
