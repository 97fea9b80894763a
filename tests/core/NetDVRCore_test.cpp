// The adapter framework: series list, channels, streams and the stream
// dispatch, against an adapter that records what it is asked.
#include "core/NetDVRCore.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/CruiseCore.h"
#include "core/Language.h"
#include "tests/core/FakeDVR.h"

namespace {

// Records what the framework asks of it and plays a device library that hands out handles 100, 101
// and so on. The lists have no lock, so a test must not read them while another thread may be
// calling in.
class FakeAdapter : public StubDVR {
 public:
  // StopCruises comes first, while the object is still complete, because a tour step on the timer
  // thread calls this class's PTZControl. Only after it returns may the flags say the adapter is
  // being taken apart.
  ~FakeAdapter() override {
    StopCruises();
    whole = false;
    Active = false;
  }
  // The request is recorded even when refused. A successful open is entered under the same handle
  // that is returned, which is how CloseChannel finds it again.
  int OpenChannel(BYTE channel, BYTE linkMode, BYTE stream, HWND window) override {
    opens.push_back({channel, linkMode, stream, window == nullptr});
    if (refuseOpen) return -1;
    AddOpenStream(channel, stream, nextHandle);
    return nextHandle++;
  }
  // A refused close keeps the open stream record, as the stream is still running.
  bool CloseChannel(int handle) override {
    closes.push_back(handle);
    if (refuseClose) return false;
    RemoveOpenStream(handle);
    return true;
  }
  int PTZControl(BYTE channel, WORD command, WORD speed) override {
    // Runs on the calling thread before the command is recorded, so a test can hold a tour step in
    // the middle.
    if (ptzHook) ptzHook();
    ptz.push_back({channel, command, speed});
    return 1;
  }

  // No names are passed, so the channels get their default ones.
  void MakeChannels(int n) { BuildChannels(n, nullptr); }

  struct Open {
    int channel, linkMode, stream;
    bool noWindow;
  };
  struct Ptz {
    int channel, command, speed;
  };
  std::vector<Open> opens;
  std::vector<int> closes;
  std::vector<Ptz> ptz;
  bool refuseOpen = false, refuseClose = false;
  std::function<void()> ptzHook;
  // Atomic because the destructor clears it on one thread while a tour step may read it on
  // another.
  std::atomic<bool> whole{true};
  int nextHandle = 100;
};

}  // namespace

TEST(DeviceSeries, ThirtyEightRowsAndTheAdapterOfEachCode) {
  EXPECT_STREQ(DVRSeriesNames[0], "hik series");
  EXPECT_STREQ(DVRSeriesNames[10], "hxv series");
  EXPECT_STREQ(DVRSeriesNames[16], "tps sereis");
  EXPECT_STREQ(DVRSeriesNames[17], "wsv sereis");
  EXPECT_STREQ(DVRSeriesNames[21], "tmc series");
  EXPECT_STREQ(DVRSeriesNames[32], "reserved 2(unused)");
  EXPECT_STREQ(DVRSeriesNames[DVRSeriesCount - 1], "user defined");
  EXPECT_EQ(DVRSeriesCount, 38);
  EXPECT_STREQ(DVRKindNames[3], "IPCam");

  for (int code = 0; code < DVRSeriesCount; ++code) {
    // Code 10 gives HX whatever the second argument is. Code 32 is the one the argument changes:
    // Hik for false, Iotc for true.
    TAdapterClass expected = code == 10 ? TAdapterClass::HX : TAdapterClass::Hik;
    EXPECT_EQ(AdapterClassFor(code, false), expected) << code;
    EXPECT_EQ(AdapterClassFor(code, true), code == 32 ? TAdapterClass::Iotc : expected) << code;
  }
}

TEST(Adapter, ConstructionValues) {
  FakeAdapter d;
  EXPECT_FALSE(d.UseDataCallback);
  EXPECT_TRUE(d.NoLoopReconnect);
  EXPECT_TRUE(d.LastReportedOnline);
  EXPECT_TRUE(d.DataEnabled);
  EXPECT_FALSE(d.Removed);
  EXPECT_EQ(d.AlarmHandle, -1);
  EXPECT_EQ(d.ChannelCount, 0);
  // With no channels built, index 0 is already out of range and gives null.
  EXPECT_EQ(d.GetChannel(0), nullptr);
}

TEST(Adapter, SetHostDecidesWhetherToResolve) {
  struct Case {
    BYTE type;
    const char* host;
    bool needsDNS;
    std::int32_t ip;
  } cases[] = {
      {32, "ABCDEFGHIJKLMNOPQRST", false, -1},
      {0, "camera.local", true, -1},
      {0, "127.0.0.2", false, static_cast<std::int32_t>(inet_addr("127.0.0.2"))},
  };
  for (const auto& c : cases) {
    FakeAdapter d;
    // SetHost settles NeedsDNS and IPValue on the spot, so the type has to be in place before it.
    d.TypeCode = c.type;
    d.SetHost(c.host);
    EXPECT_EQ(d.Host, c.host);
    EXPECT_EQ(d.NeedsDNS, c.needsDNS) << c.host;
    EXPECT_EQ(d.IPValue, c.ip) << c.host;
  }
}

TEST(Adapter, RefreshAddressKeepsTheLastAddressWhenResolutionFails) {
  FakeAdapter d;
  // A 64-character label is no DNS name: the look-up fails on this machine
  // and no query leaves it.
  d.SetHost(std::string(64, 'a') + ".invalid");
  ASSERT_TRUE(d.NeedsDNS);
  d.IPValue = 0x0200007F;
  d.RefreshAddress();
  EXPECT_EQ(d.IPValue, 0x0200007F);
}

TEST(Adapter, ChannelsCarryDefaultNamesInTheOperatorsLanguageAndAreFreedWithNotice) {
  // A camera its device does not name (a P2P camera found by a search) is
  // called as the shipped language files say.
  for (const auto& [language, name] : {std::pair{0, "摄像机01"}, {2, "Camera 01"}, {3, "Telecamera 01"}}) {
    LanguageIndex = language;
    // Translations are cached, so changing the index alone could still give the name in the
    // previous language.
    ResetTranslationCache();
    FakeAdapter named;
    named.MakeChannels(1);
    EXPECT_EQ(named.GetChannel(0)->Name, name) << LanguageFileName(language);
  }
  LanguageIndex = 2;
  ResetTranslationCache();
  FakeAdapter d;
  d.MakeChannels(3);
  ASSERT_EQ(d.ChannelCount, 3);
  EXPECT_EQ(d.GetChannel(2)->Name, "Camera 03");
  // The index counts from 0 and the name from 1, so index 2 is "Camera 03".
  EXPECT_EQ(d.GetChannel(2)->Index, 2);
  EXPECT_EQ(d.GetChannel(3), nullptr);
  EXPECT_EQ(d.GetChannel(-1), nullptr);

  std::vector<int> freed;
  // The handler reads the channel's Index, so the notice must come before the channel is
  // destroyed.
  d.OnChannelFree.Set([&](TDVRChannel* ch) { freed.push_back(ch->Index); });
  d.ClearChannels();
  EXPECT_EQ(freed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(d.ChannelCount, 0);
}

TEST(Channel, ANameReadWhileItIsReplacedIsNeverTorn) {
  FakeAdapter d;
  d.MakeChannels(1);
  TDVRChannel* ch = d.GetChannel(0);
  // Different lengths as well as different letters, so a mix shows up as a wrong size or as mixed
  // content.
  const std::string a(100, 'a'), b(300, 'b');
  ch->Name = a;
  std::atomic<bool> done{false};
  std::thread names([&] {
    for (int i = 0; i < 100000; ++i) ch->Name = (i & 1) ? a : b;
    done = true;
  });
  int torn = 0;
  while (!done) {
    // Copied once and then compared twice. Reading the name for each comparison could meet two
    // different whole names and count a tear that never was.
    const std::string seen = ch->Name;
    if (seen != a && seen != b) ++torn;
  }
  names.join();
  EXPECT_EQ(torn, 0);
}

// An adapter that logs in with whatever address and login it holds, never
// successfully, and counts the ones it was handed torn.
class EditedAdapter : public StubDVR {
 public:
  EditedAdapter(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {}
  // SwitchLogin leads to Login below with the stored address, user and password.
  void SetActive(bool value) override { SwitchLogin(value); }
  bool Login(const std::string& host, const std::string& user, WORD, const std::string& password) override {
    for (const std::string* s : {&host, &user, &password})
      if (!Known(*s)) ++torn;
    // A login that never succeeds keeps the adapter logged out, so the next SetActive(true) tries
    // again.
    return false;
  }
  // The two texts never change after construction, so both threads may compare against them
  // without a lock.
  bool Known(const std::string& s) const { return s == a_ || s == b_; }
  int OpenChannel(BYTE, BYTE, BYTE, HWND) override { return -1; }
  bool CloseChannel(int) override { return false; }
  std::atomic<int> torn{0};

 private:
  const std::string a_, b_;
};

TEST(Adapter, ADeviceEditNeverTearsTheAddressOrLoginAConnectionThreadReads) {
  const std::string a(100, 'a'), b(300, 'b');
  EditedAdapter d(a, b);
  // All three start as a known text. An empty one would fail Known() and count as torn before the
  // first edit.
  d.SetHost(a);
  d.User = a;
  d.Password = a;
  std::atomic<bool> done{false};
  // The window thread edits the device, as the device manager's save does...
  std::thread edit([&] {
    for (int i = 0; i < 200000; ++i) {
      const std::string& text = (i & 1) ? a : b;
      // The type flips together with the text, so SetHost meets both kinds of host while logins
      // are running.
      d.TypeCode = (i & 1) ? P2PTypeCode : HikTypeCode;
      d.SetHost(text);
      d.User = text;
      d.Password = text;
    }
    done = true;
  });
  // ...while the reconnect thread logs it in and looks it up.
  int seen = 0;
  while (!done) {
    d.SetActive(true);
    if (!d.Known(d.Host)) ++d.torn;
    // Read once for both comparisons, since the editing thread may change it between two reads.
    const BYTE type = d.TypeCode;
    if (type != P2PTypeCode && type != HikTypeCode) ++d.torn;
    ++seen;
  }
  edit.join();
  // Shows that at least one login was tried while edits were going on; otherwise zero tears would
  // prove nothing.
  EXPECT_GT(seen, 0);
  EXPECT_EQ(d.torn, 0);
}

// An adapter freed while it still counts as logged in, as after a failed
// logout.
class LoggedInAdapter : public StubDVR {
 public:
  int OpenChannel(BYTE channel, BYTE, BYTE stream, HWND) override {
    AddOpenStream(channel, stream, 7);
    return 7;
  }
  bool CloseChannel(int) override { return true; }
  void MakeChannels(int n) { BuildChannels(n, nullptr); }
};

TEST(Adapter, FreeingAnAdapterWithOpenStreamsNeverReachesItsCloseChannel) {
  // Runs in a child process, so a crash inside the delete shows as a wrong exit status instead of
  // ending the test run.
  EXPECT_EXIT(
      {
        auto* d = new LoggedInAdapter;
        d->MakeChannels(2);
        d->Active = true;
        d->GetChannel(1)->OpenStream(0);
        d->ChannelCount = 1;  // a later login told fewer channels; the list keeps both
        delete d;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SubChannel, HeaderIsCutTo2048Bytes) {
  FakeAdapter d;
  d.MakeChannels(1);
  TSubChannel& s = d.GetChannel(0)->GetStream(1);
  std::vector<BYTE> big(5000, 0x5A);
  s.SetHeader(big.data(), static_cast<int>(big.size()));
  EXPECT_TRUE(s.HeaderReady());
  EXPECT_EQ(s.HeaderLength(), 2048);
  EXPECT_EQ(s.HeaderBytes(), std::vector<BYTE>(2048, 0x5A));
  BYTE small[10];
  // The copy is limited by the smaller side: 10 bytes of the 2048 stored. After ClearHeader the
  // same call gives 0.
  EXPECT_EQ(s.CopyHeader(small, sizeof small), 10);
  s.ClearHeader();
  EXPECT_FALSE(s.HeaderReady());
  EXPECT_EQ(s.CopyHeader(small, sizeof small), 0);
}

TEST(SubChannel, ReadersNeverSeeATornHeader) {
  // The library thread rewrites the header while readers copy it: every copy
  // must be one whole header, never a mix of two.
  FakeAdapter d;
  d.MakeChannels(1);
  TSubChannel& s = d.GetChannel(0)->GetStream(0);
  // Length and filling belong together: 2048 bytes are 0xAA and 700 bytes are 0x55. A copy with
  // one header's length and the other's bytes is therefore recognised.
  std::vector<BYTE> a(2048, 0xAA), b(700, 0x55);
  // Set before the readers start, so no copy can find an empty header, whose length 0 would count
  // as torn.
  s.SetHeader(a.data(), 2048);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      const auto& h = (i & 1) ? a : b;
      s.SetHeader(h.data(), static_cast<int>(h.size()));
    }
  });
  int torn = 0;
  std::vector<BYTE> copy(2048);
  for (int i = 0; i < 20000; ++i) {
    const int n = s.CopyHeader(copy.data(), 2048);
    const BYTE expect = n == 2048 ? 0xAA : 0x55;
    if (n != 2048 && n != 700) ++torn;
    for (int k = 0; k < n; ++k)
      if (copy[static_cast<std::size_t>(k)] != expect) {
        ++torn;
        // Leaves after the first wrong byte, so a copy adds at most one for its content.
        break;
      }
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST(SubChannel, WaitHeaderAnswersWhenAHeaderArrivesOrTimesOut) {
  FakeAdapter d;
  d.MakeChannels(1);
  TSubChannel& s = d.GetChannel(0)->GetStream(0);
  // No header has arrived, so the wait runs out after 30 ms and answers false.
  EXPECT_FALSE(s.WaitHeader(30));
  std::thread lib([&] {
    const BYTE h[4] = {1, 2, 3, 4};
    s.SetHeader(h, 4);
  });
  // The header may arrive before the wait begins or during it; both must answer true.
  EXPECT_TRUE(s.WaitHeader(5000));
  lib.join();
}

TEST(Channel, OpenAndCloseStreams) {
  FakeAdapter d;
  d.MakeChannels(2);
  TDVRChannel* ch = d.GetChannel(1);

  // Not active: nothing opens, closing marks closed and clears the header.
  EXPECT_FALSE(ch->OpenStream(0));
  EXPECT_TRUE(d.opens.empty());
  const BYTE h[3] = {7, 7, 7};
  ch->SetHeader(h, 3, 0);
  // Marked by hand, because an inactive adapter opens nothing. CloseStream must still reset the
  // stream without asking the library.
  ch->GetStream(0).Opened = true;
  ch->CloseStream(0);
  EXPECT_FALSE(ch->GetStream(0).Opened);
  EXPECT_EQ(ch->GetStream(0).HeaderLength(), 0);
  EXPECT_TRUE(d.closes.empty());

  d.Active = true;
  // The caller gives just the stream number. The channel's index, link mode 0 and the null window
  // are filled in by OpenStream.
  EXPECT_TRUE(ch->OpenStream(1));
  ASSERT_EQ(d.opens.size(), 1u);
  EXPECT_EQ(d.opens[0].channel, 1);
  EXPECT_EQ(d.opens[0].linkMode, 0);
  EXPECT_EQ(d.opens[0].stream, 1);
  EXPECT_TRUE(d.opens[0].noWindow);
  EXPECT_TRUE(ch->GetStream(1).Opened);
  EXPECT_TRUE(ch->OpenStream(1));  // already open: no second library open
  EXPECT_EQ(d.opens.size(), 1u);

  // An open in progress elsewhere answers true at once.
  ch->GetStream(0).Opening = true;
  EXPECT_TRUE(ch->OpenStream(0));
  EXPECT_EQ(d.opens.size(), 1u);
  ch->GetStream(0).Opening = false;

  // A failed close leaves the stream open with its header.
  ch->SetHeader(h, 3, 1);
  d.refuseClose = true;
  // The library refuses, so the stream's state must stay as it was. Clearing it would lose the
  // handle of a stream that is still running.
  ch->CloseStream(1);
  EXPECT_TRUE(ch->GetStream(1).Opened);
  EXPECT_EQ(ch->GetStream(1).HeaderLength(), 3);
  d.refuseClose = false;
  // Once the library agrees, the flag, the handle and the header are reset together.
  ch->CloseStream(1);
  EXPECT_FALSE(ch->GetStream(1).Opened);
  EXPECT_EQ(ch->GetStream(1).Handle, -1);
  EXPECT_EQ(ch->GetStream(1).HeaderLength(), 0);

  d.refuseOpen = true;
  // The adapter answers -1, which OpenStream turns into false with the stream still marked closed.
  EXPECT_FALSE(ch->OpenStream(0));
  EXPECT_FALSE(ch->GetStream(0).Opened);
}

TEST(Channel, FreeingAChannelClosesBothStreams) {
  FakeAdapter d;
  d.MakeChannels(1);
  d.Active = true;
  TDVRChannel* ch = d.GetChannel(0);
  ASSERT_TRUE(ch->OpenStream(0));
  ASSERT_TRUE(ch->OpenStream(1));
  // Taken now because ClearChannels frees the channel, and ch must not be used after it. The
  // handles are 100 and 101, and the main stream is closed first.
  const int main = ch->GetStream(0).Handle, sub = ch->GetStream(1).Handle;
  d.ClearChannels();
  EXPECT_EQ(d.closes, (std::vector<int>{main, sub}));
  EXPECT_TRUE(d.OpenStreams().empty());
}

TEST(Adapter, OpenStreamRecordsAreForgottenOrRemovedByHandle) {
  FakeAdapter d;
  d.MakeChannels(2);
  d.Active = true;
  d.GetChannel(0)->OpenStream(0);
  d.GetChannel(1)->OpenStream(1);
  // The second open got handle 101. Its record can be removed once; a second try finds nothing and
  // gives -1.
  EXPECT_EQ(d.RemoveOpenStream(101), 1);
  EXPECT_EQ(d.RemoveOpenStream(101), -1);
  // Drops the remaining records and also sets the handles in the channels back to -1, although the
  // adapter is active and handle 100 was never closed.
  d.ClearStreams();
  EXPECT_TRUE(d.OpenStreams().empty());
  EXPECT_EQ(d.GetChannel(0)->GetStream(0).Handle, -1);
  EXPECT_TRUE(d.closes.empty());  // forgetting makes no library call
}

TEST(Adapter, DispatchStoresHeadersAndFeedsDeviceThenChannel) {
  FakeAdapter d;
  d.MakeChannels(2);
  TDVRChannel* ch = d.GetChannel(1);
  // Dispatch is handed just this pointer and works out the adapter, the channel and the stream
  // number from it.
  TSubChannel* sub = &ch->GetStream(1);
  std::vector<std::string> calls;
  d.OnHeader.Set([&](TNetDVRBase*) { calls.push_back("header"); });
  d.OnData.Set([&](TNetDVRBase* dev, TDVRChannel* c, int stream, const BYTE* buf, int len) {
    EXPECT_EQ(dev, &d);
    EXPECT_EQ(c, ch);
    EXPECT_EQ(stream, 1);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(buf[1], 9);
    calls.push_back("device");
  });
  ch->OnData.Set([&](TNetDVRBase*, TDVRChannel*, int, const BYTE*, int) {
    calls.push_back("channel");
  });
  const BYTE data[2] = {8, 9};

  TNetDVRBase::DispatchHeader(sub, data, 2);  // not logged in: ignored
  TNetDVRBase::DispatchData(sub, data, 2);
  TNetDVRBase::DispatchData(nullptr, data, 2);
  // Neither handler nor store may be touched before login, and a null stream is ignored.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(sub->HeaderLength(), 0);

  d.Active = true;
  TNetDVRBase::DispatchHeader(sub, data, 2);
  TNetDVRBase::DispatchData(sub, data, 2);
  // The device handler gets the data before the channel's own handler, and the header notice comes
  // from DispatchHeader alone.
  EXPECT_EQ(calls, (std::vector<std::string>{"header", "device", "channel"}));
  EXPECT_EQ(sub->HeaderLength(), 2);
  EXPECT_GT(sub->LastData.load(), 0);
}

TEST(Channel, CruiseSendsGoToPresetToItsChannel) {
  FakeAdapter d;
  d.MakeChannels(3);
  TDVRChannel* ch = d.GetChannel(2);
  EXPECT_TRUE(ch->SetCruise(""));  // no tour: nothing is created
  EXPECT_EQ(ch->Cruise, nullptr);
  // Five characters do not make a valid tour, so the answer is false; the cruise object has been
  // created all the same.
  EXPECT_FALSE(ch->SetCruise("00100"));
  ASSERT_NE(ch->Cruise, nullptr);
  EXPECT_TRUE(ch->SetCruise("004002"));
  ch->Cruise->Timer().DoTimer();  // one step, as the timer thread would run it
  ASSERT_EQ(d.ptz.size(), 1u);
  EXPECT_EQ(d.ptz[0].channel, 2);
  EXPECT_EQ(d.ptz[0].command, 32);
  // The first three digits of "004002" are the preset, 4. It travels in the speed argument of
  // command 32.
  EXPECT_EQ(d.ptz[0].speed, 4);
  // An empty tour removes the cruise object, so a pointer to it must not be kept across this call.
  EXPECT_TRUE(ch->SetCruise(""));
  EXPECT_EQ(ch->Cruise, nullptr);
}

TEST(Adapter, FreeingTheAdapterWaitsForATourStepWhileItIsWhole) {
  // A step on the timer thread calls PTZControl: the adapter must not be
  // taken apart under it.
  auto* d = new FakeAdapter;
  d->MakeChannels(1);
  TDVRChannel* ch = d->GetChannel(0);
  ASSERT_TRUE(ch->SetCruise("001005"));
  ch->Cruise->Timer().SetInterval(0);  // the test runs the step itself
  // "entered" says the step is inside PTZControl and "release" lets it go on. A promise can be set
  // once, so a second step would throw here.
  std::promise<void> entered, release;
  auto released = release.get_future();
  std::atomic<bool> stepSawWhole{false};
  d->ptzHook = [&] {
    entered.set_value();
    // Limited to five seconds, so a failing test ends instead of hanging.
    released.wait_for(std::chrono::seconds(5));
    stepSawWhole = d->whole.load();
  };
  std::thread timerThread([&] { ch->Cruise->Timer().DoTimer(); });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto freed = std::async(std::launch::async, [&] { delete d; });
  // A timeout is the expected answer: the delete is waiting in StopCruises for the step that the
  // hook still holds.
  EXPECT_EQ(freed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(freed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  timerThread.join();
  // True because the destructor clears the flag only after StopCruises has returned, and that had
  // to wait for this step.
  EXPECT_TRUE(stepSawWhole);
}
