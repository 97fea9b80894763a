// Alarm rules in their file, and the alarm engine's timing on the test's
// clock, with devices that are not there (nothing to arm).
#include "core/AlarmClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "compat/encoding.h"
#include "compat/paths.h"
#include "core/AllDVRMgr.h"
#include "core/MainServices.h"
#include "core/Utilities.h"
#include "tests/core/RecordingHost.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// The read's result is not checked, so a failed read shows up in a test as unexpected contents.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  compat::ReadFile(path, bytes);
  return bytes;
}

// The members are built in the order they stand and destroyed in reverse. The rules keep a pointer
// to the devices, so devices must stand before them, and scratch comes first so that the folder
// outlives both.
class AlarmRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }
  // The new task has no rules yet; the tests add them with AddDef. The pointer is good for setting
  // up and look-ups, but after LoadFromFile the tests fetch their tasks again with GetTask.
  TAlarmTask* Task(const std::string& host, WORD port, int channel) {
    TAlarmTask* t = rules.AddTask();
    t->Host = host;
    t->Port = port;
    t->AlarmChannel = static_cast<BYTE>(channel);
    return t;
  }
  std::string FilePath() { return compat::LocalPath(rules.FileName); }

  ScratchFolder scratch;
  TDVRMgr devices;  // none: the engine has nothing to arm
  TAlarmTaskMgr rules{&devices};
};

TEST_F(AlarmRules, FileRoundTripsByteForByteSkippingRulesWithoutAction) {
  TAlarmTask* t = Task("摄像机.local", 8000, 2);
  TAlarmDef* r1 = t->AddDef();
  r1->In.Type = 1;
  r1->In.IsAnd = true;
  r1->Out.ShowWord = 1;
  r1->Out.PlayWav = 3;
  r1->Out.PlayWavLen = 10;
  // Larger than a signed 32-bit number can hold, so the comparison after loading also catches a
  // value that was written or parsed as signed.
  r1->Out.AlarmOut = 0xFFFFFFF0u;
  r1->Out.Alert = "前门报警";
  TAlarmDef* r2 = t->AddDef();  // only an alarm output: no action
  r2->Out.AlarmOut = 5;
  TAlarmDef* r3 = t->AddDef();
  r3->In.Type = 0;
  r3->Out.RecordCam = 2;
  TAlarmTask* silent = Task("127.0.0.9", 9000, 0);
  silent->AddDef()->Out.AlarmOut = 1;

  ASSERT_EQ(rules.SaveToFile(), 1);
  const std::string first = ReadAll(FilePath());
  // GBK on disk, the rules numbered by their index.
  EXPECT_NE(first.find(compat::Utf8ToGb18030("前门报警")), std::string::npos);
  // Rules keep the number of their place in the task when saved: the second rule is left out, and
  // the third stays A3 instead of moving up to A2.
  EXPECT_NE(first.find("<A1>"), std::string::npos);
  EXPECT_EQ(first.find("<A2>"), std::string::npos);
  EXPECT_NE(first.find("<A3>"), std::string::npos);
  // The task whose rules all lack an action is written bare and counts none.
  EXPECT_NE(first.find("HOST=\"127.0.0.9\""), std::string::npos);
  EXPECT_EQ(silent->GetRuleCount(), 0);

  ASSERT_EQ(rules.LoadFromFile(), 1);
  // Two tasks were in memory before the load and two are there after it: loading replaces the list
  // and does not add to it.
  ASSERT_EQ(rules.GetCount(), 2);
  TAlarmTask* back = rules.GetTask(0);
  EXPECT_EQ(back->Host, "摄像机.local");
  EXPECT_EQ(back->AlarmChannel, 2);
  ASSERT_EQ(back->GetRuleCount(), 2);
  EXPECT_EQ(back->GetDef(0)->Out.AlarmOut, 0xFFFFFFF0u);
  EXPECT_EQ(back->GetDef(0)->Out.PlayWavLen, 10);
  EXPECT_TRUE(back->GetDef(0)->In.IsAnd);
  // The gap closes on loading. What was A3 in the file is now the rule at index 1.
  EXPECT_EQ(back->GetDef(1)->Out.RecordCam, 2);
  EXPECT_EQ(rules.GetTask(1)->GetRuleCount(), 0);
  ASSERT_EQ(rules.SaveToFile(), 1);
  // The second save numbers the loaded rules 1 and 2, and drops the bare task.
  ASSERT_EQ(rules.LoadFromFile(), 1);
  ASSERT_EQ(rules.SaveToFile(), 1);
  const std::string third = ReadAll(FilePath());
  ASSERT_EQ(rules.LoadFromFile(), 1);
  ASSERT_EQ(rules.SaveToFile(), 1);
  // Bytes are compared from the third save on, not with the first: the first holds A1 and A3, and
  // loading renumbers them. From then on a load followed by a save must change nothing.
  EXPECT_EQ(ReadAll(FilePath()), third);
  EXPECT_NE(third.find(compat::Utf8ToGb18030("前门报警")), std::string::npos);
}

TEST_F(AlarmRules, MissingAttributesTakeTheirDefaults) {
  // No save has run in this test, so the folder of the rules file may not exist yet.
  compat::ForceDirectories(compat::ExtractFilePath(FilePath()));
  ASSERT_TRUE(compat::AtomicWriteFile(
      FilePath(),
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root Ver=\"1\">"
      "<_ABC HOST=\"h\"><A1><IN Type=\"2\"/><OUT EMap=\"1\"/></A1><A2><IN Type=\"1\"/></A2>"
      "<A3><OUT AlarmOut=\"7\"/></A3></_ABC></Root>"));
  rules.LoadFromFile();
  ASSERT_EQ(rules.GetCount(), 1);
  TAlarmTask* t = rules.GetTask(0);
  // The task's element is named _ABC; the leading underscore belongs to the file format and not to
  // the ID.
  EXPECT_EQ(t->TaskID, "ABC");
  EXPECT_EQ(t->Port, 8000);
  EXPECT_EQ(t->AlarmChannel, 0);
  ASSERT_EQ(t->GetRuleCount(), 1);  // the rule without OUT and the one with AlarmOut only go
  EXPECT_EQ(t->GetDef(0)->In.Type, 2);
  EXPECT_EQ(t->GetDef(0)->Out.PlayWavLen, 0);
  EXPECT_EQ(t->GetDef(0)->In.Interval, 5);
}

TEST_F(AlarmRules, ADamagedFileIsKeptAsideAndAFailedSaveIsReported) {
  compat::ForceDirectories(compat::ExtractFilePath(FilePath()));
  // The XML breaks off inside the first rule, with none of its elements closed.
  ASSERT_TRUE(compat::AtomicWriteFile(FilePath(), "<Root><_X HOST=\"a\"><A1>"));
  rules.LoadFromFile();
  EXPECT_EQ(rules.GetCount(), 0);
  Task("127.0.0.2", 8000, 0)->AddDef()->Out.ShowWord = 1;
  ASSERT_EQ(rules.SaveToFile(), 1);
  int aside = 0;
  // Looked for after the save, so this also shows that writing the new file left the damaged one's
  // copy alone. The copy must hold the same bytes, and there must be exactly one.
  for (auto& e : std::filesystem::directory_iterator(compat::ExtractFilePath(FilePath())))
    if (e.path().extension() == ".bad") {
      ++aside;
      EXPECT_EQ(ReadAll(e.path().string()), "<Root><_X HOST=\"a\"><A1>");
    }
  EXPECT_EQ(aside, 1);

  // The data folder cannot take the new file: the save says so and the old
  // file stays.
  const std::string before = ReadAll(FilePath());
  // Without write permission on the folder no file can be created in it or renamed into it, while
  // the existing one can still be read.
  std::filesystem::permissions(compat::ExtractFilePath(FilePath()),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Makes the rules differ from the file, so a save that got through would change its bytes.
  rules.GetTask(0)->GetDef(0)->Out.EMap = 1;
  const int saved = rules.SaveToFile();
  // Given back before anything is checked, so that the scratch folder can be cleaned up whatever
  // the outcome.
  std::filesystem::permissions(compat::ExtractFilePath(FilePath()), std::filesystem::perms::owner_all);
  // Root is not held back by permission bits, so for root the save may succeed and there is
  // nothing to check.
  if (geteuid() != 0) {
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadAll(FilePath()), before);
  }
}

TEST_F(AlarmRules, LookUpsUseTheFirstMatchingTaskOnly) {
  TAlarmTask* first = Task("127.0.0.2", 8000, 1);
  first->AddDef()->In.Type = 1;
  TAlarmTask* second = Task("127.0.0.2", 8000, 1);
  second->AddDef()->In.Type = 0;
  EXPECT_EQ(rules.FindTask("127.0.0.2", 8000, 1), first);
  EXPECT_NE(rules.FindRule("127.0.0.2", 8000, 1, 1), nullptr);
  // The second task does have a rule of type 0, but the search ends at the first task with this
  // host, port and channel, which has none.
  EXPECT_EQ(rules.FindRule("127.0.0.2", 8000, 1, 0), nullptr);
  EXPECT_EQ(rules.FindRule("127.0.0.2", 8001, 1, 1), nullptr);

  TAlarmDef* r = first->GetDef(0);
  r->Out.PlayWavLen = 10;
  r->Out.AlarmOut = 5;
  ASSERT_TRUE(TAlarmTaskMgr::CopyTask(first, second));
  // The target had one rule of its own and still has one: copying replaces the rules and does not
  // append them.
  EXPECT_EQ(second->GetRuleCount(), 1);
  EXPECT_EQ(second->GetDef(0)->Out.PlayWavLen, 10);
  EXPECT_EQ(second->GetDef(0)->Out.AlarmOut, 5u);
  EXPECT_FALSE(TAlarmTaskMgr::CopyTask(nullptr, second));

  std::vector<std::pair<std::string, TAlarmTask*>> hosts;
  Task("127.0.0.3", 8000, 0);
  EXPECT_EQ(rules.ListHosts(hosts), 2);
  EXPECT_EQ(hosts[0].second, first);
}

// A wave player that notes what it was asked and when (on the test's clock).
struct FakeWavePlayer : TWavePlayer {
  struct Call {
    bool play;
    std::string file;
    TDateTime at;
  };
  void Stop() override { Add({false, {}, Now()}); }
  bool Play(const std::string& file, bool loop) override {
    // The engine asks for a looping sound and ends it itself with Stop, which is why the length of
    // a sound can be tested through the stops.
    EXPECT_TRUE(loop);
    Add({true, file, Now()});
    return true;
  }
  void Add(Call c) {
    std::lock_guard g(m);
    calls.push_back(std::move(c));
  }
  std::vector<Call> Plays() {
    std::lock_guard g(m);
    std::vector<Call> out;
    for (auto& c : calls)
      if (c.play) out.push_back(c);
    return out;
  }
  // The time of the last stop after the last play, 0 while it plays.
  TDateTime StoppedAt() {
    std::lock_guard g(m);
    TDateTime at = 0;
    // A play sets the time back to 0, and a stop counts only while it is 0. After a play, a stop
    // at 5.1 s and another at 6 s, the answer is 5.1 s.
    for (auto& c : calls) at = c.play ? 0 : (at == 0 ? c.at : at);
    return at;
  }
  std::mutex m;
  std::vector<Call> calls;
};

// Runs the engine with a fake player, a recording host and a manual clock. Start must come before
// Alarm, since it creates the engine thread and connects its handlers.
class AlarmEngine : public AlarmRules {
 protected:
  void SetUp() override {
    SetWavePlayer(&sound);
    compat::ForceDirectories(scratch.Path + "AlarmWave");
    compat::AtomicWriteFile(scratch.Path + "AlarmWave/4.WAV", "RIFF");
    rule = Task("127.0.0.2", 8000, 0)->AddDef();
    rule->In.Type = 0;
  }
  void TearDown() override {
    // The engine must stop before the player is taken away. The handlers also use posted and host,
    // which are destroyed before the rules in the base class.
    rules.SetActive(false);
    SetWavePlayer(nullptr);
  }
  void Start() {
    rules.SetActive(true);
    TAlarmThread* engine = rules.Thread();
    // The handlers go through posted and not straight to the host, so that the host gets its calls
    // on the test's thread.
    engine->OnAction.Set([this](int a, const std::string& h, WORD p, int c, int k) {
      posted.OnAlarmLinkage(a, h, p, c, k);
    });
    engine->OnAlarmEvent.Set([this](int k, const std::string& h, WORD p, int c, int s) {
      posted.OnAlarmArrived(k, h, p, c, s);
    });
  }
  void Alarm(int channel = 0) { rules.Thread()->PostAlarm(0, "127.0.0.2", 8000, channel, 0); }
  int Arrived() { return static_cast<int>(host.Calls("OnAlarmArrived").size()); }
  // TDateTime counts in days, hence the factor.
  double Seconds(TDateTime t) { return (t - start) * compat::kSecondsPerDay; }

  compat::ManualClock clock;
  // Must stand between clock and start: it puts the manual clock in place, and start then reads
  // its time from that clock.
  compat::ScopedClock scopedClock{clock};
  const TDateTime start = Now();
  FakeWavePlayer sound;
  testsupport::RecordingHost host;
  TPostedServices posted{host};
  TAlarmDef* rule = nullptr;
};

TEST_F(AlarmEngine, ARuleFiresItsActionsInOrderOncePerInterval) {
  rule->Out.SendMail = 1;
  rule->Out.ShowWord = 1;
  rule->Out.UpToFTP = 1;
  rule->Out.RecordCam = 2;
  rule->Out.ShowVideo = 1;
  rule->Out.EMap = 1;
  rule->Out.Speek = 1;     // stored, no action
  rule->Out.PrePoint = 3;  // stored, no action
  rule->Out.AlarmOut = 1;  // stored, no action
  Start();
  Alarm(1);  // no rule for this channel: nothing
  Alarm();
  // The actions are read as soon as the arrival is seen, so this relies on the engine reporting an
  // alarm's actions before the alarm itself.
  ASSERT_TRUE(WaitUntil([&] { return Arrived() == 1; }));
  std::vector<std::vector<int>> actions;
  for (auto& c : host.Calls("OnAlarmLinkage")) actions.push_back(c.values);
  EXPECT_EQ(actions, (std::vector<std::vector<int>>{
                         {2, 0, 0}, {1, 0, 0}, {4, 1, 0}, {0, 0, 0}, {5, 0, 0}, {6, 0, 0}}));
  for (auto& c : host.Calls()) EXPECT_EQ(c.thread, std::this_thread::get_id());

  clock.Advance(1000);
  Alarm();  // within the 5 s interval
  clock.Advance(5000);
  Alarm();  // 6 s after the first
  ASSERT_TRUE(WaitUntil([&] { return Arrived() == 2; }));
  // Two firings of six actions each. Had the alarm at 1 s fired as well, there would be 18.
  EXPECT_EQ(host.Calls("OnAlarmLinkage").size(), 12u);
  EXPECT_TRUE(sound.Plays().empty());
}

TEST_F(AlarmEngine, TheSoundHoldsForItsLengthAfterTheLastTrigger) {
  rule->Out.PlayWav = 4;
  rule->Out.PlayWavLen = 3;
  // Shorter than the 2 s between the two alarms; with the default of 5 the second one would be
  // ignored and could not extend the sound.
  rule->In.Interval = 1;
  Start();
  Alarm();
  ASSERT_TRUE(WaitUntil([&] { return sound.Plays().size() == 1; }));
  // Found whatever the case of its folder and name.
  EXPECT_EQ(compat::ExtractFileName(sound.Plays()[0].file), "4.WAV");
  clock.Advance(2000);
  Alarm();  // extends the sound
  ASSERT_TRUE(WaitUntil([&] { return Arrived() == 2; }));
  // The second alarm at 2 s moved the end from 3 s to 5 s. The clock now shows 4.9 s, so the sound
  // must still play.
  clock.Advance(2900);
  // The manual clock stands still meanwhile; this real time lets the engine thread make a wrong
  // stop, if it would.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sound.StoppedAt(), 0) << "stopped before its length passed";
  clock.Advance(200);
  ASSERT_TRUE(WaitUntil([&] { return sound.StoppedAt() != 0; }));
  // The clock went from 4.9 s to 5.1 s in one step, so the stop is noted at 5.1 s and not at 5 s.
  EXPECT_NEAR(Seconds(sound.StoppedAt()), 5.1, 0.01);
  // The second alarm prolonged the running sound without starting it again.
  EXPECT_EQ(sound.Plays().size(), 1u);
}

// A sound the user put in the home plays before the one that comes with the
// program; the others are the program's.
TEST(AlarmSounds, TheHomesOwnSoundBeforeTheShippedOne) {
  ScratchFolder home;
  TempFolder program;
  compat::SetProgramFolder(program.Dir);
  // Sound 1 is in the program's folder, sound 2 in both, and sound 3 in neither.
  for (const std::string& file : {program.Dir + "/alarmwave/1.wav", program.Dir + "/alarmwave/2.wav",
                                  home.Path + "alarmwave/2.wav"}) {
    ASSERT_TRUE(compat::ForceDirectories(compat::ExtractFilePath(file)));
    ASSERT_TRUE(compat::AtomicWriteFile(file, "RIFF"));
  }
  EXPECT_EQ(TAlarmThread::SoundFile(1), program.Dir + "/alarmwave/1.wav");
  EXPECT_EQ(TAlarmThread::SoundFile(2), home.Path + "alarmwave/2.wav");
  // With no file in either place the answer is still the program's path, so a returned path does
  // not mean that the file exists.
  EXPECT_EQ(TAlarmThread::SoundFile(3), program.Dir + "/alarmwave/3.wav");
  // The setting outlives this test, so it is put back for those that follow.
  compat::SetProgramFolder("");
}

TEST_F(AlarmEngine, AnAlarmWithoutARuleDoesNothing) {
  rule->Out.ShowWord = 1;
  rule->Out.PlayWav = 4;
  Start();
  rules.Thread()->PostAlarm(0, "127.0.0.7", 8000, 0, 0);
  rules.Thread()->PostAlarm(1, "127.0.0.2", 8000, 0, 0);  // no motion rule
  // There is no event to wait for when nothing should happen, so the engine gets a fixed time to
  // do something wrong.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Calls posted to this thread reach the host only when its events are processed; without this
  // the host would look empty even if the engine had acted.
  QCoreApplication::processEvents();
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_TRUE(sound.Plays().empty());
}

}  // namespace
