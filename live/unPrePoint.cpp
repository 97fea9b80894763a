/*
 * Builds a small form with eight numbered presets and turns a button click into one device
 * request. A click handler asks SelectedRow for the 0-based row, SendPresetCommand packs it with
 * the command and Channel into eight bytes, and the set and delete handlers show the outcome in a
 * balloon. Device and Channel have to be set from outside before a click; with Device null the
 * request counts as failed.
 */
#include "live/unPrePoint.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <array>
#include <cstdio>

#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"

TfrmPrePoint::TfrmPrePoint(QWidget* owner) : TDropDownForm(owner) {
  setObjectName(QStringLiteral("frmPrePoint"));
  setWindowTitle(QStringLiteral("Preset point"));
  resize(249, 297);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* caption = new QLabel(QStringLiteral("Preset point"), this);
  caption->setObjectName(QStringLiteral("lbCaption"));
  layout->addWidget(caption);
  lvPreSet = new QTreeWidget(this);
  lvPreSet->setObjectName(QStringLiteral("lvPreSet"));
  lvPreSet->setRootIsDecorated(false);
  lvPreSet->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Preset Name")});
  lvPreSet->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPreSet->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvPreSet->header()->resizeSection(0, 50);
  layout->addWidget(lvPreSet);
  auto* buttons = new QHBoxLayout;
  btnCall = new QPushButton(QStringLiteral("Call"), this);
  btnSet = new QPushButton(QStringLiteral("Add"), this);
  btnDel = new QPushButton(QStringLiteral("Delete"), this);
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnCall->setObjectName(QStringLiteral("btnCall"));
  btnSet->setObjectName(QStringLiteral("btnSet"));
  btnDel->setObjectName(QStringLiteral("btnDel"));
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnDel->hide();
  for (QPushButton* b : {btnCall, btnSet, btnDel, btnClose}) buttons->addWidget(b);
  layout->addLayout(buttons);
  char number[8], name[32];
  // The rows must stay in preset order because the row index itself is sent as the preset: "Preset
  // 01" is row 0 and goes out as 0. Sorting the list differently would address the wrong preset.
  for (int i = 1; i <= 8; ++i) {
    std::snprintf(number, sizeof number, "%.2d", i);
    std::snprintf(name, sizeof name, "Preset %.2d", i);
    new QTreeWidgetItem(lvPreSet, {QString::fromLatin1(number), QString::fromLatin1(name)});
  }
  connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
  connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
  connect(btnCall, &QPushButton::clicked, this, [this] { btnCallClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  TranslateControl(this);
}

int TfrmPrePoint::SelectedRow() const {
  // A current item can remain after its selection is gone, so both are checked; -1 stands for no
  // usable row, and the handlers send nothing for it.
  QTreeWidgetItem* row = lvPreSet->currentItem();
  return row != nullptr && row->isSelected() ? lvPreSet->indexOfTopLevelItem(row) : -1;
}

int TfrmPrePoint::SendPresetCommand(int command, int index) {
  if (Device == nullptr) return 0;
  std::array<BYTE, 8> request{};
  // Calling row 2 on channel 1 gives the bytes 12, 2, 0, 0, 0, 1, 0, 0. Byte 5 holds just the low
  // eight bits of Channel, while SetConfig also gets the full number.
  request[0] = static_cast<BYTE>(command);
  request[1] = static_cast<BYTE>(index);
  request[5] = static_cast<BYTE>(Channel & 0xFF);
  return Device->SetConfig(Channel, kPresetCommand, static_cast<int>(request.size()), request.data());
}

void TfrmPrePoint::btnSetClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  const bool done = SendPresetCommand(kSet, row) != 0;
  ShowBalloonOn(Translate(done ? "Set successfully!" : "Set Failed!"), btnSet, 5000);
}

void TfrmPrePoint::btnDelClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  const bool done = SendPresetCommand(kDelete, row) != 0;
  ShowBalloonOn(Translate(done ? "Delete Success" : "Delete Failed"), btnSet, 5000);
}

void TfrmPrePoint::btnCallClick() {
  const int row = SelectedRow();
  if (row >= 0) SendPresetCommand(kCall, row);
}
