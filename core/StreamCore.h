#pragma once
// The stream hub: each device stream (device, channel, main or sub) is opened
// at the device once and every block of it goes to all its readers. The hub
// mirrors the device list (TStreamDVR per device, TNetDVRChannel per channel,
// TNetSubChannel per stream), re-opens live readers whose data stopped, and
// closes a device stream nobody reads or that went silent.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/BFRecord.h"

class TNetDVRBase;
class TDVRChannel;
class TSubChannel;
class TNetDVRDirect;
class TNetDVRChannel;
class TStreamMgr;

// No data for this long closes a stream and re-opens its live readers.
constexpr DWORD kStreamSilenceMs = 12000;
// A live reader whose stream was never opened (its device was not logged in
// yet, or refused) is tried again after this long, once its device is on line.
constexpr DWORD kFirstOpenRetryMs = 3000;
constexpr WORD kHubHeaderWaitMs = 2000;
constexpr int kStreamBufferCapacity = 5;

class TNetSubChannel {
 public:
  TNetSubChannel(TNetDVRChannel* owner, BYTE index);
  TNetSubChannel(const TNetSubChannel&) = delete;
  TNetSubChannel& operator=(const TNetSubChannel&) = delete;

  // Opens (or joins) the device stream for reader and hands it the stored
  // header. Opens and closes of the stream take turns on the open lock; the
  // lock the data thread takes is held for the hand-over only, not while the
  // device opens or the header is awaited, so that the data thread (which
  // stores the header) is never held up. A reader queued for closing is not
  // opened. firstOnly: nothing is done for a reader an open has reached
  // meanwhile.
  bool OpenReader(TNetDVRDirect* reader, bool firstOnly = false);
  // Runs on the device library's thread for every block of the stream;
  // source is the device's stream, whose header a reader takes when the
  // library stored a new one.
  void Dispatch(const BYTE* buffer, int length, const TSubChannel* source = nullptr);
  // Closes the device stream (only while the device is logged in).
  void CloseStream();
  // Stops every reader's player; the readers stay listed.
  void StopAllRead();

  // False when the reader is listed already.
  bool AddReader(TNetDVRDirect* reader);
  bool RemoveReader(TNetDVRDirect* reader);
  void ClearReaders();
  int ReaderCount();
  int CopyBuffer(std::vector<TBFBlock>& list) { return Buffer.CopyBlocks(list); }
  void Lock() { Lock_.Enter(); }
  void Unlock() { Lock_.Leave(); }

  const BYTE Index;
  std::atomic<DWORD> LastDataTick{0};
  TNetDVRChannel* const Owner;
  std::atomic<bool> StreamOpen{false};
  std::vector<TNetDVRDirect*> Readers;  // under the lock
  TBFRec Buffer{kStreamBufferCapacity};

 private:
  void WriteBuffered(TNetDVRDirect* reader);
  bool Listed(TNetDVRDirect* reader) const;

  compat::TCriticalSection Lock_;
  compat::TCriticalSection OpenLock_;  // never taken by the data thread
};

// What the handlers a hub object puts on a device's events reach it through.
// The handlers hold the gate, so it outlives the object: a call the library
// makes late finds the object gone, and freeing the object waits for a call
// in flight. Freeing hub objects thus never needs the device.
template <typename T>
class TEventGate {
 public:
  explicit TEventGate(T* target) : target_(target) {}
  // Runs call(target) unless the gate is shut.
  template <typename F>
  void Pass(F&& call) {
    ++inFlight_;
    if (T* t = target_.load()) call(*t);
    --inFlight_;
  }
  // No call reaches the target once this returns. Never from inside a call.
  void Shut() {
    target_ = nullptr;
    while (inFlight_.load() > 0) compat::Sleep(1);
  }

 private:
  std::atomic<T*> target_;
  std::atomic<int> inFlight_{0};
};

class TNetDVRChannel {
 public:
  TNetDVRChannel(int channel, TNetDVRBase* dvr);
  // Sets Closing first, then waits for a block in flight.
  ~TNetDVRChannel();
  TNetDVRChannel(const TNetDVRChannel&) = delete;
  TNetDVRChannel& operator=(const TNetDVRChannel&) = delete;

  TNetSubChannel* GetSubChannel(int index) { return Subs[index & 1].get(); }
  // The handler put on the device channel's data event.
  void DoData(int stream, const BYTE* buffer, int length, TDVRChannel* source = nullptr);
  // Points the device channel's data event at this channel.
  void Hook();

  const int Channel;
  TNetDVRBase* const DVR;
  std::atomic<bool> Closing{false};
  std::unique_ptr<TNetSubChannel> Subs[2];

 private:
  const std::shared_ptr<TEventGate<TNetDVRChannel>> gate_;
};

class TStreamDVR {
 public:
  // Hooks the device's logout event to StopAll.
  explicit TStreamDVR(TNetDVRBase* dvr);
  // Waits for a logout handler in flight.
  ~TStreamDVR();
  TStreamDVR(const TStreamDVR&) = delete;
  TStreamDVR& operator=(const TStreamDVR&) = delete;

  TNetDVRChannel* AddChannel(int channel);
  TNetDVRChannel* GetChannel(int index);
  int ChannelCount() const { return static_cast<int>(Channels.size()); }
  void StopAll();

  TNetDVRBase* const DVR;
  std::vector<std::unique_ptr<TNetDVRChannel>> Channels;

 private:
  const std::shared_ptr<TEventGate<TStreamDVR>> gate_;
};

// Walks the hub once a second: closes streams that are unread or silent and
// re-opens live readers whose data stopped.
class TReConnectThread : public compat::TThread {
 public:
  explicit TReConnectThread(TStreamMgr* hub) : Hub(hub) {}
  ~TReConnectThread() override { TerminateAndWait(); }

  void CheckSubChannel(TNetSubChannel* sub);
  // One walk over the hub's devices.
  void Pass();

  TStreamMgr* const Hub;

 protected:
  void Execute() override;
};

class TStreamMgr {
 public:
  explicit TStreamMgr(void* ownerData);
  ~TStreamMgr();
  TStreamMgr(const TStreamMgr&) = delete;
  TStreamMgr& operator=(const TStreamMgr&) = delete;

  // The caller then adds every channel of the device to the new entry.
  TStreamDVR* AddDVR(TNetDVRBase* dvr);
  // Frees every hub device; only while the hub is inactive. The hub walks
  // its devices while active: the owner clears (or frees) the hub before it
  // frees the devices. Clearing itself makes no call into a device.
  void Clear();
  void SetActive(bool value);
  bool Active() const { return Active_.load(); }
  void SetClosing(bool value);
  TNetSubChannel* FindSubChannel(const std::string& host, WORD port, BYTE subStream, int channel);
  bool AddReader(TNetDVRDirect* reader);
  bool RemoveReader(TNetDVRDirect* reader);
  bool OpenReader(TNetDVRDirect* reader);
  // The hub devices in list order.
  std::vector<TStreamDVR*> Devices();

  void* const OwnerData;

 private:
  TNetSubChannel* FindFor(TNetDVRDirect* reader);

  std::vector<std::unique_ptr<TStreamDVR>> Devices_;  // under Lock_
  std::unique_ptr<TReConnectThread> Thread_;
  std::atomic<bool> Active_{false};
  compat::TCriticalSection Lock_;
  compat::TCriticalSection ActiveLock_;
};
