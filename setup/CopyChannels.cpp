/*
 * Turns the device list into checkable channel rows and later tests the ticked ones against a
 * fresh device list. Rows reach their channels through bare pointers, so the caller's items must
 * outlive the rows, and both calls need the same role.
 */
#include "setup/CopyChannels.h"

#include <QListWidget>

#include "core/Device.h"

std::string DeviceListMark(TDeviceManager* devices) {
  std::string mark;
  if (devices == nullptr) return mark;
  TDeviceList found;
  devices->GetDeviceList(found);
  // The line breaks keep neighbouring numbers apart: port 80 with 16 channels cannot read as port
  // 801 with 6.
  for (const auto& [name, device] : found)
    mark += device->ID + '\n' + device->Host + '\n' + std::to_string(device->Port) + '\n' +
            std::to_string(device->ChannelCount) + '\n';
  return mark;
}

int FirstTickedGone(const QListWidget* list, TDeviceManager* devices, int role) {
  TDeviceList found;
  if (devices != nullptr) devices->GetDeviceList(found);
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* row = list->item(i);
    if (row->checkState() != Qt::Checked) continue;
    const auto* item = static_cast<const TCopyChannel*>(row->data(role).value<void*>());
    bool lives = false;
    // Matched by address and channel number, not by ID: if the device now has 4 channels, channel
    // 3 lives and channel 4 is gone.
    for (const auto& [name, device] : found)
      lives = lives || (item != nullptr && device->Host == item->Host && device->Port == item->Port &&
                        item->Channel >= 0 && item->Channel < device->ChannelCount);
    if (!lives) return i;
  }
  return -1;
}

void FillCopyChannels(QListWidget* list, TDeviceManager* devices,
                      std::vector<std::unique_ptr<TCopyChannel>>& items, int role) {
  // Rows go before the entries their data points at.
  list->clear();
  items.clear();
  if (devices == nullptr) return;
  TDeviceList found;
  devices->GetDeviceList(found);
  for (const auto& [name, device] : found) {
    for (int c = 0; c < device->ChannelCount; ++c) {
      auto item = std::make_unique<TCopyChannel>();
      item->Host = device->Host;
      item->Port = device->Port;
      item->Channel = c;
      auto* row = new QListWidgetItem(QString::fromStdString(device->DeviceName + " (" + device->GetChannelName(c) + ")"),
                                      list);
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(Qt::Unchecked);
      // Growth of items moves the unique_ptrs, not the entries, so this pointer stays valid.
      row->setData(role, QVariant::fromValue(static_cast<void*>(item.get())));
      items.push_back(std::move(item));
    }
  }
}
