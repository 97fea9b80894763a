#pragma once
// The optional bar that floats over a video window with its record and alarm
// marks. It takes no input and never takes the focus from the main window.
#include <QLabel>
#include <QWidget>

class TfrmPreviewTopBar : public QWidget {
 public:
  explicit TfrmPreviewTopBar(QWidget* parent = nullptr);

  QWidget* pnTop;
  QLabel* lbRec;
  QLabel* lbAlarm;
};
