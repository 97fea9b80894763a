#pragma once
// The floating tool bar of the preview grid: the host docks its panel of
// window tools into it, and the grid shows it over the window under the mouse.
#include <QWidget>

class TChannel;

class TfrmPreviewTB : public QWidget {
 public:
  explicit TfrmPreviewTB(QWidget* parent);
  // Makes panel a child at (0, 0) and takes its size.
  void SetToolPanel(QWidget* panel);

  TChannel* Channel = nullptr;  // the window it was last shown over
};
