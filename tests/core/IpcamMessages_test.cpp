// The P2P camera settings messages against a scripted camera: the bytes
// each request carries, which replies count as success, and the order of
// messages and time-outs of the sequences.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/IpcamMessages.h"

using namespace ipcam;

namespace {

// A camera that answers from a script and writes down what it was asked.
class ScriptedCamera : public Port {
 public:
  std::map<int, std::vector<std::uint8_t>> replies;  // by reply code; none = no answer
  std::vector<std::string> log;
  std::map<int, std::vector<std::uint8_t>> sent;  // by request code, the last one

  // Notes the request and reports success whether or not an answer is scripted, so a test can look
  // at the bytes of a request that later fails.
  int Send(int channel, int code, Payload& request) override {
    log.push_back("send " + std::to_string(code) + "@" + std::to_string(channel));
    sent[code] = request.Bytes();
    return 1;
  }
  // Clears the reply, then copies no more than it can hold and returns the number of bytes copied,
  // or -1 if nothing is scripted. An answer is not used up: it serves every later wait for that
  // code until it is replaced or erased.
  int Wait(int, int code, Payload& reply) override {
    log.push_back("wait " + std::to_string(code));
    reply.Clear();
    auto it = replies.find(code);
    if (it == replies.end()) return -1;
    const std::size_t n = std::min(it->second.size(), reply.size());
    std::copy_n(it->second.begin(), n, reply.data());
    return static_cast<int>(n);
  }
  void SetTimeout(int ms) override { log.push_back("timeout " + std::to_string(ms)); }

  // Takes the request's code and files the bytes under the code plus one, where Wait looks: an
  // answer to 0x320 is stored as 0x321.
  void Answer(int requestCode, std::vector<std::uint8_t> bytes) { replies[requestCode + 1] = std::move(bytes); }
  // Builds an 8-byte reply: the result in the first four bytes, low byte first, and the trailing
  // value in the other four. Result 1 gives 1, 0, 0, 0 and then four zeros.
  void AnswerResult(int requestCode, std::int32_t result, std::uint8_t trailing = 0) {
    std::vector<std::uint8_t> r(8, trailing);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(result) >> (8 * i));
    Answer(requestCode, r);
  }
};

// Lays out 32-bit words low byte first and fills the rest with zeros; bytes beyond the size are
// dropped. Le({2, 3}, 8) gives 2, 0, 0, 0, 3, 0, 0, 0.
std::vector<std::uint8_t> Le(std::initializer_list<std::int32_t> words, std::size_t size) {
  std::vector<std::uint8_t> out(size, 0);
  std::size_t at = 0;
  for (std::int32_t w : words) {
    for (int i = 0; i < 4 && at + i < size; ++i) out[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i));
    at += 4;
  }
  return out;
}

TEST(IpcamMessages, EveryRequestHasItsSizesAndEveryReplyIsTheRequestPlusOne) {
  const std::pair<int, std::pair<int, int>> expected[] = {
      {0x310, {12, 8}},    {0x312, {8, 12}},   {0x320, {8, 8}},     {0x322, {8, 8}},    {0x324, {8, 8}},
      {0x326, {8, 8}},     {0x332, {64, 8}},   {0x340, {4, 1012}},  {0x342, {76, 8}},   {0x360, {8, 8}},
      {0x362, {8, 8}},     {0x380, {8, 8}},    {0x3A0, {8, 268}},   {0x3B0, {268, 8}},  {0x420, {8, 12}},
      {0x422, {12, 8}},    {0x459, {4, 8}},    {0x45B, {8, 8}},     {0x530, {4, 72}},   {0x532, {72, 8}},
      {0x53A, {20, 12}},   {0x53C, {8, 20}},   {0x55A, {376, 12}},  {0x55C, {8, 376}},  {0x4005, {4, 268}},
      {0x4007, {268, 8}},  {0x4009, {4, 4}},   {0x400B, {4, 4}},    {0x4012, {4, 8}},   {0x4014, {8, 8}},
      {0x8000, {36, 12}},  {0x8002, {12, 36}}, {0x8008, {12, 8}},   {0x800A, {4, 12}},  {0x8010, {16, 8}},
      {0x8012, {4, 16}}};
  // Comparing the counts as well catches a message added to the table but not to this list, which
  // the loop alone would not notice.
  ASSERT_EQ(MessageTable().size(), std::size(expected));
  for (const auto& [code, sizes] : expected) {
    EXPECT_EQ(SizesOf(code).request, sizes.first) << code;
    EXPECT_EQ(SizesOf(code).reply, sizes.second) << code;
  }
}

// No answers are scripted, so the return values are ignored here and only the recorded bytes
// count.
TEST(IpcamMessages, RequestsCarryTheirFieldsAtTheirOffsets) {
  ScriptedCamera cam;
  // The channel is 2, and the quality, motion and record requests carry it in their first word.
  // The clock, PTZ and colour requests below have 0 there instead.
  Settings s(cam, 2);
  s.WriteQuality(3);
  EXPECT_EQ(cam.sent[0x320], Le({2, 3}, 8));
  s.WriteMotion(75);
  EXPECT_EQ(cam.sent[0x324], Le({2, 75}, 8));
  s.WriteRecordMode(2);
  EXPECT_EQ(cam.sent[0x310], Le({2, 2}, 12));
  s.SetClock(1700000000);
  EXPECT_EQ(cam.sent[0x45B], Le({0, 1700000000}, 8)) << "the time goes at +4";
  s.WritePtz({7, 2, 1});
  EXPECT_EQ(cam.sent[0x8010], Le({0, 7, 2, 1}, 16));
  s.WriteColour({10, 20, 30}, true);
  EXPECT_EQ(cam.sent[0x8000], Le({0, 10, 20, 30, 1}, 36));

  s.WriteZone(10, "GMT+10");
  // "GMT+10" has 6 characters, so the first word is 6 + 12 = 18. The offset is the third word, and
  // the text starts at byte 12.
  std::vector<std::uint8_t> zone = Le({18, 1, 10}, 268);
  std::string text = "GMT+10";
  std::copy(text.begin(), text.end(), zone.begin() + 12);
  EXPECT_EQ(cam.sent[0x3B0], zone) << "record size is the text's length plus 12, zeros up to 268";

  // Texts: with their zero, cut to n-1; SSID and passwords fill the field.
  const std::string ssid32(32, 'S'), pass40(40, 'p');
  s.JoinWifi({ssid32, 1, 10, 0, 0}, pass40);
  const auto& wifi = cam.sent[0x342];
  ASSERT_EQ(wifi.size(), 76u);
  // The 32 characters leave no room for a closing zero, so the text is taken by its bounds and not
  // read as a C string. The 40-character password is cut to 32 in the same way.
  EXPECT_EQ(std::string(wifi.begin(), wifi.begin() + 32), ssid32);
  EXPECT_EQ(std::string(wifi.begin() + 32, wifi.begin() + 64), pass40.substr(0, 32));
  EXPECT_EQ(wifi[64], 1);
  EXPECT_EQ(wifi[65], 10);
  s.WriteNetwork({"192.168.100.200.1", "10.0.0.1", "8.8.8.8", "255.255.255.0"});
  const auto& net = cam.sent[0x532];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(net.data()) + 8), "192.168.100.200") << "cut to 15 and its zero";
  // The four texts are 16 bytes apart from byte 8 on, so the last starts at 8 + 3 * 16 = 56 and
  // ends with the 72-byte record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(net.data()) + 56), "255.255.255.0");
  s.SetPassword("old", std::string(32, 'n'));
  const auto& pwd = cam.sent[0x332];
  EXPECT_EQ(std::string(pwd.begin() + 32, pwd.end()), std::string(32, 'n'));
}

TEST(IpcamMessages, EachReplyKindHasItsOwnSuccessTest) {
  ScriptedCamera cam;
  Settings s(cam, 0);
  cam.AnswerResult(0x320, 1);
  EXPECT_FALSE(s.WriteQuality(1)) << "result 1 fails";
  cam.AnswerResult(0x320, 0, 0xEE);
  EXPECT_TRUE(s.WriteQuality(1)) << "result 0 with any reserved bytes succeeds";
  // Erases the reply code, one above the request, so the next wait finds nothing.
  cam.replies.erase(0x321);
  EXPECT_FALSE(s.WriteQuality(1)) << "no reply fails";

  cam.Answer(0x380, {0, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(s.FormatStorage()) << "the format reply's byte at +4";
  cam.Answer(0x380, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(s.FormatStorage());
  // The leading 9s would be a failure if read as a result word; only the byte at +4 may decide.
  cam.Answer(0x360, {9, 9, 9, 9, 1, 0, 0, 0});
  EXPECT_FALSE(s.WritePower(1)) << "the power reply's byte at +4, not a result word";
  cam.Answer(0x360, {9, 9, 9, 9, 0, 0, 0, 0});
  EXPECT_TRUE(s.WritePower(1));

  Settings ch3(cam, 3);
  cam.Answer(0x55A, Le({2, 0}, 12));
  EXPECT_FALSE(ch3.WriteFtp({})) << "an FTP reply for another channel";
  cam.Answer(0x55A, Le({3, 0}, 12));
  EXPECT_TRUE(ch3.WriteFtp({}));
  Ftp ftp{"keep", "u", "p", "/", 21, true};
  // The reply names channel 2 while the reader is for channel 3, so it must be rejected before any
  // field of ftp is overwritten.
  cam.Answer(0x55C, Le({2}, 376));
  EXPECT_FALSE(ch3.ReadFtp(ftp));
  EXPECT_EQ(ftp.Server, "keep");

  // These words are neither 0 nor this channel's number, yet this reply must be accepted. The
  // other three messages of the page need result 0, so they are answered with it.
  cam.Answer(0x53A, Le({5, 5, 5}, 12));
  AlarmPage page;
  cam.AnswerResult(0x422, 0);
  cam.AnswerResult(0x4014, 0);
  cam.AnswerResult(0x8008, 0);
  EXPECT_TRUE(s.WriteAlarmPage(page)) << "any alarm-store reply counts";

  int quality = 4;
  cam.Answer(0x322, Le({0, 0}, 8));
  EXPECT_TRUE(s.ReadQuality(quality));
  EXPECT_EQ(quality, 4) << "quality 0 changes nothing";
  cam.Answer(0x322, Le({0, 2}, 8));
  EXPECT_TRUE(s.ReadQuality(quality));
  EXPECT_EQ(quality, 2);

  int sensitivity = -1;
  cam.Answer(0x326, Le({0, 60}, 8));
  EXPECT_TRUE(s.ReadMotion(sensitivity));
  // Sensitivity is divided by 25 to pick a word: 60 / 25 is 2 in whole numbers, and 100 / 25 is 4,
  // the level named "Max".
  EXPECT_EQ(WordOf(kMotionLevels, sensitivity / 25), "Middle");
  cam.Answer(0x326, Le({0, 100}, 8));
  EXPECT_TRUE(s.ReadMotion(sensitivity));
  EXPECT_EQ(WordOf(kMotionLevels, sensitivity / 25), "Max");
  cam.Answer(0x326, Le({1, 75}, 8));
  EXPECT_FALSE(s.ReadMotion(sensitivity)) << "a reply for another channel";
  EXPECT_EQ(sensitivity, 100);
}

TEST(IpcamMessages, WifiListsHoldAtMost28AndCameraValuesNameWordsOnlyInsideTheirLists) {
  ScriptedCamera cam;
  Settings s(cam, 0);
  // The reply has a 4-byte count and 28 entries of 36 bytes: 4 + 28 * 36 = 1012. The count claims
  // 40, so the reader has to stop at what fits.
  std::vector<std::uint8_t> reply(1012, 0);
  reply[0] = 40;
  for (int i = 0; i < 28; ++i) {
    const std::size_t at = 4 + 36 * static_cast<std::size_t>(i);
    std::fill_n(reply.begin() + static_cast<long>(at), 32, static_cast<std::uint8_t>('a' + i % 26));  // no zero
    reply[at + 32] = 1;
    // Entry 0 gets a security value outside the word list, which must give an empty word and not
    // an access past the list.
    reply[at + 33] = static_cast<std::uint8_t>(i == 0 ? 200 : 10);
    reply[at + 34] = 77;
    reply[at + 35] = 1;
  }
  cam.Answer(0x340, reply);
  std::vector<WifiAp> list;
  ASSERT_TRUE(s.ListWifi(list));
  ASSERT_EQ(list.size(), 28u);
  EXPECT_EQ(list[0].Ssid, std::string(32, 'a')) << "a full field is read within it";
  EXPECT_EQ(list[1].Signal, 77);
  EXPECT_EQ(WordOf(kWifiSecurity, list[0].Security), "");
  EXPECT_EQ(WordOf(kWifiSecurity, list[1].Security), "WPA2_PSK_AES");
  EXPECT_EQ(WordOf(kWifiModes, list[1].Mode), "Route");
  EXPECT_EQ(WordOf(kWifiStatus, list[1].Status), "connected");
  EXPECT_EQ(WordOf(kQualityWords, -1), "");

  reply[0] = 0xFF;  // -1 as far as the count goes
  reply[1] = reply[2] = reply[3] = 0xFF;
  cam.Answer(0x340, reply);
  // The list still holds 28 entries from the first call, so an empty one shows that it is cleared
  // and that a negative count reads as none, without failing the call.
  ASSERT_TRUE(s.ListWifi(list));
  EXPECT_TRUE(list.empty());
}

TEST(IpcamMessages, AlarmPageWritesSendAllFourButWaitOnlyWhileAllWentWell) {
  ScriptedCamera cam;
  Settings s(cam, 0);
  AlarmPage page;
  page.Motion = true;
  page.Sensitivity = 75;
  page.Preset = 2;
  page.FtpVideo = true;
  EXPECT_FALSE(s.WriteAlarmPage(page));
  // The log shows the codes in decimal: 1058 is 0x422, 16404 is 0x4014, 1338 is 0x53A and 32776 is
  // 0x8008. The first wait goes unanswered, so the other three are sent without one.
  const std::vector<std::string> order = {"send 1058@0", "wait 1059", "send 16404@0", "send 1338@0",
                                          "send 32776@0"};
  EXPECT_EQ(cam.log, order);
  // After the channel word come motion at byte 4, sensitivity at 5, preset at 6, relay at 7 and
  // FTP video at 8.
  EXPECT_EQ(cam.sent[0x422], (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 75, 2, 0, 1, 0, 0, 0}));

  cam.log.clear();
  cam.AnswerResult(0x420, 0);  // the read's reply is the 12-byte record
  cam.Answer(0x420, {0, 0, 0, 0, 1, 50, 3, 1, 0, 0, 0, 0});
  cam.Answer(0x4012, Le({1}, 8));
  AlarmPage read;
  EXPECT_FALSE(s.ReadAlarmPage(read)) << "two of the four did not come";
  EXPECT_TRUE(read.Motion);
  EXPECT_EQ(read.Sensitivity, 50);
  EXPECT_EQ(read.Preset, 3);
  EXPECT_TRUE(read.Relay);
  // Four sends and four waits make 8. Unlike the write, the read goes on waiting after a failure,
  // so the fields that did arrive are still filled in.
  EXPECT_EQ(cam.log.size(), 8u) << "every read is awaited";
}

TEST(IpcamMessages, TimeOutsComeInTheirOrder) {
  ScriptedCamera cam;
  Settings s(cam, 0);
  s.SetPassword("a", "b");
  std::vector<WifiAp> list;
  s.ListWifi(list);
  s.FormatStorage();
  Network net;
  s.ReadNetwork(net);
  s.TestMail();
  // Nothing is answered, so this also shows that 5000 is restored after a failed exchange.
  // Password and format set their time-out before sending, while the Wi-Fi scan and the network
  // read set it between send and wait. The test mail sends its second request even though the
  // first got no reply.
  const std::vector<std::string> expected = {
      "timeout 8000",  "send 818@0",   "wait 819",     "timeout 5000",                     // password
      "send 832@0",    "timeout 15000", "wait 833",    "timeout 5000",                     // Wi-Fi scan
      "timeout 20000", "send 896@0",   "wait 897",     "timeout 5000",                     // format
      "send 1328@0",   "timeout 10000", "wait 1329",   "timeout 5000",                     // network
      "send 16393@0",  "wait 16394",   "send 16395@0", "wait 16396"};                      // test mail
  EXPECT_EQ(cam.log, expected);
}

TEST(IpcamMessages, TheTimePageNeedsBothReplies) {
  ScriptedCamera cam;
  Settings s(cam, 0);
  std::vector<std::uint8_t> zone = Le({17, 1, 8}, 268);
  const std::string text = "GMT+8";
  std::copy(text.begin(), text.end(), zone.begin() + 12);
  cam.Answer(0x3A0, zone);
  TimePage page;
  // Only the zone reply is there, so the call fails, yet the zone fields are filled in; a caller
  // cannot take false to mean an unchanged page.
  EXPECT_FALSE(s.ReadTimePage(page));
  EXPECT_EQ(page.HourOffset, 8);
  EXPECT_EQ(page.Zone, "GMT+8");
  cam.Answer(0x459, Le({1700000000}, 8));
  EXPECT_TRUE(s.ReadTimePage(page));
  EXPECT_EQ(page.CameraSeconds, 1700000000);
}

}  // namespace
