#pragma once
// The skinned modal message box with an optional countdown, behind the
// prompt and confirmation boxes.
#include <QDialog>
#include <QTimer>
#include <string>

#include "components/QyStdCtrls.h"

class QFrame;
class QLabel;
class TShapeProgress;

class TfrmTimedForm : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTimedForm(QWidget* owner = nullptr);

  // Fills the box for one showing (everything of ShowTimedBox but the
  // showing itself); a countdown starts with its first step at once.
  void Prepare(const std::string& text, const std::string& title, int seconds, int buttons, int defaultButton,
               std::uint8_t icon);
  // One 100-ms step of the countdown.
  void Timer1Timer();

  QFrame* shp1;
  QLabel* Image1;
  QPixmap imgInf, imgWar, imgQue, imgErr;
  QLabel* lbMsg;
  QLabel* imgbar;
  QLabel* lbTitle;
  TImgBtn* btnClose;
  QWidget* pnButton;
  QWidget* Shape1;
  TImgBtn* btnOK;
  TImgBtn* btnCancel;
  QTimer Timer1;
  TShapeProgress* Progress;

  int Remaining = 0;
  int DefaultButton = 0;
  TImgBtn* TimeoutButton = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void LoadSkin();
  void FitText();
  int steps_ = 0;
};

// Shows the box modally: buttons 1 (one button), 2 (OK and Cancel) or 3;
// defaultButton 0 none, 1 OK, 2 Cancel (at most buttons); icon 0 the
// program's, 1 information, 2 warning, 3 question, 4 error; seconds > 0
// presses the default (or Cancel) when they have run out; monitor (when the
// system has more than one) the screen to centre on. Answers 1 (OK) or 2
// (Cancel).
int ShowTimedBox(const std::string& text, const std::string& title, int seconds, int buttons, int defaultButton,
                 std::uint8_t icon, int monitor);
