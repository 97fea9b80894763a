/*
 * Splits a device's alarm into one item per input or channel, and carries engine events over to
 * the GUI thread. Both flag layouts are brought to one byte per number before a common loop reads
 * them. The posting handlers copy their arguments into a closure and queue it on context_, because
 * the caller's references may be gone when it runs. The target is held by reference and must
 * outlive the forwarding object.
 */
#include "core/MainServices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/HXNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/NetDVRCore.h"
#include "core/unDVRDataCore.h"

namespace {

// Device alarm types as the adapters report them.
constexpr int AlarmTypeInput = 0;
constexpr int AlarmTypeVideoLoss = 2;
constexpr int AlarmTypeMotion = 3;
// The main window looks at no more flags than this, whatever the length.
constexpr int MaxAlarmFlags = 16;

// The HX and P2P libraries report the inputs or channels of an alarm as a
// 32-bit mask (bit i = number i), where the Hik alarms carry one flag byte
// each.
bool ReportsChannelMask(const TNetDVRBase& device) {
  return dynamic_cast<const THXNetDVR*>(&device) != nullptr ||
         dynamic_cast<const TIotcNetDVR*>(&device) != nullptr;
}

}  // namespace

void ForEachAlarmItem(const TNetDVRBase& device, int alarmType, int length, const BYTE* flags,
                      const std::function<void(int kind, int channel, int sub)>& post) {
  int kind;
  int limit;
  // Device alarm types and alarm kinds are numbered differently: motion is type 3 but kind 1. An
  // unknown type leaves before the flags are looked at.
  switch (alarmType) {
    case AlarmTypeInput:
      kind = AlarmKindExternal;
      limit = device.AlarmInCount;
      break;
    case AlarmTypeVideoLoss:
      kind = AlarmKindVideoLost;
      limit = device.ChannelCount.load();
      break;
    case AlarmTypeMotion:
      kind = AlarmKindMotion;
      limit = device.ChannelCount.load();
      break;
    default:
      return;
  }
  if (!flags) return;
  BYTE spread[32] = {};
  if (ReportsChannelMask(device)) {
    // A mask needs all four bytes; a shorter report is dropped rather than read past its end. The
    // copy also avoids a misaligned read.
    if (length < 4) return;
    std::uint32_t mask = 0;
    std::memcpy(&mask, flags, sizeof mask);
    // A mask of 5 sets spread[0] and spread[2], so numbers 0 and 2 are posted if the device has
    // that many.
    for (int i = 0; i < 32; ++i) spread[i] = (mask >> i) & 1;
    flags = spread;
    length = 32;
  }
  // The smallest of the three bounds wins: a mask device with 8 channels gives min(16, 32, 8) = 8.
  // A negative length counts as 0.
  const int count = std::min({MaxAlarmFlags, std::max(length, 0), limit});
  for (int i = 0; i < count; ++i)
    if (flags[i] == 1) post(kind, i, 0);
}

TPostedServices::TPostedServices(TMainServices& target)
    : target_(target), context_(new QObject) {}

// Queued closures hold this, so they must not outlast the object; deleting their context withdraws
// them.
TPostedServices::~TPostedServices() { delete context_; }

// Queues even when called on the GUI thread, so a handler never runs inside the event that caused
// it.
void TPostedServices::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

void TPostedServices::OnDeviceOnline(const std::string& host, WORD port, int reserved,
                                     bool online) {
  Post([this, host, port, reserved, online] { target_.OnDeviceOnline(host, port, reserved, online); });
}

void TPostedServices::OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length,
                                    const BYTE* flags) {
  // The flags are borrowed from the caller, and passing them on at once means they need no copy.
  target_.OnDeviceAlarm(device, alarmType, length, flags);
}

void TPostedServices::OnAlarmArrived(int kind, const std::string& host, WORD port, int channel,
                                     int sub) {
  Post([this, kind, host, port, channel, sub] { target_.OnAlarmArrived(kind, host, port, channel, sub); });
}

void TPostedServices::OnAlarmLinkage(int action, const std::string& host, WORD port,
                                     int channel, int kind) {
  Post([this, action, host, port, channel, kind] {
    target_.OnAlarmLinkage(action, host, port, channel, kind);
  });
}

void TPostedServices::StartAlarmRecord(const std::string& host, WORD port, int channel,
                                       int kind) {
  Post([this, host, port, channel, kind] { target_.StartAlarmRecord(host, port, channel, kind); });
}

void TPostedServices::OnRecordCoreEvent(TRecordCore* sender, int code, TNetDVRDirect* reader,
                                        int value) {
  // The reader may be freed before the call runs: its stream goes by value.
  std::optional<TRecordEventStream> stream;
  if (reader != nullptr) stream = TRecordEventStream{reader->Host, reader->Port, reader->Channel, reader->RecordKind};
  Post([this, sender, code, stream, value] {
    // The pointer leads into the closure's own copy and is valid only during this call; a handler
    // that needs the stream later must copy it.
    target_.OnRecordStreamEvent(sender, code, stream ? &*stream : nullptr, value);
  });
}

void TPostedServices::OnRecordFileError(TRecordCore* sender, const TRecordEventStream& stream,
                                        const std::string& folder, int error) {
  Post([this, sender, stream, folder, error] { target_.OnRecordFileError(sender, stream, folder, error); });
}
