#pragma once
// The layer dialog: the device manager names a new or existing layer of the
// device tree with it. Its number and the layer it inherits from are shown
// but not edited; the name must not be empty.
#include <QDialog>
#include <string>

#include "core/EntryLength.h"

class QLineEdit;
class QPushButton;
class QWidget;

class TfrmLayerDevice : public QDialog {
 public:
  explicit TfrmLayerDevice(QWidget* parent = nullptr);

  void FormCreate();
  void btnOKClick();
  // False (with a balloon below the name) when the name is empty or typed
  // longer than kNameLength.
  bool Validate();
  // Fills the name box with a layer's name, which OK keeps as it is stored
  // (however long) unless the operator changes it.
  void ShowName(const std::string& name);
  // The name after OK: the stored one while the box still shows it, else
  // the typed one without its outer blanks.
  std::string Name() const;
  static constexpr int kNameLength = 64;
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
  TStoredEntries stored_;
};
