#include "setup/CopyChannels.h"

#include <QListWidget>

#include "core/Device.h"

void FillCopyChannels(QListWidget* list, TDeviceManager* devices,
                      std::vector<std::unique_ptr<TCopyChannel>>& items, int role) {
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
      row->setData(role, QVariant::fromValue(static_cast<void*>(item.get())));
      items.push_back(std::move(item));
    }
  }
}
