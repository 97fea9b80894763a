// The program itself started a second time: on a data folder a running start
// holds it asks that start to come forward and ends, without logging anybody
// in, from whichever user session it comes; on a data folder of its own it
// is a program of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "shell/SingleInstance.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The user's runtime folder of a session, private as the desktop makes it.
struct Session : TempFolder {
  Session() { EXPECT_EQ(chmod(Dir.c_str(), 0700), 0); }
};

class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::EnsureCoreApp(); }
  void TearDown() override {
    if (second.state() != QProcess::NotRunning) {
      second.kill();
      second.waitForFinished(5000);
    }
  }
  void Start(const std::string& home, const std::string& session) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VISTAMON_HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(session));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VISTAMON_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted(10000));
  }
  QProcess second;
};

TEST_F(SecondStart, OnTheDataFolderOfARunningStartItAsksItToComeForwardAndEnds) {
  TempFolder home;
  Session first, other;
  // The running start: the program's guard on its data folder.
  TSingleInstance running(QStringLiteral("vistamon"), QString::fromStdString(home.Dir));
  int comeForward = 0;
  running.OnActivate = [&] { ++comeForward; };
  ASSERT_TRUE(running.Acquire());

  // From another session of the same user, on the same data folder.
  Start(home.Dir, other.Dir);
  // The prompt counts down its 5 seconds, then the start ends.
  const bool ended = testsupport::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000);
  ASSERT_TRUE(ended) << second.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return comeForward == 1; }));
  // It built nothing: no log of a login; it did write its language.
  EXPECT_FALSE(QDir(QString::fromStdString(home.Dir + "/logdata")).exists());
  QFile settings(QString::fromStdString(home.Dir + "/vistamon.xml"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_TRUE(settings.readAll().contains("Language=\"2\""));
  EXPECT_TRUE(running.Held());
}

TEST_F(SecondStart, OnADataFolderOfItsOwnItIsAProgramOfItsOwn) {
  TempFolder home, otherHome;
  Session session;
  TSingleInstance running(QStringLiteral("vistamon"), QString::fromStdString(home.Dir));
  int comeForward = 0;
  running.OnActivate = [&] { ++comeForward; };
  ASSERT_TRUE(running.Acquire());

  Start(otherHome.Dir, session.Dir);
  // It holds the other folder's guard and goes on to its login.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(QString::fromStdString(otherHome.Dir + "/vistamon.lock")); },
                                     20000));
  testsupport::WaitUntil([] { return false; }, 500);
  EXPECT_EQ(second.state(), QProcess::Running);
  EXPECT_EQ(comeForward, 0);
}

}  // namespace
