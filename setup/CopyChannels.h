#pragma once
// The copy panels of the alarm linkage and record plan pages: a checked
// list with one row per channel of every device, each row naming its
// channel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
class TDeviceManager;

struct TCopyChannel {
  std::string Host;
  std::uint16_t Port = 0;
  int Channel = 0;
};

// Clears list and items, then adds an unchecked row per channel of every
// device of devices (none without devices); a row's data under role points
// at its entry of items.
void FillCopyChannels(QListWidget* list, TDeviceManager* devices,
                      std::vector<std::unique_ptr<TCopyChannel>>& items, int role);

// The devices as the pages show them (each one's ID, address and channel
// count): a page whose tree and list were filled under another mark shows
// devices that other windows deleted or changed since.
std::string DeviceListMark(TDeviceManager* devices);

// The first ticked row of list whose channel no device of devices has now
// (deleted by another window meanwhile), or -1 when every ticked row's
// channel lives.
int FirstTickedGone(const QListWidget* list, TDeviceManager* devices, int role);
