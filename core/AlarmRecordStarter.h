#pragma once
// Starts the motion and alarm recordings that the alarm engine's record
// action asks for, on a thread of its own: opening a camera's stream waits
// as long as the device takes to answer, and the main window, which hears
// the action, must never wait for a device. Requests are worked one after
// another in the order they came, so that a second request for a camera
// whose recording the first one started renews that recording.
#include <atomic>
#include <deque>
#include <string>

#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/RecordCore_c.h"

class TAlarmRecordStarter : public compat::TThread {
 public:
  // Starts the thread. The engine and the hub outlive it.
  TAlarmRecordStarter(TRecordCore* core, TStreamMgr* hub, TFindDVR findDVR);
  // Stops the thread; requests still queued are dropped.
  ~TAlarmRecordStarter() override;

  // Queues the start of a recording of kind (motion or alarm) of a camera;
  // displayMode is the reader's "DXMode". Its hold time counts from the
  // moment it is handed to the engine, its stream opened (or given up on):
  // a device slow to answer does not eat it up.
  void Post(const std::string& host, WORD port, int channel, BYTE kind, int displayMode);
  // Ends the thread after the request in hand (a stream open in flight
  // finishes first); requests still queued are dropped.
  void Stop();
  int Pending();
  // Requests worked so far.
  std::atomic<unsigned> Worked{0};

 protected:
  void Execute() override;

 private:
  struct TRequest {
    std::string Host;
    WORD Port = 0;
    int Channel = 0;
    BYTE Kind = 0;
    int DisplayMode = 0;
  };
  void Work(const TRequest& request);

  TRecordCore* const core_;
  TStreamMgr* const hub_;
  const TFindDVR findDVR_;
  compat::TCriticalSection lock_;
  std::deque<TRequest> queue_;  // under lock_
  compat::TEvent wake_{false, false};
};
