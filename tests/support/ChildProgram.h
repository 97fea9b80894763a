#pragma once
// The program itself as a child process on the home given, offscreen, with
// its traces on its error output, started from the folder given (the test's
// own when empty); prepare runs in the child before the program does, to
// bound what it may use. A child still running at the end is killed.
#include <QProcess>
#include <functional>
#include <string>

namespace testsupport {

class ChildProgram : public QProcess {
 public:
  ChildProgram(const std::string& program, const std::string& home, const std::string& session,
               const std::string& from = {}, std::function<void()> prepare = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VISTAMON_HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(session));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VISTAMON_DEBUG"), QStringLiteral("1"));
    setProcessEnvironment(env);
    if (!from.empty()) setWorkingDirectory(QString::fromStdString(from));
    if (prepare) setChildProcessModifier(prepare);
    start(QString::fromStdString(program), {});
  }
  ~ChildProgram() override {
    if (state() != QProcess::NotRunning) {
      kill();
      waitForFinished(10000);
    }
  }
  // Everything it traced so far.
  const std::string& Traces() {
    traces_ += readAllStandardError().toStdString();
    return traces_;
  }

 private:
  std::string traces_;
};

}  // namespace testsupport
