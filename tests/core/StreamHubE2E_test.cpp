// The live and recording path end to end: emulated devices on loopback,
// the Hik device library stand-in and adapter, the stream hub with its
// readers and preview-opening thread, the file index, and the player
// stand-ins that play the recordings back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "compat/datetime.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/FileIndexCore.h"
#include "core/HXRPCore.h"
#include "core/HikNetDVRCore.h"
#include "core/StreamCore.h"
#include "core/hikRPCore.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "emulator/StreamLoop.h"
#include "libs/shared/HXStream.h"
#include "tests/core/FakeDVR.h"
#include "tests/core/HubCameraE2E.h"
#include "tests/core/PlaybackCheck.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

using testsupport::EnsureCoreApp;
using testsupport::WaitUntil;

// Stored path of a new recording of (host, channel) on drive D.
std::string NewRecordingName(TStoreIndex& index, const std::string& host, int channel, int seq) {
  TFileNameData n;
  n.Disk = 'D';
  n.Host = host;
  n.Channel = static_cast<BYTE>(channel);
  n.Type = 1;
  n.StartTime = Now();
  n.Seq = seq;
  n.Ext = "MPG";
  const std::string name = index.MakeFileName(n);
  compat::ForceDirectories(compat::ExtractFilePath(compat::LocalPath(name)));
  return name;
}

// How the recording engine ends a file: the sequence becomes the length in
// seconds, a file under 10240 bytes goes with its row.
std::string EndFile(TNetDVRDirect& r, TFileIndex& index) {
  const std::string newName = TStoreIndex::SetSequence(r.RecordFile, r.GetRecordSeconds());
  const std::int64_t size = r.GetRecordFileSize();
  r.StopRecord(true);
  if (size < 10240) {
    compat::DeleteFile(compat::LocalPath(r.RecordFile));
    index.DeleteByGUID(r.IndexRowID);
    return std::string();
  }
  if (::rename(compat::LocalPath(r.RecordFile).c_str(), compat::LocalPath(newName).c_str()) == 0)
    index.SetFileName(r.IndexRowID, newName);
  return newName;
}

bool StartIndexedFile(TNetDVRDirect& r, TFileIndex& index, int seq) {
  std::string name = NewRecordingName(index, r.Host, r.Channel, seq);
  if (!r.StartRecord(name, 0, false)) return false;
  auto row = index.NewFileData();
  r.IndexRowID = row->GUID;
  row->DT = Now();
  row->LOGHOST = r.Host;
  row->SNO = static_cast<BYTE>(r.Channel);
  row->TYPE = 1;
  row->FILE = name;
  return row->Save();
}

class StreamE2E : public HubCameraE2E {
 protected:
  void TearDown() override {
    HubCameraE2E::TearDown();
    // only now that no thread reads it may the test's clock go
    scopedClock.reset();
  }

  // Puts the test's clock in place until TearDown: the hub's re-open thread
  // and the device library's data thread read it as long as they run.
  compat::ManualClock& InjectClock(TDateTime start = 45000.5) {
    clock = std::make_unique<compat::ManualClock>(start);
    scopedClock.emplace(*clock);
    return *clock;
  }

  std::unique_ptr<TNetDVRDirect> Reader(int channel, BYTE kind) {
    auto r = std::make_unique<TNetDVRDirect>();
    r->DVR = dvr.get();
    r->SetDVR(dvr.get(), 0, false);
    r->Host = dvr->Host;
    r->Port = dvr->Port;
    r->Channel = channel;
    r->RecordKind = kind;
    return r;
  }

  bool Attach(TNetDVRDirect& r) { return hub->AddReader(&r) && hub->OpenReader(&r); }

  ScratchFolder scratch;
  std::unique_ptr<compat::ManualClock> clock;
  std::optional<compat::ScopedClock> scopedClock;
};

TEST_F(StreamE2E, WindowsOfOneCameraShareOneDeviceStreamUntilTheLastCloses) {
  TPreChannelThread preview(hub.get());
  auto* a = new TNetDVRDirect;
  auto* b = new TNetDVRDirect;
  for (TNetDVRDirect* r : {a, b}) {
    r->DVR = dvr.get();
    r->Host = dvr->Host;
    r->Port = dvr->Port;
    r->Channel = 1;
    preview.PostOpen(r);
  }
  ASSERT_TRUE(WaitUntil([&] { return a->Opened && b->Opened; }, 10000));
  EXPECT_EQ(device->OpenStreams(), 1);
  EXPECT_GT(a->HeaderLength, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a->Header), a->HeaderLength),
            std::string(reinterpret_cast<char*>(b->Header), b->HeaderLength));

  preview.PostClose(a);
  ASSERT_TRUE(WaitUntil([&] { return preview.QueueCount() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a pass of the hub
  EXPECT_EQ(device->OpenStreams(), 1);

  preview.PostClose(b);
  EXPECT_TRUE(WaitUntil([&] { return device->OpenStreams() == 0; }, 5000));
  preview.TerminateAndWait();
}

TEST_F(StreamE2E, ALiveReaderWhoseDataStoppedIsReopened) {
  compat::ManualClock& clock = InjectClock();
  auto r = Reader(0, 0);
  ASSERT_TRUE(Attach(*r));
  ASSERT_TRUE(WaitUntil([&] { return device->KeyFrameRequests().size() == 1; }));

  device->SetFaults({.silence = true});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // blocks in flight arrive
  clock.Advance(kStreamSilenceMs + 500);
  // the next pass closes the silent stream and opens it again for the reader
  EXPECT_TRUE(WaitUntil([&] { return device->KeyFrameRequests().size() >= 2; }, 5000));
  EXPECT_TRUE(r->Opened);
  EXPECT_EQ(device->OpenStreams(), 1);
  hub->RemoveReader(r.get());
}

TEST_F(StreamE2E, ARecordingIsTheHeaderThenTheRawBlocks) {
  std::mutex m;
  std::vector<std::string> blocks;
  dvr->OnData.Set([&](TNetDVRBase*, TDVRChannel* ch, int stream, const BYTE* b, int n) {
    if (ch->Index != 1 || stream != 0) return;
    std::lock_guard g(m);
    blocks.emplace_back(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  });
  auto r = Reader(1, 1);
  ASSERT_TRUE(Attach(*r));
  ASSERT_TRUE(WaitUntil([&] { return device->KeyFrameRequests().size() == 1; }));
  TFileIndex index(scratch.Path + "fiData.idx");
  ASSERT_TRUE(StartIndexedFile(*r, index, 1800));
  EXPECT_TRUE(WaitUntil([&] { return device->KeyFrameRequests().size() == 2; }))
      << "a new file asks the device for a key frame";
  const std::string started = r->RecordFile;
  ASSERT_TRUE(WaitUntil([&] { return r->GetRecordFileSize() > 20000; }, 10000));
  const std::string header(reinterpret_cast<char*>(r->Header), r->HeaderLength);
  const int headerLength = r->HeaderLength;
  r->StopRecord(true);
  // The stream closes before the blocks are read: a call in flight when the
  // handler is cleared still runs, and must not wait for the lock below.
  hub->RemoveReader(r.get());
  dvr->OnData.Clear();

  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(started), bytes));
  ASSERT_GT(headerLength, 0);
  ASSERT_EQ(bytes.substr(0, header.size()), header);
  // the rest is a run of whole blocks as the device library delivered them,
  // from a block that begins a key frame: the device's program stream puts
  // its stream map right after the pack header of those
  const std::string body = bytes.substr(header.size());
  EXPECT_EQ(body.substr(0, 4), std::string("\0\0\1\xBA", 4));
  EXPECT_EQ(body.substr(14, 4), std::string("\0\0\1\xBC", 4));
  std::lock_guard g(m);
  std::size_t first = 0;
  while (first < blocks.size() && body.compare(0, blocks[first].size(), blocks[first]) != 0) ++first;
  ASSERT_LT(first, blocks.size());
  std::string run;
  for (std::size_t i = first; i < blocks.size() && run.size() < body.size(); ++i) run += blocks[i];
  EXPECT_EQ(run, body);
}

TEST_F(StreamE2E, AnEndedFileCarriesItsLengthAndIsFoundByADaySearch) {
  // Noon of today, so that the 73 s the file lasts never cross midnight.
  compat::ManualClock& clock = InjectClock(Date() + 0.5);
  auto r = Reader(0, 1);
  ASSERT_TRUE(Attach(*r));
  TFileIndex index(scratch.Path + "fiData.idx");

  ASSERT_TRUE(StartIndexedFile(*r, index, 1800));
  ASSERT_TRUE(WaitUntil([&] { return r->GetRecordFileSize() >= 10240; }, 10000));
  clock.Advance(73000);
  const std::string ended = EndFile(*r, index);
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.substr(ended.size() - 8), "0073.MPG");
  EXPECT_TRUE(compat::FileExists(compat::LocalPath(ended)));

  TFileQuery q;
  q.StartTime = Date();
  q.EndTime = Date() + 1;
  q.LogHost = dvr->Host;
  ASSERT_EQ(index.Search(q, 0, kAllDisks), 1);
  EXPECT_EQ(index.SearchResults[0].FILE, ended);
  TFileNameData parsed;
  ParseRecordFileName(ended, parsed, false);
  EXPECT_EQ(parsed.Seq, 73);
  EXPECT_EQ(parsed.Host, dvr->Host);

  // a file that stays under 10240 bytes goes with its row
  device->SetFaults({.silence = true});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(StartIndexedFile(*r, index, 1800));
  const std::string small = r->RecordFile;
  EXPECT_EQ(index.Count(), 2);
  EXPECT_TRUE(EndFile(*r, index).empty());
  EXPECT_FALSE(compat::FileExists(compat::LocalPath(small)));
  EXPECT_EQ(index.Count(), 1);
  hub->RemoveReader(r.get());
}

TEST_F(StreamE2E, AHikRecordingPlaysToItsEndThroughPlayM4) {
  auto r = Reader(0, 1);
  ASSERT_TRUE(Attach(*r));
  TFileIndex index(scratch.Path + "fiData.idx");
  ASSERT_TRUE(StartIndexedFile(*r, index, 0));
  // Two seconds of pictures, timed on the steady clock: the recording's own
  // count of seconds follows the wall clock, which a machine may step.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::string file = r->RecordFile;
  r->StopRecord(true);
  hub->RemoveReader(r.get());

  THikRPC port;
  port.SetPort(0);
  playback::ExpectWholeFileShown(playback::PlayThrough(port, file));
}

TEST(HXRecording, AnHXStreamRecordingPlaysToItsEndThroughHXPLAY) {
  EnsureCoreApp();
  ScratchFolder scratch;
  auto loop = devemu::EncodeVideoLoop(static_cast<int>(kHXStreamWidth), static_cast<int>(kHXStreamHeight),
                                      25, 50, 25, 7, nullptr);
  if (!loop || loop->codecId != AV_CODEC_ID_H264) GTEST_SKIP() << "no H.264 encoder here";

  // An HX camera as its library hands the stream over: the stream header,
  // then one "HXVF" block per frame.
  FakeDVR camera(1, "ABCDEFGHIJKLMNOPQRST", 0);
  camera.TypeCode = 10;
  const HXStreamHeader header = HXMakeStreamHeader(0);
  camera.onOpen = [&](int channel, int stream) { camera.Header(channel, stream, &header, sizeof header); };
  TStreamMgr hub(nullptr);
  hub.AddDVR(&camera)->AddChannel(0);
  hub.SetActive(true);

  TNetDVRDirect r;
  r.SetDVR(&camera, 0, false);
  r.Host = camera.Host;
  r.Port = camera.Port;
  r.RecordKind = 1;
  ASSERT_TRUE(hub.AddReader(&r) && hub.OpenReader(&r));
  std::string file = "D:\\FDB\\" + camera.Host.Get() + "\\1011603051407090002.MPG";
  compat::ForceDirectories(compat::ExtractFilePath(compat::LocalPath(file)));
  ASSERT_TRUE(r.StartRecord(file, 0, false));
  std::uint32_t ms = 0;
  for (const auto& frame : loop->frames) {
    const HXVideoFrameHeader fh =
        HXMakeVideoFrameHeader(static_cast<std::uint32_t>(frame.data.size()), ms += 40, frame.key);
    std::vector<BYTE> block(sizeof fh + frame.data.size());
    std::memcpy(block.data(), &fh, sizeof fh);
    std::memcpy(block.data() + sizeof fh, frame.data.data(), frame.data.size());
    camera.Data(0, 0, block.data(), static_cast<int>(block.size()));
  }
  r.StopRecord(true);
  hub.RemoveReader(&r);
  hub.SetActive(false);

  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(file), bytes));
  ASSERT_EQ(bytes.compare(0, 4, "HXVS"), 0);
  THXRPC port;
  port.SetPort(0);
  playback::ExpectWholeFileShown(playback::PlayThrough(port, file));
}

}  // namespace
