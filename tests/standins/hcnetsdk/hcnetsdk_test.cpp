// The Hik device library stand-in end to end against the emulator in process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "compat/messages.h"
#include "platform/HCNetSDK.h"
#include "standins/devlink/HikStreamHeader.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

class HikSdk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NET_DVR_Init()); }
  // The message target and the alarm callback are set for the whole library, not per login, so
  // they would carry over into the next test. They are taken away before the cleanup, and the
  // emulator stops last, after the library has let go of its sessions.
  void TearDown() override {
    NET_DVR_SetDVRMessage(0, nullptr);
    NET_DVR_SetDVRMessageCallBack_V30(nullptr, nullptr);
    NET_DVR_Cleanup();
    emu_.Stop();
  }
  // The device is held by emu_; tests only borrow the pointer and must not delete it. The port is
  // not fixed here, so callers ask Port().
  devemu::Device* Start(devemu::DeviceConfig c = {}) { return emu_.AddAt("127.0.0.1", std::move(c)); }
  // Answers the login handle, or -1 when refused. The library needs a record to fill, so a local
  // one stands in when the caller does not want the data.
  LONG Login(devemu::Device* d, NET_DVR_DEVICEINFO_V30* info = nullptr) {
    NET_DVR_DEVICEINFO_V30 local{};
    return NET_DVR_Login_V30("127.0.0.1", d->Port(), "admin", "12345", info ? info : &local);
  }
  testsupport::EmulatedDevices emu_;
};

TEST_F(HikSdk, LoginFillsTheDeviceRecordAtTheOffsetsTheProgramReads) {
  struct Case {
    // One device has only analogue channels and the other only IP channels, so a count written to
    // the wrong one of bytes 52 and 55 shows up.
    int analogue, ip, alarmIn, alarmOut;
    BYTE type;
  } cases[] = {{4, 0, 4, 2, 112}, {0, 8, 16, 4, 7}};
  for (const auto& c : cases) {
    devemu::DeviceConfig cfg;
    cfg.channels = c.analogue;
    cfg.ipChannels = c.ip;
    cfg.alarmIn = c.alarmIn;
    cfg.alarmOut = c.alarmOut;
    cfg.deviceType = c.type;
    auto* d = Start(cfg);
    ASSERT_NE(d, nullptr);
    NET_DVR_DEVICEINFO_V30 info{};
    const LONG h = Login(d, &info);
    ASSERT_GE(h, 0) << NET_DVR_GetLastError();
    // Read as raw bytes on purpose: checking by field name would still pass if a field moved in
    // the structure, while a reader that uses fixed offsets would break.
    const auto* raw = reinterpret_cast<const BYTE*>(&info);
    EXPECT_EQ(raw[48], c.alarmIn);
    EXPECT_EQ(raw[49], c.alarmOut);
    EXPECT_EQ(raw[51], c.type);
    EXPECT_EQ(raw[52], c.analogue);
    // The first channel number is 1 even for the device that has no analogue channels.
    EXPECT_EQ(raw[53], 1);
    EXPECT_EQ(raw[55], c.ip);
    EXPECT_TRUE(NET_DVR_Logout_V30(h));
  }
}

TEST_F(HikSdk, ChannelNamesComeFromPictureConfiguration) {
  devemu::DeviceConfig cfg;
  cfg.channels = 0;
  cfg.ipChannels = 2;
  cfg.channelNames = {"Gate", "Yard"};
  const LONG h = Login(Start(cfg));
  ASSERT_GE(h, 0);
  std::vector<BYTE> block(HIK_PICCFG_SIZE);
  DWORD got = 0;
  // IP channels are numbered from 33, so 34 is the second one and must answer Yard. With two IP
  // channels the last valid number is 34, which is why 40 below is a channel error.
  ASSERT_TRUE(NET_DVR_GetDVRConfig(h, HIK_GET_PICCFG, 34, block.data(), block.size(), &got));
  EXPECT_EQ(got, HIK_PICCFG_SIZE);
  // The name starts at byte 4 of the block and ends with a zero byte.
  EXPECT_STREQ(reinterpret_cast<const char*>(&block[4]), "Yard");
  // A buffer smaller than the block is refused, not overrun.
  EXPECT_FALSE(NET_DVR_GetDVRConfig(h, HIK_GET_PICCFG, 33, block.data(), 100, &got));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_BUFFER_TOO_SMALL);
  EXPECT_FALSE(NET_DVR_GetDVRConfig(h, HIK_GET_PICCFG, 40, block.data(), block.size(), &got));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_CHANNEL_ERROR);
}

TEST_F(HikSdk, RefusedLoginsSayWhy) {
  auto* d = Start();
  NET_DVR_DEVICEINFO_V30 info{};
  EXPECT_EQ(NET_DVR_Login_V30("127.0.0.1", d->Port(), "admin", "wrong", &info), -1);
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_PASSWORD_ERROR);

  devemu::Faults f;
  // Here the password is right and the device refuses all the same; the caller gets the same error
  // code as for a wrong password.
  f.refuseLogin = true;
  d->SetFaults(f);
  EXPECT_EQ(Login(d), -1);
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_PASSWORD_ERROR);

  // Outside loopback nothing is even tried.
  EXPECT_EQ(NET_DVR_Login_V30("192.0.2.1", 8000, "admin", "12345", &info), -1);
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_NETWORK_FAIL_CONNECT);
  // Only accepted logins are counted: two were refused by the device and one never left the
  // machine, so the count is still 0.
  EXPECT_EQ(d->LoginCount(), 0);
}

TEST_F(HikSdk, MalformedRepliesFailTheCall) {
  auto* d = Start();
  devemu::Faults f;
  f.shortReplies = true;
  d->SetFaults(f);
  EXPECT_EQ(Login(d), -1);
  // A reply that is cut short has its own error code, so it cannot be mistaken for a wrong
  // password.
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_NETWORK_ERRORDATA);
}

// Everything a stream callback saw, in order.
struct StreamLog {
  // Guards the fields below, because blocks can arrive on a library thread while the test thread
  // polls Blocks().
  std::mutex m;
  std::vector<DWORD> types;
  std::vector<BYTE> header;
  std::vector<BYTE> data;
  int dataBlocks = 0;
  // Static because the library takes a plain function pointer; the log itself travels in user.
  // Data blocks are appended in order, while a header replaces the one before, so a repeated
  // header can be seen only in types.
  static void Callback(LONG, DWORD type, BYTE* buf, DWORD size, void* user) {
    auto* self = static_cast<StreamLog*>(user);
    std::lock_guard<std::mutex> lock(self->m);
    self->types.push_back(type);
    if (type == NET_DVR_SYSHEAD) self->header.assign(buf, buf + size);
    if (type == NET_DVR_STREAMDATA) {
      self->data.insert(self->data.end(), buf, buf + size);
      ++self->dataBlocks;
    }
  }
  // Takes the mutex itself and must not be called while the caller holds it: std::mutex cannot be
  // locked twice by one thread.
  int Blocks() {
    std::lock_guard<std::mutex> lock(m);
    return dataBlocks;
  }
};

// Decodes the video of a program stream held in memory; answers the
// decoded frame count and the size of the first frame.
struct Decoded {
  int frames = 0, width = 0, height = 0;
};
// The stream is fed to libavformat through a read callback over the vector, so no temporary file
// is needed. Input that cannot be opened, or that holds no video, gives zero frames and a zero
// size.
Decoded DecodeProgramStream(const std::vector<BYTE>& ps) {
  struct Src {
    const std::vector<BYTE>* v;
    std::size_t pos = 0;
  } src{&ps};
  auto read = [](void* opaque, std::uint8_t* buf, int size) -> int {
    auto* s = static_cast<Src*>(opaque);
    const std::size_t n = std::min<std::size_t>(size, s->v->size() - s->pos);
    // At the end the callback must answer AVERROR_EOF; libavformat does not accept 0 as the end of
    // the data.
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, s->v->data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
  };
  Decoded out;
  // The buffer must come from av_malloc, because libavformat may free it and put another in its
  // place.
  auto* iobuf = static_cast<unsigned char*>(av_malloc(4096));
  AVIOContext* io = avio_alloc_context(iobuf, 4096, 0, &src, read, nullptr, nullptr);
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = io;
  // Naming the mpeg demuxer skips the guessing of the format, so the data must really be a program
  // stream to open.
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpeg"), nullptr) == 0 &&
      avformat_find_stream_info(fmt, nullptr) >= 0) {
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi >= 0) {
      const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
      AVCodecContext* ctx = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(ctx, fmt->streams[vi]->codecpar);
      AVPacket* pkt = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      if (avcodec_open2(ctx, codec, nullptr) == 0) {
        while (av_read_frame(fmt, pkt) >= 0) {
          // One packet may yield no frame or several, so after each packet the decoder is emptied
          // until it has no more to give. It is not flushed after the last packet, so frames it
          // still holds back are not counted; callers should ask for a minimum, not an exact
          // number.
          if (pkt->stream_index == vi && avcodec_send_packet(ctx, pkt) == 0)
            while (avcodec_receive_frame(ctx, frame) == 0) {
              if (out.frames++ == 0) {
                out.width = frame->width;
                out.height = frame->height;
              }
            }
          av_packet_unref(pkt);
        }
      }
      av_frame_free(&frame);
      av_packet_free(&pkt);
      avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
  } else {
    // When avformat_open_input fails it has already freed the context and set fmt to null, which
    // this call accepts.
    avformat_free_context(fmt);
  }
  // Closing the input does not free an I/O context supplied by the caller, so that is done here,
  // after the last use. The buffer is reached through io, because iobuf may no longer be the one
  // in use.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return out;
}

TEST_F(HikSdk, MainAndSubStreamsDeliverOneHeaderThenPlayableVideo) {
  const LONG h = Login(Start());
  ASSERT_GE(h, 0);
  struct Case {
    // The link mode alone chooses the stream: 0 gives the 352x288 picture and the substream flag
    // gives 176x144 from the same channel.
    LONG linkMode;
    int width, height;
  } cases[] = {{0, 352, 288}, {HIK_LINKMODE_SUBSTREAM, 176, 144}};
  for (const auto& c : cases) {
    StreamLog log;
    NET_DVR_CLIENTINFO ci{};
    ci.lChannel = 2;
    ci.lLinkMode = c.linkMode;
    // As the program does: open without a callback, register it after.
    const LONG s = NET_DVR_RealPlay_V30(h, &ci, nullptr, nullptr, TRUE);
    ASSERT_GE(s, 0) << NET_DVR_GetLastError();
    ASSERT_TRUE(NET_DVR_SetRealDataCallBack(s, &StreamLog::Callback, &log));
    ASSERT_TRUE(WaitFor([&] { return log.Blocks() >= 30; }));
    // Stopped before the log is locked: a callback waiting for the mutex could otherwise never
    // finish while the stop waits for it.
    ASSERT_TRUE(NET_DVR_StopRealPlay(s));
    std::lock_guard<std::mutex> lock(log.m);
    ASSERT_FALSE(log.types.empty());
    // The header has to come first even though the stream was already open when the callback was
    // registered; the types are checked in order of arrival.
    EXPECT_EQ(log.types.front(), NET_DVR_SYSHEAD);
    EXPECT_EQ(std::count(log.types.begin(), log.types.end(), NET_DVR_SYSHEAD), 1);
    ASSERT_LE(log.header.size(), 2048u);
    devlink::HikStreamHeader hh;
    ASSERT_TRUE(devlink::ParseHikStreamHeader(log.header.data(), log.header.size(), &hh));
    EXPECT_EQ(hh.width, c.width);
    EXPECT_EQ(hh.height, c.height);
    EXPECT_EQ(hh.channel, 2);
    const Decoded v = DecodeProgramStream(log.data);
    EXPECT_GE(v.frames, 20);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
  }
}

TEST_F(HikSdk, StoppedStreamCallsBackNoMore) {
  auto* d = Start();
  const LONG h = Login(d);
  NET_DVR_CLIENTINFO ci{};
  ci.lChannel = 1;
  StreamLog log;
  const LONG s = NET_DVR_RealPlay_V30(h, &ci, &StreamLog::Callback, &log, TRUE);
  ASSERT_GE(s, 0);
  ASSERT_TRUE(WaitFor([&] { return log.Blocks() >= 2; }));
  ASSERT_TRUE(NET_DVR_StopRealPlay(s));
  // The count is taken after the stop has returned, so a single block delivered during the next
  // 100 ms fails the test.
  const int after = log.Blocks();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.Blocks(), after);
  // The device learns of the stop a little later than the caller, so this one is waited for. The
  // handle, however, is spent at once: a second stop fails.
  EXPECT_TRUE(WaitFor([&] { return d->OpenStreams() == 0; }));
  EXPECT_FALSE(NET_DVR_StopRealPlay(s));
}

TEST_F(HikSdk, PtzAndPresetCommandsReachTheDevice) {
  auto* d = Start();
  const LONG h = Login(d);
  // The fourth argument is 0 to start a movement and 1 to stop it; the device records both as
  // moves.
  EXPECT_TRUE(NET_DVR_PTZControlWithSpeed_Other(h, 3, HIK_PTZ_PAN_LEFT, 0, 4));
  EXPECT_TRUE(NET_DVR_PTZControlWithSpeed_Other(h, 3, HIK_PTZ_PAN_LEFT, 1, 4));
  EXPECT_TRUE(NET_DVR_PTZPreset_Other(h, 1, HIK_PTZ_GOTO_PRESET, 5));
  EXPECT_FALSE(NET_DVR_PTZControlWithSpeed_Other(h, 9, HIK_PTZ_PAN_LEFT, 0, 4));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_CHANNEL_ERROR);
  const auto moves = d->PtzMoves();
  // Two moves, not three: the call for channel 9 was refused and never reached the device.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].channel, 3);
  EXPECT_EQ(moves[0].command, HIK_PTZ_PAN_LEFT);
  EXPECT_EQ(moves[0].stop, 0u);
  EXPECT_EQ(moves[0].speed, 4u);
  EXPECT_EQ(moves[1].stop, 1u);
  const auto presets = d->PresetOps();
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].command, HIK_PTZ_GOTO_PRESET);
  EXPECT_EQ(presets[0].preset, 5u);
}

// Keeps every command, but only the latest sender and alarm data. As with the stream log, the
// mutex covers calls that arrive while the test is waiting.
struct AlarmLog {
  std::mutex m;
  std::vector<LONG> commands;
  NET_DVR_ALARMER who{};
  NET_DVR_ALARMINFO_V30 info{};
  static BOOL Callback(LONG cmd, NET_DVR_ALARMER* who, char* buf, DWORD len, void* user) {
    auto* self = static_cast<AlarmLog*>(user);
    std::lock_guard<std::mutex> lock(self->m);
    self->commands.push_back(cmd);
    self->who = *who;
    // Copied only when the length fits the structure exactly; a block of any other size leaves
    // info as it was, so nothing is read past the end of buf.
    if (len == sizeof self->info) std::memcpy(&self->info, buf, len);
    return TRUE;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return commands.size();
  }
};

TEST_F(HikSdk, ArmedAlarmChannelDeliversDeviceAlarms) {
  auto* d = Start();
  AlarmLog log;
  NET_DVR_SetDVRMessageCallBack_V30(&AlarmLog::Callback, &log);
  const LONG h = Login(d);
  // RaiseAlarm answers how many armed channels it served: 0 here, 1 once the channel is set up,
  // and 0 again after it is closed.
  EXPECT_EQ(d->RaiseAlarm(devlink::kAlarmInput, 1), 0);  // not armed yet
  const LONG a = NET_DVR_SetupAlarmChan_V30(h);
  ASSERT_GE(a, 0);
  ASSERT_EQ(d->RaiseAlarm(devlink::kAlarmMotion, 0, {2}), 1);
  ASSERT_TRUE(WaitFor([&] { return log.Count() == 1; }));
  {
    std::lock_guard<std::mutex> lock(log.m);
    EXPECT_EQ(log.commands[0], COMM_ALARM_V30);
    EXPECT_EQ(log.info.dwAlarmType, HIK_ALARM_MOTION);
    // The channel given as 2 to RaiseAlarm must set entry 2, and entry 0 must stay clear; a
    // shifted index would fail one of the checks.
    EXPECT_EQ(log.info.byChannel[2], 1);
    EXPECT_EQ(log.info.byChannel[0], 0);
    EXPECT_STREQ(log.who.sDeviceIP, "127.0.0.1");
    EXPECT_EQ(log.who.wLinkPort, d->Port());
  }
  ASSERT_TRUE(NET_DVR_CloseAlarmChan_V30(a));
  EXPECT_EQ(d->RaiseAlarm(devlink::kAlarmInput, 1), 0);
}

TEST_F(HikSdk, LostSessionPostsTheNotifyMessageForEachHandle) {
  struct Case {
    const char* what;
    // Both ways must end in the same messages: the device closing its connections, and the device
    // sending data too large to accept. The lambdas capture nothing, so they fit a plain function
    // pointer.
    void (*fault)(devemu::Device*);
  } cases[] = {
      {"dropped", [](devemu::Device* d) { d->DropConnections(); }},
      {"oversized", [](devemu::Device* d) {
         devemu::Faults f;
         f.oversizedData = true;
         d->SetFaults(f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<WPARAM, LPARAM>> got;
    auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // Keeps only the number registered below with NET_DVR_SetDVRMessage. The first value tells
      // what was lost, the second which handle it concerns.
      if (msg == 2524) got.emplace_back(w, l);
      return 0;
    });
    NET_DVR_SetDVRMessage(2524, sink->Handle());
    auto* d = Start();
    const LONG h = Login(d);
    const LONG a = NET_DVR_SetupAlarmChan_V30(h);
    NET_DVR_CLIENTINFO ci{};
    ci.lChannel = 1;
    const LONG s = NET_DVR_RealPlay_V30(h, &ci, nullptr, nullptr, TRUE);
    ASSERT_GE(s, 0);
    c.fault(d);
    // One message is due for each of the three handles: alarm channel, stream and login. Their
    // order is not fixed, which is why each is searched for below instead of being read by
    // position.
    ASSERT_TRUE(sink->PumpUntil([&] { return got.size() >= 3; }, 5000));
    EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(WPARAM(HIK_EXCEPTION_ALARM), LPARAM(a))), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(WPARAM(HIK_EXCEPTION_PREVIEW), LPARAM(s))), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(WPARAM(HIK_EXCEPTION_EXCHANGE), LPARAM(h))), got.end());
    NET_DVR_Logout_V30(h);
    // The sink dies at the end of this round, so the library must stop posting to it before that.
    NET_DVR_SetDVRMessage(0, nullptr);
  }
}

TEST_F(HikSdk, LostSessionComesBackWithItsStreamsAndAlarmChannel) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == 2524) got.emplace_back(w, l);
    return 0;
  });
  NET_DVR_SetDVRMessage(2524, sink->Handle());
  AlarmLog alarms;
  NET_DVR_SetDVRMessageCallBack_V30(&AlarmLog::Callback, &alarms);
  auto* d = Start();
  const LONG h = Login(d);
  const LONG a = NET_DVR_SetupAlarmChan_V30(h);
  NET_DVR_CLIENTINFO ci{};
  ci.lChannel = 1;
  StreamLog log;
  const LONG s = NET_DVR_RealPlay_V30(h, &ci, &StreamLog::Callback, &log, TRUE);
  ASSERT_GE(s, 0);
  ASSERT_TRUE(WaitFor([&] { return log.Blocks() > 0; }));
  d->DropConnections();
  // The message that the alarm channel is armed again serves as the sign that the session is back;
  // it carries the old alarm handle.
  const auto rearmed = std::make_pair(WPARAM(HIK_EXCEPTION_ALARMRECONNECT), LPARAM(a));
  ASSERT_TRUE(sink->PumpUntil([&] { return std::find(got.begin(), got.end(), rearmed) != got.end(); }, 8000));
  // The test logged in once, so the second login is the library's own. The calls below go on using
  // h, s and a as they were before the loss.
  EXPECT_EQ(d->LoginCount(), 2);
  const int before = log.Blocks();
  // More than five new blocks are asked for, so a few left over from before the loss cannot pass
  // for a resumed stream.
  EXPECT_TRUE(WaitFor([&] { return log.Blocks() > before + 5; }));
  {
    std::lock_guard<std::mutex> lock(log.m);
    // The header is not given to the callback a second time after the reconnection, so a receiver
    // sees one continuous stream.
    EXPECT_EQ(std::count(log.types.begin(), log.types.end(), NET_DVR_SYSHEAD), 1);
  }
  ASSERT_EQ(d->RaiseAlarm(devlink::kAlarmInput, 3), 1);
  EXPECT_TRUE(WaitFor([&] { return alarms.Count() == 1; }));
  EXPECT_TRUE(NET_DVR_PTZControlWithSpeed_Other(h, 1, HIK_PTZ_PAN_LEFT, 0, 1));
  EXPECT_TRUE(NET_DVR_StopRealPlay(s));
  EXPECT_TRUE(NET_DVR_Logout_V30(h));
}

struct TalkLog {
  std::mutex m;
  std::vector<BYTE> audio;
  static void Callback(LONG, char* buf, DWORD size, BYTE flag, void* user) {
    auto* self = static_cast<TalkLog*>(user);
    // Only sound from the device is kept, so anything the library reports with another flag cannot
    // pass for it.
    if (flag != HIK_VOICE_FROM_DEVICE) return;
    std::lock_guard<std::mutex> lock(self->m);
    self->audio.insert(self->audio.end(), buf, buf + size);
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(m);
    return audio.size();
  }
};

// The root of the mean square. n must not be 0, or the division has no usable result. A full sine
// of amplitude 8000 gives about 5657, its peak divided by the square root of two.
double Rms(const std::int16_t* p, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += double(p[i]) * p[i];
  return std::sqrt(s / n);
}

TEST_F(HikSdk, TalkCarriesAudioBothWaysInTheDeviceEncoding) {
  struct Case {
    BYTE encoding;
    // The sizes of one frame before and after coding. Both G.711 laws share them; G.722 has its
    // own, so everything below is reckoned in frames rather than fixed byte counts.
    DWORD pcmBytes, codeBytes;
  } cases[] = {{HIK_TALK_G711_A, HIK_G711_PCM_BYTES, HIK_G711_CODE_BYTES},
               {HIK_TALK_G711_MU, HIK_G711_PCM_BYTES, HIK_G711_CODE_BYTES},
               {HIK_TALK_G722, HIK_G722_PCM_BYTES, HIK_G722_CODE_BYTES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.encoding));
    devemu::DeviceConfig cfg;
    cfg.talkEncoding = c.encoding;
    auto* d = Start(cfg);
    const LONG h = Login(d);
    BYTE audioCfg[HIK_AUDIOCFG_SIZE] = {};
    DWORD got = 0;
    ASSERT_TRUE(NET_DVR_GetDVRConfig(h, HIK_GET_AUDIOCFG, 0, audioCfg, sizeof audioCfg, &got));
    EXPECT_EQ(audioCfg[0], c.encoding);
    TalkLog log;
    const LONG v = NET_DVR_StartVoiceCom_MR_V30(h, 1, &TalkLog::Callback, &log);
    ASSERT_GE(v, 0);
    EXPECT_TRUE(NET_DVR_SetVoiceComClientVolume(v, 0xFFFF));
    // Heard: the device's tone decodes to real sound.
    ASSERT_TRUE(WaitFor([&] { return log.Size() >= 4 * c.codeBytes; }));
    // Spoken: a tone coded frame by frame reaches the device byte for byte.
    const int frames = 5;
    const int samples = c.pcmBytes / 2;
    // G.722 works on 16000 samples a second and G.711 on 8000; with the wrong rate the tone would
    // have another pitch.
    const double rate = c.encoding == HIK_TALK_G722 ? 16000 : 8000;
    // G.722 carries state from frame to frame, so one encoder serves the whole tone. G.711 codes
    // each sample by itself and needs none; a null pointer therefore selects the G.711 call below.
    void* g722 = c.encoding == HIK_TALK_G722 ? NET_DVR_InitG722Encoder() : nullptr;
    std::vector<BYTE> sent;
    for (int f = 0; f < frames; ++f) {
      std::vector<std::int16_t> pcm(samples);
      // The phase runs on through f * samples, so the tone has no jump where two frames meet.
      for (int i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 300 * (f * samples + i) / rate));
      std::vector<BYTE> code(c.codeBytes);
      const BOOL ok = g722 ? NET_DVR_EncodeG722Frame(g722, reinterpret_cast<BYTE*>(pcm.data()), code.data())
                           : NET_DVR_EncodeG711Frame(c.encoding == HIK_TALK_G711_A ? HIK_G711_ALAW : HIK_G711_MULAW,
                                                     reinterpret_cast<BYTE*>(pcm.data()), code.data());
      ASSERT_TRUE(ok);
      ASSERT_TRUE(NET_DVR_VoiceComSendData(v, reinterpret_cast<char*>(code.data()), code.size()));
      sent.insert(sent.end(), code.begin(), code.end());
    }
    if (g722) NET_DVR_ReleaseG722Encoder(g722);
    // Waits for the exact size: a missing byte or an extra one runs into the time limit.
    ASSERT_TRUE(WaitFor([&] { return d->TalkReceived().size() == sent.size(); }));
    EXPECT_EQ(d->TalkReceived(), sent);
    ASSERT_TRUE(NET_DVR_StopVoiceCom(v));
    // What the device sent decodes to a tone, not silence or noise bursts.
    std::vector<BYTE> heard;
    {
      std::lock_guard<std::mutex> lock(log.m);
      // Four whole frames are there, because the wait above asked for at least that many; the copy
      // lets decoding go on without the lock.
      heard.assign(log.audio.begin(), log.audio.begin() + 4 * c.codeBytes);
    }
    std::vector<std::int16_t> pcm(samples * 4);
    void* dec = c.encoding == HIK_TALK_G722 ? NET_DVR_InitG722Decoder(16000) : nullptr;
    for (int f = 0; f < 4; ++f) {
      BYTE* in = heard.data() + f * c.codeBytes;
      BYTE* out = reinterpret_cast<BYTE*>(pcm.data() + f * samples);
      ASSERT_TRUE(dec ? NET_DVR_DecodeG722Frame(dec, in, out)
                      : NET_DVR_DecodeG711Frame(c.encoding == HIK_TALK_G711_A ? HIK_G711_ALAW : HIK_G711_MULAW, in, out));
    }
    if (dec) NET_DVR_ReleaseG722Decoder(dec);
    const double rms = Rms(pcm.data() + samples, samples * 3);  // past the codec's start-up
    // For a sine this range means a peak of roughly 1400 to 5700: silence falls below it,
    // full-scale noise above it.
    EXPECT_GT(rms, 1000);
    EXPECT_LT(rms, 4000);
  }
}

TEST_F(HikSdk, G722FramesKeepSpeechBandAudio) {
  void* enc = NET_DVR_InitG722Encoder();
  void* dec = NET_DVR_InitG722Decoder(16000);
  ASSERT_NE(enc, nullptr);
  ASSERT_NE(dec, nullptr);
  constexpr int n = HIK_G722_PCM_BYTES / 2;
  double err = 0, sig = 0;
  std::vector<std::int16_t> in(n), out(n);
  for (int f = 0; f < 10; ++f) {
    for (int i = 0; i < n; ++i)
      in[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 400 * (f * n + i) / 16000.0));
    BYTE code[HIK_G722_CODE_BYTES];
    ASSERT_TRUE(NET_DVR_EncodeG722Frame(enc, reinterpret_cast<BYTE*>(in.data()), code));
    ASSERT_TRUE(NET_DVR_DecodeG722Frame(dec, code, reinterpret_cast<BYTE*>(out.data())));
    // These frames are still encoded and decoded, since both codecs need them to build up their
    // state; only the eight after them are measured.
    if (f < 2) continue;  // the codec settles first
    // The codec delays; compare power rather than samples.
    sig += Rms(in.data(), n);
    err += std::fabs(Rms(out.data(), n) - Rms(in.data(), n));
  }
  // The mean difference in level must stay below a quarter of the input level: with an input of
  // about 5657, below about 1414.
  EXPECT_LT(err / sig, 0.25);
  NET_DVR_ReleaseG722Encoder(enc);
  NET_DVR_ReleaseG722Decoder(dec);
}

TEST_F(HikSdk, ConfigurationWritesAreKeptAndChecked) {
  auto* d = Start();
  const LONG h = Login(d);
  std::vector<BYTE> pic(HIK_PICCFG_EX_SIZE);
  DWORD got = 0;
  ASSERT_TRUE(NET_DVR_GetDVRConfig(h, HIK_GET_PICCFG_EX, 1, pic.data(), pic.size(), &got));
  ASSERT_EQ(got, HIK_PICCFG_EX_SIZE);
  pic[HIK_PICCFG_EX_BRIGHTNESS] = 77;
  // All 32 bytes are cleared first, because only the four letters are copied: the zeros end the
  // name and remove what was left of a longer one.
  std::memset(&pic[4], 0, 32);
  std::memcpy(&pic[4], "Door", 4);
  ASSERT_TRUE(NET_DVR_SetDVRConfig(h, HIK_SET_PICCFG_EX, 1, pic.data(), pic.size()));
  // Written with the SET command but looked up under the GET command: the device keeps one block
  // for both, equal byte for byte.
  EXPECT_EQ(d->ConfigBlock(HIK_GET_PICCFG_EX, 1), pic);
  // The name is one value for every block that carries it.
  std::vector<BYTE> plain(HIK_PICCFG_SIZE);
  ASSERT_TRUE(NET_DVR_GetDVRConfig(h, HIK_GET_PICCFG, 1, plain.data(), plain.size(), &got));
  EXPECT_STREQ(reinterpret_cast<const char*>(&plain[4]), "Door");
  // A block of the wrong size and an unknown command are refused.
  EXPECT_FALSE(NET_DVR_SetDVRConfig(h, HIK_SET_PICCFG_EX, 1, pic.data(), 100));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_PARAMETER_ERROR);
  EXPECT_FALSE(NET_DVR_GetDVRConfig(h, 4242, 0, pic.data(), pic.size(), &got));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_NOSUPPORT);
}

TEST_F(HikSdk, UnsupportedCommandsAnswerNotSupported) {
  devemu::DeviceConfig cfg;
  // Only these two commands are refused. The login and the device configuration below still work,
  // so a refusal concerns the command and not the device.
  cfg.unsupportedConfigs = {HIK_GET_HDCFG, HIK_GET_AUDIOCFG};
  const LONG h = Login(Start(cfg));
  std::vector<BYTE> buf(HIK_HDCFG_SIZE);
  DWORD got = 0;
  EXPECT_FALSE(NET_DVR_GetDVRConfig(h, HIK_GET_HDCFG, 0, buf.data(), buf.size(), &got));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_NOSUPPORT);
  ASSERT_TRUE(NET_DVR_GetDVRConfig(h, HIK_GET_DEVICECFG, 0, buf.data(), buf.size(), &got));
  EXPECT_EQ(buf[HIK_DEVICECFG_DISKNUM], 1);
}

TEST_F(HikSdk, RecordingStateAndDeviceControlsReachTheDevice) {
  auto* d = Start();
  const LONG h = Login(d);
  ASSERT_TRUE(NET_DVR_StartDVRRecord(h, 2, 0));
  NET_DVR_WORKSTATE_V30 ws{};
  ASSERT_TRUE(NET_DVR_GetDVRWorkState(h, &ws));
  const auto* raw = reinterpret_cast<const BYTE*>(&ws);
  // The channel entries start at byte 196 and are 36 bytes each, so channel 2 is read at 232. raw
  // points into ws, so it shows the new state after the second call without being set again.
  EXPECT_EQ(raw[196 + 36 * 1], 1);  // channel 2 records
  EXPECT_EQ(raw[196 + 36 * 0], 0);
  EXPECT_EQ(ws.struHardDiskStatic[0].dwVolume, 500000u);
  ASSERT_TRUE(NET_DVR_StopDVRRecord(h, 2));
  ASSERT_TRUE(NET_DVR_GetDVRWorkState(h, &ws));
  EXPECT_EQ(raw[196 + 36 * 1], 0);
  EXPECT_TRUE(NET_DVR_MakeKeyFrameSub(h, 3));
  EXPECT_EQ(d->KeyFrameRequests(), std::vector<int>{3});
  EXPECT_TRUE(NET_DVR_SaveConfig(h));
  EXPECT_TRUE(NET_DVR_RebootDVR(h));
  const auto ops = d->ControlOps();
  // Start, stop, save and reboot make the four, in the order of the calls; the key frame request
  // is kept in a list of its own.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[3].action, devlink::kReboot);
}

TEST_F(HikSdk, SnapshotWritesAJpegFile) {
  const LONG h = Login(Start());
  const std::string path = ::testing::TempDir() + "hik_snapshot.jpg";
  NET_DVR_JPEGPARA para{0, 0};
  ASSERT_TRUE(NET_DVR_CaptureJPEGPicture(h, 1, &para, path.c_str()));
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(f)), {});
  // Fatal on purpose, since the checks below index from the end and need at least two bytes.
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // A JPEG ends with FF D9, so these two bytes show that the file was written to its end, not just
  // begun.
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  std::remove(path.c_str());
  EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(h, 1, &para, "/nonexistent-dir/x.jpg"));
  // A path that cannot be created is reported as a file error, apart from device and network
  // errors.
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_CREATEFILE_ERROR);
}

TEST_F(HikSdk, CallsWithUnknownHandlesFail) {
  EXPECT_FALSE(NET_DVR_PTZControlWithSpeed_Other(12345, 1, HIK_PTZ_PAN_LEFT, 0, 1));
  EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_USERNOTEXIST);
  EXPECT_FALSE(NET_DVR_StopRealPlay(777));
  EXPECT_FALSE(NET_DVR_CloseAlarmChan_V30(777));
  // -1 is what a refused login returns, so passing that on to the logout must fail quietly.
  EXPECT_FALSE(NET_DVR_Logout_V30(-1));
  EXPECT_STRNE(NET_DVR_GetErrorMsg(nullptr), "");
}

}  // namespace

namespace {

TEST(HikG711Frames, BothLawsCodeKnownValues) {
  struct Case {
    std::int16_t pcm;
    BYTE alaw, mulaw;
  } cases[] = {{0, 0xD5, 0xFF},       {-1, 0x55, 0x7E},      {1000, 0xFA, 0xCE},
               {-1000, 0x7A, 0x4E},   {32767, 0xAA, 0x80},   {-32768, 0x2A, 0x00}};
  for (const auto& c : cases) {
    // One sample gives one code byte, so the number of code bytes is also the number of samples in
    // a frame.
    std::int16_t pcm[HIK_G711_CODE_BYTES];
    std::fill(std::begin(pcm), std::end(pcm), c.pcm);
    BYTE a[HIK_G711_CODE_BYTES], u[HIK_G711_CODE_BYTES];
    ASSERT_TRUE(NET_DVR_EncodeG711Frame(HIK_G711_ALAW, reinterpret_cast<BYTE*>(pcm), a));
    ASSERT_TRUE(NET_DVR_EncodeG711Frame(HIK_G711_MULAW, reinterpret_cast<BYTE*>(pcm), u));
    // The whole frame holds one value, so checking the last byte shows that the coding went
    // through to the end.
    EXPECT_EQ(a[159], c.alaw) << c.pcm;
    EXPECT_EQ(u[159], c.mulaw) << c.pcm;
    std::int16_t back[HIK_G711_CODE_BYTES];
    ASSERT_TRUE(NET_DVR_DecodeG711Frame(HIK_G711_MULAW, u, reinterpret_cast<BYTE*>(back)));
    // The allowed error is 64 for small samples and a sixteenth for large ones: 64 at 1000, 2047
    // at 32767.
    EXPECT_LE(std::abs(back[0] - c.pcm), std::max(64, std::abs(int(c.pcm)) / 16)) << c.pcm;
  }
  BYTE x[HIK_G711_PCM_BYTES] = {};
  // 2 names neither law, so the call is refused rather than falling back to one of them.
  EXPECT_FALSE(NET_DVR_EncodeG711Frame(2, x, x));
}

}  // namespace
