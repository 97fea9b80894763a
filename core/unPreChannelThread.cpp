#include "core/unPreChannelThread.h"

#include <algorithm>
#include <exception>

#include "compat/debuglog.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"

TPreChannelThread::TPreChannelThread(TStreamMgr* hub) : Hub(hub) { Start(); }

TPreChannelThread::~TPreChannelThread() {
  TerminateAndWait();
  compat::CsGuard g(QueueLock);
  for (TNetDVRDirect* reader : Queue) {
    if (reader->QueueState != kQueueClose) continue;  // their windows own them
    Hub->RemoveReader(reader);
    delete reader;
  }
  Queue.clear();
}

void TPreChannelThread::PostOpen(TNetDVRDirect* reader) {
  if (reader == nullptr) return;
  compat::CsGuard g(QueueLock);
  // Once closed, the reader is ours to free; opening it again would attach a
  // reader that is about to be freed (and free it twice).
  if (reader->QueueState == kQueueClose) {
    compat::OutputDebugString("[QZM]PostOpen of a closed reader refused: " + reader->Host);
    return;
  }
  const bool pending = std::any_of(Queue.begin(), Queue.end(), [&](TNetDVRDirect* r) {
    return r == reader && r->QueueState == kQueueOpen;
  });
  if (!pending) Queue.push_back(reader);
}

void TPreChannelThread::PostClose(TNetDVRDirect* reader) {
  if (reader == nullptr) return;
  compat::CsGuard g(QueueLock);
  reader->FeedEnabled = false;
  const auto open = std::find_if(Queue.begin(), Queue.end(), [&](TNetDVRDirect* r) {
    return r == reader && r->QueueState != kQueueClose;
  });
  if (open != Queue.end()) Queue.erase(open);
  if (reader->QueueState == kQueueClose) return;
  // Marked before its player stops: an open in flight on the thread then
  // starts none.
  reader->QueueState = kQueueClose;
  reader->ClosePlayer();
  Queue.push_back(reader);
}

int TPreChannelThread::QueueCount() {
  compat::CsGuard g(QueueLock);
  return static_cast<int>(Queue.size());
}

void TPreChannelThread::Execute() {
  while (SleepUnlessTerminated(10)) {
    TNetDVRDirect* reader = nullptr;
    BYTE request = kQueueNone;
    {
      compat::CsGuard g(QueueLock);
      if (Queue.empty()) continue;
      reader = Queue.front();
      Queue.pop_front();
      // The request as queued: a close posted from now on queues an entry
      // of its own, and the reader is freed there, once.
      request = reader->QueueState;
    }
    try {
      Work(reader, request);
    } catch (const std::exception& e) {
      // a player library that cannot be bound must not end the thread
      compat::OutputDebugString(std::string("[QZM]Preview open failed: ") + e.what());
    }
  }
}

void TPreChannelThread::Attach(TNetDVRDirect* reader) {
  Hub->AddReader(reader);
  Hub->OpenReader(reader);
}

void TPreChannelThread::Work(TNetDVRDirect* reader, BYTE request) {
  // an open the window took back meanwhile is skipped; its close follows
  const bool closing = reader->QueueState == kQueueClose;
  switch (request) {
    case kQueueOpen:
      if (closing) break;
      reader->SetDVR(reader->DVR, reader->WindowIndex, true);
      Attach(reader);
      break;
    case kQueueClose:
      Hub->RemoveReader(reader);
      delete reader;
      break;
    case kQueueReopen:
      if (closing) break;
      Hub->RemoveReader(reader);
      if (!reader->HasPlayer()) reader->SetDVR(reader->DVR, reader->WindowIndex, true);
      Attach(reader);
      break;
    default:
      break;
  }
}
