#pragma once
// The program itself as a child process on the home given, offscreen, with
// its traces on its error output, started from the folder given (the test's
// own when empty); prepare runs in the child before the program does, to
// bound what it may use. A child still running at the end is killed.
#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>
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
    // Its traces are what a test waits for.
    setReadChannel(QProcess::StandardError);
    start(QString::fromStdString(program), {});
  }
  ~ChildProgram() override {
    if (state() != QProcess::NotRunning) {
      kill();
      waitForFinished(10000);
    }
  }
  // Everything it traced so far: what waits in the pipe is read too, not
  // only what the event loop happened to take in already.
  const std::string& Traces() {
    if (state() == QProcess::Running) waitForReadyRead(0);
    traces_ += readAllStandardError().toStdString();
    return traces_;
  }
  // Reads its traces until a whole line of them (its newline read too)
  // holds text; false when it ended without one or ms passed first.
  bool WaitForTrace(const std::string& text, int ms = 30000) {
    const QDeadlineTimer deadline(ms);
    for (;;) {
      // (at its end, what it wrote last is read with its end)
      const bool ended = state() != QProcess::Running;
      const std::string& traces = Traces();
      for (std::size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + 1))
        if (traces.find('\n', at + std::max<std::size_t>(text.size(), 1) - 1) != std::string::npos) return true;
      if (ended || deadline.hasExpired()) return false;
      waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    }
  }

 private:
  std::string traces_;
};

}  // namespace testsupport
