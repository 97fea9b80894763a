#pragma once
// The e-map's small input box: a prompt, one line, OK only while it is not empty.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmInput : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmInput(QWidget* parent = nullptr);
  QLabel* lbName;
  QLineEdit* edName;
  QPushButton* btnOK;
  QPushButton* BitBtn2;
};

// Shows the box modally; true on OK, with the text in `text`.
bool ShowMapInput(const std::string& caption, const std::string& prompt, std::string& text);
