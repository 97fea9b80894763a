/*
 * Posted requests pass through a locked queue to one worker thread, which renews a running
 * recording or else opens a new reader and hands it to the recording engine. An event wakes the
 * worker for new requests and for stopping.
 */
#include "core/AlarmRecordStarter.h"

#include "compat/datetime.h"
#include "core/NetDVRCore.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"

TAlarmRecordStarter::TAlarmRecordStarter(TRecordCore* core, TStreamMgr* hub, TFindDVR findDVR)
    : core_(core), hub_(hub), findDVR_(std::move(findDVR)) {
  // Comes last, as Execute uses the queue, lock and event straight away.
  Start();
}

TAlarmRecordStarter::~TAlarmRecordStarter() { Stop(); }

void TAlarmRecordStarter::Post(const std::string& host, WORD port, int channel, BYTE kind,
                               int displayMode) {
  {
    compat::CsGuard g(lock_);
    queue_.push_back({host, port, channel, kind, displayMode});
  }
  wake_.SetEvent();
}

void TAlarmRecordStarter::Stop() {
  // Set before the wake-up, so the woken loop sees it and ends.
  Terminate();
  wake_.SetEvent();
  WaitFor();
  compat::CsGuard g(lock_);
  queue_.clear();
}

int TAlarmRecordStarter::Pending() {
  compat::CsGuard g(lock_);
  return static_cast<int>(queue_.size());
}

void TAlarmRecordStarter::Execute() {
  while (!Terminated()) {
    TRequest request;
    {
      compat::CsGuard g(lock_);
      if (!queue_.empty()) {
        request = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    // Kind 0 means the queue was empty, so posted requests need a nonzero kind.
    if (request.Kind == 0) {
      wake_.WaitFor(1000);
      continue;
    }
    Work(request);
    // Also counts requests that Work gave up on.
    ++Worked;
  }
}

void TAlarmRecordStarter::Work(const TRequest& request) {
  TRecordThread* engine = core_->Thread();
  if (engine == nullptr) return;
  // A start queued before this one may have started this very recording.
  if (engine->RenewRecord(request.Host, request.Port, request.Channel, request.Kind)) return;
  TNetDVRBase* dvr = findDVR_ ? findDVR_(request.Host, request.Port) : nullptr;
  if (dvr == nullptr) return;
  // The engine holds the reader once AddRecord accepts it; until then it belongs to this method.
  auto* reader = new TNetDVRDirect;
  reader->DisplayMode = request.DisplayMode;
  reader->SetDVR(dvr, request.Channel, false);
  reader->Host = dvr->Host;
  reader->Port = dvr->Port;
  reader->Channel = request.Channel;
  reader->SubStream = 0;
  reader->RecordKind = request.Kind;
  hub_->AddReader(reader);
  hub_->OpenReader(reader);
  reader->HoldStart = Now();
  if (!engine->AddRecord(reader)) {
    // Not taken (a twin runs already): nobody else holds it.
    hub_->RemoveReader(reader);
    // Removed from the hub first, so the hub keeps no pointer to freed memory.
    delete reader;
  }
}
