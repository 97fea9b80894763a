// The local player's bookkeeping: which port class each window's player
// holds as cameras of other families come and go, the players it retires,
// the range checks of its lookups and the play position it reports.
#include "playback/PlayerCore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/HXRPCore.h"
#include "core/RealPlayCore.h"
#include "core/TADPCore.h"
#include "core/TARPCore.h"
#include "core/hikDPCore.h"
#include "core/hikRPCore.h"
#include "tests/support/QtApp.h"

namespace {

using PlayerCore::TPlayer;
using PlayerCore::TPlayerMgr;

template <typename T>
bool Holds(TPlayer* p) {
  return p != nullptr && dynamic_cast<T*>(p->PlayerPort.get()) != nullptr;
}

TEST(PlayerMgr, PlayersFollowThePortFamilyOfTheirCamera) {
  testsupport::EnsureCoreApp();
  TPlayerMgr mgr(4);
  ASSERT_EQ(mgr.Count, 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(Holds<THikRPC>(mgr.GetPlayer(i)));
    EXPECT_EQ(mgr.GetPlayer(i)->Window, i);
  }
  TPlayer* first = mgr.GetPlayer(1);
  EXPECT_EQ(mgr.GetPlayerFor(0, 1, false), first) << "PlayM4 fits code 0";
  TPlayer* hx = mgr.GetPlayerFor(10, 1, false);
  ASSERT_TRUE(Holds<THXRPC>(hx));
  EXPECT_NE(first->PlayerPort->Port, hx->PlayerPort->Port) << "the retired port keeps no number in use";
  EXPECT_EQ(mgr.RetiredCount(), 1);
  EXPECT_EQ(mgr.GetPlayerFor(10, 1, false), hx) << "family 10 fits code 10";
  // Code 31 maps onto the HX port, whose family is 10: it renews every time.
  TPlayer* a = mgr.GetPlayerFor(31, 1, false);
  TPlayer* b = mgr.GetPlayerFor(31, 1, false);
  EXPECT_NE(a, hx);
  EXPECT_NE(b, a);
  EXPECT_TRUE(Holds<THXRPC>(b));
  EXPECT_EQ(mgr.RetiredCount(), 3);

  // TA: the device port, then the file port of the same family renews it.
  TPlayer* taDevice = mgr.GetPlayerFor(28, 0, true);
  EXPECT_TRUE(Holds<TTADPC>(taDevice));
  EXPECT_EQ(mgr.GetPlayerFor(28, 0, true), taDevice);
  TPlayer* ta = mgr.GetPlayerFor(28, 0, false);
  EXPECT_TRUE(Holds<TTARPC>(ta));
  EXPECT_EQ(mgr.GetPlayerFor(28, 0, false), ta);
  EXPECT_TRUE(Holds<THikDPC>(mgr.GetPlayerFor(5, 2, true)));
  EXPECT_TRUE(Holds<THXRPC>(mgr.GetPlayerFor(32, 3, true))) << "HX has no device port";
}

TEST(PlayerMgr, LookupsOutsideTheWindowsAnswerNothing) {
  testsupport::EnsureCoreApp();
  TPlayerMgr mgr(4);
  EXPECT_EQ(mgr.GetPlayer(-1), nullptr);
  EXPECT_EQ(mgr.GetPlayer(4), nullptr);
  EXPECT_EQ(mgr.GetPlayerFor(10, 4, false), nullptr);
  EXPECT_EQ(mgr.GetPlayerFor(10, -1, false), nullptr);
  EXPECT_EQ(mgr.RetiredCount(), 0);

  PlayerCore::TPlayChannels& channels = mgr.PlayChannels;
  PlayerCore::TPlayChannel* c = channels.Add();
  c->AddFile()->FileName = "a";
  c->AddFile()->FileName = "b";
  EXPECT_EQ(c->GetFile(-1), nullptr);
  EXPECT_EQ(c->GetFile(2), nullptr);
  EXPECT_EQ(c->GetFile(1)->FileName, "b");
  EXPECT_EQ(channels.Get(1), nullptr);
  EXPECT_EQ(channels.Get(-1), nullptr);
  c->Current = 1;
  channels.ClearFiles();
  EXPECT_EQ(c->Count(), 0);
  EXPECT_EQ(c->Current, 1) << "clearing keeps the position";
  EXPECT_EQ(channels.Count(), 1);
}

// Four open workers ask for players of changing families at once; every
// retired player is kept, none lost or freed twice.
TEST(PlayerMgr, ConcurrentRequestsKeepEveryRetiredPlayer) {
  testsupport::EnsureCoreApp();
  TPlayerMgr mgr(4);
  std::vector<std::thread> workers;
  constexpr int kRounds = 50;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&mgr, w] {
      for (int r = 0; r < kRounds; ++r) ASSERT_NE(mgr.GetPlayerFor(r % 2 == 0 ? 10 : 0, w, false), nullptr);
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(mgr.RetiredCount(), 4 * kRounds);
}

class PlayedThirty : public THikRPC {
 public:
  int GetPlayedTime() override { return 30; }
};

TEST(PlayerPosition, IsTheNameStartPlusThePlayedSeconds) {
  testsupport::EnsureCoreApp();
  TPlayer p(0, false);
  p.PlayerPort = std::make_unique<PlayedThirty>();
  // A name that follows the naming rule gives the start even when the port
  // cannot open the file.
  EXPECT_FALSE(p.OpenFile("D:\\FDB\\127.0.0.2\\201261217120000" "0600.MPG"));
  EXPECT_DOUBLE_EQ(p.StartTime, EncodeDateTime(2026, 12, 17, 12, 0, 0));
  EXPECT_NEAR(p.CurrentTime(), EncodeDateTime(2026, 12, 17, 12, 0, 30), 1e-9);
  // Any other name: the played seconds as a plain number.
  p.OpenFile("/tmp/holiday.mpg");
  EXPECT_EQ(p.StartTime, 0);
  EXPECT_DOUBLE_EQ(p.CurrentTime(), 30.0);
}

}  // namespace
