#pragma once
// The setup hub's page "Record Manager": week record plans and recording disks.
#include <QWidget>

class TfrmAllSetup;

class TfrmRecordManager : public QWidget {
 public:
  explicit TfrmRecordManager(TfrmAllSetup* hub, QWidget* parent = nullptr);

 protected:
  TfrmAllSetup* hub_;
};
