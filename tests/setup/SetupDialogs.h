#pragma once
// What the tests of the setup pages share: an answerer of the modal boxes a
// click opens (balloons fall back to information boxes without the
// notification library, confirmations are timed boxes, and the pages'
// dialogs), keeping what each box said.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/TimedForm.h"

namespace setuptest {

class ModalAnswerer {
 public:
  // How a timed confirmation ends: 1 OK, 2 Cancel, 0 by its countdown.
  int ConfirmWith = 2;
  // Called for a page dialog before it is rejected; may accept it instead.
  std::function<void(QDialog*)> OnDialog;

  ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start();
  }

  // Every box seen: a balloon's text, "confirm: " and its text, or
  // "dialog: " and the dialog's title.
  std::vector<std::string> seen;

  std::string Last() const { return seen.empty() ? std::string() : seen.back(); }
  std::string Take() {
    std::string last = Last();
    seen.clear();
    return last;
  }

 private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.push_back(box->text().toStdString());
      box->accept();
    } else if (auto* timed = qobject_cast<TfrmTimedForm*>(modal)) {
      seen.push_back("confirm: " + timed->lbMsg->text().toStdString());
      if (ConfirmWith == 0) {
        seen.push_back(timed->TimeoutButton == timed->btnCancel ? "countdown: Cancel" : "countdown: OK");
        for (int i = 0; i < 200 && timed->isVisible(); ++i) timed->Timer1Timer();
      } else {
        timed->done(ConfirmWith);
      }
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      seen.push_back("dialog: " + dialog->windowTitle().toStdString());
      // Out of this timer's call, so that the boxes the dialog opens are
      // answered by it too.
      QTimer::singleShot(0, dialog, [this, dialog] {
        if (OnDialog) OnDialog(dialog);
        if (dialog->isVisible()) dialog->reject();
      });
    }
  }

  QTimer timer_;
};

}  // namespace setuptest
