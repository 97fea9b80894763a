/*
 * Ties each playback window to a player and picks the port class behind it from a vendor code. The
 * manager's slots are the window indexes; when the port in a slot does not fit, a new player takes
 * the slot and the old one is kept in Retired, so pointers to it stay valid. Playing positions are
 * days with a fraction: the start time of the file plus the seconds the port reports.
 */
#include "playback/PlayerCore.h"

#include <cmath>

#include "core/FileIndexCore.h"
#include "core/HXRPCore.h"
#include "core/RealPlayCore.h"
#include "core/TADPCore.h"
#include "core/TARPCore.h"
#include "core/hikDPCore.h"
#include "core/hikRPCore.h"

namespace PlayerCore {

namespace {

// Codes 10, 31 and 32 and unknown codes give the same port whether or not device play is asked.
// LoadSDK runs before the TA device port is constructed.
std::unique_ptr<TRPCBase> MakePort(BYTE vendorCode, bool devicePlay) {
  switch (vendorCode) {
    case 0:
    case 5:
      if (devicePlay) return std::make_unique<THikDPC>();
      return std::make_unique<THikRPC>();
    case 10:
    case 31:
    case 32:
      return std::make_unique<THXRPC>();
    case 28:
      if (devicePlay) {
        TTADPC::LoadSDK();
        return std::make_unique<TTADPC>();
      }
      return std::make_unique<TTARPC>();
    default:
      return std::make_unique<THikRPC>();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TPlayer

TPlayer::TPlayer(BYTE vendorCode, bool devicePlay) : PlayerPort(MakePort(vendorCode, devicePlay)) {}

TPlayer::~TPlayer() = default;

TDateTime TPlayer::CurrentTime() {
  const int played = PlayerPort->GetPlayedTime();
  if (StartTime != 0) return StartTime + played / compat::kSecondsPerDay;
  return played;
}

int TPlayer::TotalTime() { return PlayerPort->GetFileTime(); }

bool TPlayer::OpenFile(const std::string& fileName) {
  const bool opened = PlayerPort->OpenFile(fileName);
  TFileNameData data;
  // Set from the name even when the port could not open the file, so a start time is no sign of
  // success. The name test comes first; the parser runs on names that pass it.
  StartTime = IsRecordFileName(fileName) && ParseRecordFileName(fileName, data, false) ? data.StartTime : 0;
  return opened;
}

bool TPlayer::PlayByTime(BYTE channel, TDateTime time) {
  const SYSTEMTIME at = DateTimeToSystemTime(time);
  PlayerPort->CloseFile(true);
  const bool ok = PlayerPort->DevPlayByTime(channel, 0, &at, 0, 0, 0);
  // Taken over after the call so that CurrentTime counts from the port's own start time rather
  // than from the moment asked for.
  StartTime = PlayerPort->StartTime;
  return ok;
}

// ---------------------------------------------------------------------------
// TPlayChannel, TPlayChannels

TFileData* TPlayChannel::AddFile() {
  Files.push_back(std::make_unique<TFileData>());
  return Files.back().get();
}

TFileData* TPlayChannel::GetFile(int index) const {
  return index >= 0 && index < Count() ? Files[static_cast<std::size_t>(index)].get() : nullptr;
}

TPlayChannel* TPlayChannels::Add() {
  Items.push_back(std::make_unique<TPlayChannel>());
  return Items.back().get();
}

void TPlayChannels::ClearFiles() {
  for (auto& c : Items) c->Clear();
}

TPlayChannel* TPlayChannels::Get(int index) const {
  return index >= 0 && index < Count() ? Items[static_cast<std::size_t>(index)].get() : nullptr;
}

// ---------------------------------------------------------------------------
// TPlayerMgr

TPlayerMgr::TPlayerMgr(int n) : Count(n) {
  for (int i = 0; i < n; ++i) {
    auto p = std::make_unique<TPlayer>(0, false);
    p->PlayerPort->SetPort(i);
    p->Window = i;
    Players.push_back(std::move(p));
  }
}

TPlayerMgr::~TPlayerMgr() {
  std::lock_guard g(lock_);
  Players.clear();
  Retired.clear();
}

TPlayer* TPlayerMgr::GetPlayer(int index) const {
  std::lock_guard g(lock_);
  return index >= 0 && index < Count && index < static_cast<int>(Players.size())
             ? Players[static_cast<std::size_t>(index)].get()
             : nullptr;
}

TPlayer* TPlayerMgr::GetPlayerFor(BYTE vendorCode, int index, bool devicePlay) {
  std::lock_guard g(lock_);
  if (index < 0 || index >= static_cast<int>(Players.size())) return nullptr;
  auto& slot = Players[static_cast<std::size_t>(index)];
  TRPCBase* port = slot->PlayerPort.get();
  // Both outcomes below hand out a stopped, closed port, so this happens before the comparison.
  port->Stop();
  port->CloseFile(true);
  // The port's family decides, not the code the player was made for: codes
  // that map onto another family's port never match and always renew it.
  if (port->PlayerType == vendorCode && port->DevicePlay == devicePlay) return slot.get();
  // Frees the number before the new port takes it: for window 2 the old port moves to 22 and the
  // new one gets 2.
  port->SetPort(index + 20);
  auto fresh = std::make_unique<TPlayer>(vendorCode, devicePlay);
  fresh->PlayerPort->SetPort(index);
  fresh->Window = index;
  // Destroying it here would leave window feeds and the form's current player pointing at freed
  // memory.
  Retired.push_back(std::move(slot));
  slot = std::move(fresh);
  return slot.get();
}

void TPlayerMgr::StopAll() {
  std::lock_guard g(lock_);
  for (auto& p : Players) {
    p->PlayerPort->Stop();
    p->PlayerPort->CloseFile(true);
    p->PlayChannel = nullptr;
  }
}

int TPlayerMgr::RetiredCount() const {
  std::lock_guard g(lock_);
  return static_cast<int>(Retired.size());
}

}  // namespace PlayerCore
