/*
 * Shares device streams among readers: a block from the device library passes through the hooked
 * event and the channel's gate to Dispatch, which feeds it to the listed readers' players and
 * recordings. A reader is first listed with AddReader and then opened with OpenReader, which
 * refuses readers that are not listed. A background thread closes idle or silent streams and opens
 * readers again. Per stream, OpenLock_ puts opens and closes in turn and is taken before Lock_,
 * which guards the reader list and is the only one of the two the data thread takes.
 */
#include "core/StreamCore.h"

#include <algorithm>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "core/NetDVRCore.h"
#include "core/unDVRDataCore.h"

namespace {

// A tick of 0 means no data yet and is not stale. The unsigned subtraction survives the tick
// counter's wrap: from 0xFFFFF000 to 0x00002000 is 0x3000, or 12288 ms, which is stale at a limit
// of 12000.
bool IsStale(DWORD lastTick, DWORD now) {
  return lastTick != 0 && static_cast<DWORD>(now - lastTick) >= kStreamSilenceMs;
}

// Whether ch of hub device d is the channel of device host:port.
bool Carries(const TStreamDVR& d, const TNetDVRChannel& ch, const std::string& host, WORD port,
             int channel) {
  return ch.Channel == channel && d.DVR->Host == host && d.DVR->Port == port;
}

}  // namespace

// ---------------------------------------------------------------------------

TNetSubChannel::TNetSubChannel(TNetDVRChannel* owner, BYTE index) : Index(index), Owner(owner) {}

// Compares pointers without touching the reader, so it can be asked about one that was freed
// meanwhile. The caller holds Lock_.
bool TNetSubChannel::Listed(TNetDVRDirect* reader) const {
  return std::find(Readers.begin(), Readers.end(), reader) != Readers.end();
}

bool TNetSubChannel::OpenReader(TNetDVRDirect* reader, bool firstOnly) {
  TNetDVRBase* dvr = Owner->DVR;
  // A second reader waits here for the first one's open and then joins the
  // stream it opened, instead of failing while the device is still opening.
  compat::CsGuard opening(OpenLock_);
  TDVRChannel* device = nullptr;
  {
    compat::CsGuard g(Lock_);
    // a reader that left the list may be freed at any time: never touch it
    if (Owner->Closing || reader == nullptr || !Listed(reader)) return false;
    if (reader->QueueState == kQueueClose) return false;
    if (firstOnly && reader->Opened) return true;
    if (dvr == nullptr || dvr->Removed || !dvr->Active) return false;
    device = dvr->GetChannel(Owner->Channel);
    if (device == nullptr) return false;
    // The data event is hooked before the device opens the stream, so that its first blocks
    // already find their way to Dispatch.
    Owner->Hook();
    // Counts the quiet time from this attempt, so a reader whose open fails is not retried on
    // every walk of the thread.
    reader->LastDataTick = GetTickCount();
  }
  const bool ok = device->OpenStream(Index) && device->GetStream(Index).Handle >= 0;
  TSubChannel& stream = device->GetStream(Index);
  if (ok) {
    // A reader that joins a running stream needs a key frame before it can show a picture. The
    // second argument is true for the sub stream.
    dvr->MakeKeyFrame(static_cast<BYTE>(Owner->Channel), Index != 0);
    // Running out of time here does not fail the open; the reader is then given whatever header is
    // stored, and Dispatch hands it a newer one later.
    if (stream.HeaderLength() == 0) stream.WaitHeader(kHubHeaderWaitMs);
  }

  bool playing = false;
  {
    compat::CsGuard g(Lock_);
    // Lock_ was free while the device opened, so the reader may have been removed and freed since
    // the first check.
    if (!Listed(reader)) return false;
    if (ok) {
      BYTE header[kReaderHeaderSize];
      std::uint32_t serial = 0;
    reader->SetHeader(header, stream.CopyHeader(header, kReaderHeaderSize, &serial));
    // Dispatch compares this serial with the stream's, so the header just handed over is not taken
    // a second time.
    reader->HeaderSerial = serial;
    }
    // Opening and waiting for the header can take seconds, which must not count as silence.
    reader->LastDataTick = GetTickCount();
    LastDataTick = GetTickCount();
    StreamOpen = ok;
    reader->Opened = ok;
    // A reader without a window, such as one that only records, counts as opened but gets no
    // player.
    playing = ok && reader->DisplayWnd != nullptr && reader->OpenPlayer(reader->DisplayWnd) &&
              reader->PlayerOpen();
  }
  // The key frame asked for above may have gone by before the player took
  // the stream: the new window would stay black until the device's next
  // one. Asked again now that the player is open, outside the data lock.
  if (playing) dvr->MakeKeyFrame(static_cast<BYTE>(Owner->Channel), Index != 0);
  return ok;
}

// Lock_ is held for the whole round, so no reader can leave the list while it is being fed. Slow
// work in a reader holds up the others and the device's data thread.
void TNetSubChannel::Dispatch(const BYTE* buffer, int length, const TSubChannel* source) {
  const DWORD now = GetTickCount();
  LastDataTick = now;
  compat::CsGuard g(Lock_);
  const std::uint32_t serial = source ? source->HeaderSerial() : 0;
  for (TNetDVRDirect* reader : Readers) {
    // the library started the stream anew with a header of its own
    if (source && reader->HeaderSerial != serial) reader->TakeHeader(*source);
    // A paused reader gets neither picture nor recording, but its tick moves on so that it does
    // not look silent when feeding resumes.
    if (!reader->FeedEnabled) {
      reader->LastDataTick = now;
      continue;
    }
    // The tick moves only when FeedPlayer returns true. A live reader whose player refuses data
    // thus goes stale and is opened again even though the stream itself is flowing.
    if (reader->FeedPlayer(buffer, length)) reader->LastDataTick = now;
    // Buffered blocks go out before the current one, which keeps the recording in order.
    if (reader->FlushBuffer) WriteBuffered(reader);
    reader->WriteRecord(buffer, length);
  }
}

// Called by Dispatch with Lock_ held. Clearing FlushBuffer makes it run once per request.
void TNetSubChannel::WriteBuffered(TNetDVRDirect* reader) {
  std::vector<TBFBlock> blocks;
  const int n = CopyBuffer(blocks);
  compat::OutputDebugString("have count: " + std::to_string(n));
  for (const TBFBlock& b : blocks) reader->WriteRecord(b.data(), static_cast<int>(b.size()));
  reader->FlushBuffer = false;
  TBFRec::FreeBlocks(blocks);
}

void TNetSubChannel::CloseStream() {
  compat::CsGuard closing(OpenLock_);
  TNetDVRBase* dvr = Owner->DVR;
  // With the device off line nothing is changed: StreamOpen keeps its value and the players are
  // left alone.
  if (dvr == nullptr || !dvr->Active) return;
  // Lock_ is not held during the device's close, so a block being dispatched at that moment can
  // finish. Opened stays set in the readers, which is why the thread later treats them as stale
  // rather than never opened.
  if (TDVRChannel* device = dvr->GetChannel(Owner->Channel)) device->CloseStream(Index);
  StopAllRead();
  StreamOpen = false;
}

void TNetSubChannel::StopAllRead() {
  {
    compat::CsGuard g(Lock_);
    for (TNetDVRDirect* reader : Readers) reader->ClosePlayer();
  }
  compat::OutputDebugString("StopAllRead..");
}

bool TNetSubChannel::AddReader(TNetDVRDirect* reader) {
  compat::CsGuard g(Lock_);
  // listed twice, a reader would stay behind once removed and then freed
  if (Listed(reader)) return false;
  Readers.push_back(reader);
  return true;
}

// Waits for a Dispatch in progress, so once this returns the data thread no longer uses the
// reader.
bool TNetSubChannel::RemoveReader(TNetDVRDirect* reader) {
  compat::CsGuard g(Lock_);
  const auto it = std::find(Readers.begin(), Readers.end(), reader);
  if (it == Readers.end()) return false;
  Readers.erase(it);
  return true;
}

void TNetSubChannel::ClearReaders() {
  compat::CsGuard g(Lock_);
  Readers.clear();
}

int TNetSubChannel::ReaderCount() {
  compat::CsGuard g(Lock_);
  return static_cast<int>(Readers.size());
}

// ---------------------------------------------------------------------------

TNetDVRChannel::TNetDVRChannel(int channel, TNetDVRBase* dvr)
    : Channel(channel), DVR(dvr), gate_(std::make_shared<TEventGate<TNetDVRChannel>>(this)) {
  Subs[0] = std::make_unique<TNetSubChannel>(this, 0);
  Subs[1] = std::make_unique<TNetSubChannel>(this, 1);
}

TNetDVRChannel::~TNetDVRChannel() {
  // Closing turns new blocks and opens away, then Shut waits out the block in flight. Both must
  // come before the members are destroyed, because that block may still be using Subs.
  Closing = true;
  gate_->Shut();
}

void TNetDVRChannel::Hook() {
  TDVRChannel* device = DVR->GetChannel(Channel);
  if (device == nullptr) return;
  // The handler captures the shared gate and not this, so an event that fires after the channel is
  // gone finds a shut gate instead of freed memory.
  device->OnData.Set([gate = gate_](TNetDVRBase*, TDVRChannel* source, int stream, const BYTE* buffer,
                                    int length) {
    gate->Pass([&](TNetDVRChannel& ch) { ch.DoData(stream, buffer, length, source); });
  });
}

void TNetDVRChannel::DoData(int stream, const BYTE* buffer, int length, TDVRChannel* source) {
  if (Closing || !DVR->Active || DVR->Removed) return;
  Subs[stream & 1]->Dispatch(buffer, length, source ? &source->GetStream(stream) : nullptr);
}

// ---------------------------------------------------------------------------

TStreamDVR::TStreamDVR(TNetDVRBase* dvr)
    : DVR(dvr), gate_(std::make_shared<TEventGate<TStreamDVR>>(this)) {
  DVR->OnLogout.Set([gate = gate_](TNetDVRBase*) { gate->Pass([](TStreamDVR& d) { d.StopAll(); }); });
}

TStreamDVR::~TStreamDVR() {
  // A logout handler walks Channels, so it has to be finished before they are cleared.
  gate_->Shut();
  Channels.clear();
}

TNetDVRChannel* TStreamDVR::AddChannel(int channel) {
  Channels.push_back(std::make_unique<TNetDVRChannel>(channel, DVR));
  return Channels.back().get();
}

// The index is the position in the list, not the device's channel number, which FindSubChannel
// goes by.
TNetDVRChannel* TStreamDVR::GetChannel(int index) {
  if (index < 0 || index >= ChannelCount()) return nullptr;
  return Channels[static_cast<std::size_t>(index)].get();
}

// Only players stop. The readers stay listed, so the thread can open live ones again once the
// device is active.
void TStreamDVR::StopAll() {
  for (auto& ch : Channels) {
    ch->Subs[0]->StopAllRead();
    ch->Subs[1]->StopAllRead();
  }
}

// ---------------------------------------------------------------------------

void TReConnectThread::Execute() {
  while (!Terminated()) {
    Pass();
    SleepUnlessTerminated(1000);
  }
}

void TReConnectThread::Pass() {
  // Walks a copy of the device list, so the hub's lock is free during slow opens. The pointers
  // stay valid only because the hub is not cleared while this thread runs.
  for (TStreamDVR* device : Hub->Devices()) {
    if (Terminated()) return;
    if (!device->DVR->Active || device->DVR->Removed) continue;
    for (auto& ch : device->Channels) {
      if (Terminated()) return;
      CheckSubChannel(ch->Subs[0].get());
      CheckSubChannel(ch->Subs[1].get());
    }
  }
}

void TReConnectThread::CheckSubChannel(TNetSubChannel* sub) {
  if (sub->StreamOpen && (sub->ReaderCount() == 0 || IsStale(sub->LastDataTick, GetTickCount())))
    sub->CloseStream();
  // Recordings are left to the recording engine's own watchdog; readers queued
  // for closing are on their way out. A reader that never got its stream (a
  // saved desktop's windows open before their devices have logged in) is
  // opened once its device is on line, not after a whole silence.
  std::vector<TNetDVRDirect*> stale, unopened;
  {
    // Readers are only sorted under the lock. Opening them here would hold up the data thread and
    // take OpenLock_ after Lock_, the reverse of OpenReader's order.
    sub->Lock();
    const DWORD now = GetTickCount();
    for (TNetDVRDirect* reader : sub->Readers) {
      if (reader->RecordKind != 0 || !reader->FeedEnabled) continue;
      const DWORD quiet = static_cast<DWORD>(now - reader->LastDataTick);
      // After 5000 ms of quiet a reader never opened is tried again, while an opened one is left
      // until it passes 12000 ms.
      if (!reader->Opened && quiet > kFirstOpenRetryMs)
        unopened.push_back(reader);
      else if (quiet > kStreamSilenceMs)
        stale.push_back(reader);
    }
    sub->Unlock();
  }
  for (TNetDVRDirect* reader : unopened) {
    if (Terminated()) return;
    // The reader may have been freed since the lists were made; OpenReader checks that it is still
    // listed before touching it.
    sub->OpenReader(reader, true);
  }
  for (TNetDVRDirect* reader : stale) {
    if (Terminated()) return;
    // Without firstOnly, because Opened is still true from the earlier open and would end the call
    // with nothing done.
    sub->OpenReader(reader);
  }
}

// ---------------------------------------------------------------------------

TStreamMgr::TStreamMgr(void* ownerData) : OwnerData(ownerData) {}

TStreamMgr::~TStreamMgr() {
  // The thread has to be gone before Clear frees the devices it walks.
  SetActive(false);
  Clear();
}

TStreamDVR* TStreamMgr::AddDVR(TNetDVRBase* dvr) {
  compat::CsGuard g(Lock_);
  Devices_.push_back(std::make_unique<TStreamDVR>(dvr));
  return Devices_.back().get();
}

void TStreamMgr::Clear() {
  compat::CsGuard g(Lock_);
  Devices_.clear();
}

std::vector<TStreamDVR*> TStreamMgr::Devices() {
  compat::CsGuard g(Lock_);
  std::vector<TStreamDVR*> out;
  out.reserve(Devices_.size());
  for (auto& d : Devices_) out.push_back(d.get());
  return out;
}

void TStreamMgr::SetActive(bool value) {
  // A lock of its own, because the thread takes Lock_ in Devices: waiting for it to end while
  // holding Lock_ could hang for good.
  compat::CsGuard g(ActiveLock_);
  if (value == Active_) return;
  // Cleared before the wait for the thread, so AddReader already refuses new readers while it
  // winds down.
  Active_ = value;
  if (value) {
    if (!Thread_) {
      Thread_ = std::make_unique<TReConnectThread>(this);
      Thread_->Start();
    }
  } else if (Thread_) {
    Thread_->TerminateAndWait();
    Thread_.reset();
  }
}

void TStreamMgr::SetClosing(bool value) {
  compat::CsGuard g(Lock_);
  for (auto& d : Devices_)
    for (auto& ch : d->Channels) ch->Closing = value;
}

TNetSubChannel* TStreamMgr::FindSubChannel(const std::string& host, WORD port, BYTE subStream,
                                           int channel) {
  compat::CsGuard g(Lock_);
  for (auto& d : Devices_) {
    // Skipping removed devices lets a device added again at the same address be found through its
    // new entry.
    if (d->DVR->Removed) continue;
    for (auto& ch : d->Channels)
      if (Carries(*d, *ch, host, port, channel)) return ch->GetSubChannel(subStream);
  }
  return nullptr;
}

TNetSubChannel* TStreamMgr::FindFor(TNetDVRDirect* reader) {
  return FindSubChannel(reader->Host, reader->Port, reader->SubStream, reader->Channel);
}

// Only lists the reader; its stream starts with OpenReader.
bool TStreamMgr::AddReader(TNetDVRDirect* reader) {
  if (!Active_ || reader == nullptr) return false;
  TNetSubChannel* sub = FindFor(reader);
  return sub != nullptr && sub->AddReader(reader);
}

bool TStreamMgr::RemoveReader(TNetDVRDirect* reader) {
  if (reader == nullptr) return false;
  // Looked up among removed devices too: a reader freed after this call must
  // not stay behind in any list.
  bool removed = false;
  {
    // The search goes on past a matching channel that does not list the reader, since an old and a
    // new entry can share one address. The reader's host, port, channel and sub stream must be the
    // same as when it was added, or it is not found.
    compat::CsGuard g(Lock_);
    for (auto& d : Devices_)
      for (auto& ch : d->Channels)
        if (!removed && Carries(*d, *ch, reader->Host, reader->Port, reader->Channel))
          removed = ch->GetSubChannel(reader->SubStream)->RemoveReader(reader);
  }
  if (!removed) return false;
  compat::OutputDebugString("DelFromSubChannel: " + reader->Host);
  return true;
}

bool TStreamMgr::OpenReader(TNetDVRDirect* reader) {
  if (reader == nullptr) return false;
  TNetSubChannel* sub = FindFor(reader);
  // The hub's lock was released when FindFor returned, so a slow device does not block lookups for
  // others.
  return sub != nullptr && sub->OpenReader(reader);
}
