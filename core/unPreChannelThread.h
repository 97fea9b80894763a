#pragma once
// The preview-opening thread: opening a camera stream can block for seconds
// and a closed reader may be freed only once it left the hub, so windows
// queue their readers here and this thread works the queue one at a time.
#include <deque>

#include "compat/thread.h"
#include "compat/wintypes.h"

class TStreamMgr;
class TNetDVRDirect;

class TPreChannelThread : public compat::TThread {
 public:
  // Starts the thread.
  explicit TPreChannelThread(TStreamMgr* hub);
  // Frees the readers still queued for closing; the owner terminated and
  // waited for the thread before (the destructor does it when it didn't).
  ~TPreChannelThread() override;

  // Queues reader for opening unless it is queued for opening already. A
  // reader handed to PostClose belongs to the thread: it is refused here.
  void PostOpen(TNetDVRDirect* reader);
  // Stops the reader's feed and player at once, drops a pending open, and
  // queues it for closing; the thread frees it.
  void PostClose(TNetDVRDirect* reader);

  int QueueCount();

  TStreamMgr* const Hub;

 protected:
  void Execute() override;

 private:
  void Work(TNetDVRDirect* reader, BYTE request);
  void Attach(TNetDVRDirect* reader);

  std::deque<TNetDVRDirect*> Queue;  // under QueueLock
  compat::TCriticalSection QueueLock;
};
