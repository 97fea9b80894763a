#pragma once
// Closes the information boxes that stand in for balloons while no
// notification library is loaded (as in tests), and keeps their texts.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

namespace testsupport {

class BoxCloser {
 public:
  // Looks for a modal message box every `everyMs` milliseconds while it
  // lives and ends the one it finds with `answer`.
  explicit BoxCloser(int answer = QDialog::Accepted, int everyMs = 5) {
    timer_.setInterval(everyMs);
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->done(answer);
      }
    });
    timer_.start();
  }
  // The texts of the boxes closed so far, in order.
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

}  // namespace testsupport
