#pragma once
// The layer dialog: the device manager names a new or existing layer of the
// device tree with it. Its number and the layer it inherits from are shown
// but not edited; the name must not be empty.
#include <QDialog>

class QLineEdit;
class QPushButton;
class QWidget;

class TfrmLayerDevice : public QDialog {
 public:
  explicit TfrmLayerDevice(QWidget* parent = nullptr);

  void FormCreate();
  void btnOKClick();
  // False (with a balloon below the name) when the name is empty.
  bool Validate();
  // No parent, a new number, no name.
  void ResetFields();
  void SetButtonsVisible(bool shown);
  bool ButtonsVisible() const { return buttonsShown_; }

  QLineEdit* edNo;
  QLineEdit* edParent;
  QLineEdit* edName;
  QWidget* pnButtons;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  bool buttonsShown_ = false;
};
