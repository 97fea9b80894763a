#include "live/PreviewToolbar.h"

TfrmPreviewTB::TfrmPreviewTB(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x87, 0xCE, 0xEB));  // sky blue
  setPalette(pal);
  resize(200, 28);
  hide();
}

void TfrmPreviewTB::SetToolPanel(QWidget* panel) {
  if (panel == nullptr) return;
  panel->setParent(this);
  panel->move(0, 0);
  panel->show();
  resize(panel->size());
}
