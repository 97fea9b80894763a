#pragma once
// The modal one-line text prompt.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmInputBox : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmInputBox(QWidget* owner = nullptr);
  QLabel* lb1;
  QLineEdit* ed1;
  QPushButton* btn1;  // OK, the default button
  QPushButton* btn2;  // Cancel
};

// Asks for one line of text, the edit box holding value whole at first;
// true and the text in value when the user confirms (value as it came while
// the box still shows it), false and value untouched when not.
bool ShowInputBox(const std::string& caption, const std::string& prompt, std::string& value);
