#pragma once
// Asks which kind of device wrote a recording file opened from disk.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TfrmSelFileType : public QDialog {
 public:
  explicit TfrmSelFileType(QWidget* owner = nullptr);

  // The vendor code of the chosen item (the caller stores the codes as the
  // items' data), or def when nothing is chosen.
  int SelectedCode(int def) const;

  QLabel* lb12;
  QComboBox* cmbVendor;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QCheckBox* chkDefault;
};
