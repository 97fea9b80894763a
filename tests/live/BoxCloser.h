#pragma once
// Closes the information boxes that stand in for balloons where there is no
// notification library (as in tests), and keeps their texts.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->done(0);
      }
    });
    timer_.start();
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

