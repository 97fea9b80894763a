#pragma once
// The floating tool bar of the preview grid: the host docks its panel of
// window tools into it, and the grid shows it over the window under the mouse.
#include <QPointer>
#include <QWidget>

class TChannel;

class TfrmPreviewTB : public QWidget {
 public:
  explicit TfrmPreviewTB(QWidget* parent);
  // Makes panel a child at (0, 0), lays its tools (its child widgets, in the
  // order they were made) out in one row and takes its size.
  void SetToolPanel(QWidget* panel);
  // Lays the tools out again in as many rows as a bar at most width pixels
  // wide needs, each at its own size, and takes the panel's new size.
  void FitWidth(int width);

  TChannel* Channel = nullptr;  // the window it was last shown over

 private:
  QPointer<QWidget> panel_;
};
