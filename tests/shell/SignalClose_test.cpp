// The signals that ask the program to end: each reaches the window thread,
// and the program itself closes on SIGTERM as its close command does (its
// desktop saved, its exit logged, an ordinary end) instead of dying.
#include "shell/SignalClose.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/SQLiteHelper.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(SignalClose, EachEndSignalReachesTheWindowThread) {
  testsupport::EnsureCoreApp();
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    struct sigaction before = {};
    sigaction(sig, nullptr, &before);
    {
      TSignalClose closing;
      std::vector<int> heard;
      std::thread::id on;
      closing.OnSignal = [&](int s) {
        heard.push_back(s);
        on = std::this_thread::get_id();
      };
      EXPECT_FALSE(closing.Requested());
      // from another thread, as the system may deliver it
      std::thread([sig] { ::kill(::getpid(), sig); }).join();
      EXPECT_TRUE(testsupport::WaitUntil([&] { return !heard.empty(); }, 5000));
      EXPECT_EQ(heard, std::vector<int>{sig});
      EXPECT_EQ(on, std::this_thread::get_id());
      EXPECT_TRUE(closing.Requested());
    }
    struct sigaction after = {};
    sigaction(sig, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the handler goes back";
  }
}

// The operation log's rows of a home, as texts.
std::vector<std::string> Operations(const std::string& home) {
  TSQLiteHelper db(home + "logdata/MSLog.db");
  db.SetConnected(true);
  std::vector<std::string> rows;
  if (auto q = db.OpenSQLEx("SELECT [DESC] FROM [LOG] WHERE [MT]=2 ORDER BY [DT]"))
    for (; !q->Eof(); q->Next()) rows.push_back(q->AsString(0));
  return rows;
}

TEST(SignalClose, TheProgramClosesOnSigtermAsItsCloseCommandDoes) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  // the language files and pictures the build puts beside the program
  const fs::path bin = fs::path(VISTAMON_PROGRAM).parent_path();
  for (const auto& e : fs::directory_iterator(bin)) {
    const std::string ext = e.path().extension().string();
    if (e.is_directory() || ext == ".ini" || ext == ".png" || ext == ".bmp" || ext == ".jpg")
      fs::create_symlink(e.path(), fs::path(home.Path) / e.path().filename());
  }
  std::ofstream(home.Path + "vistamon.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n <Parameter AutoLogin=\"1\" AutoUser=\"admin\"/>\n</Root>\n";

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VISTAMON_HOME"), QString::fromStdString(home.Path));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(session.Dir));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(VISTAMON_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  // Started: the log-in is in the operation log (written within ten seconds).
  const bool started = testsupport::WaitUntil(
      [&] {
        const auto rows = Operations(home.Path);
        return !rows.empty() || program.state() == QProcess::NotRunning;
      },
      40000);
  const bool running = program.state() == QProcess::Running;
  if (started && running) ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  const bool ended = program.waitForFinished(30000);
  if (!ended) program.kill();
  ASSERT_TRUE(started && running) << program.readAllStandardError().toStdString();
  ASSERT_TRUE(ended) << "still running 30 s after SIGTERM";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "died of the signal";
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(fs::exists(home.Path + "data/Desktop.xml")) << "the desktop was not saved";
  const auto rows = Operations(home.Path);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "Exit the system: admin");
}

}  // namespace
