// The program itself started a second time in a user session: it asks the
// running start to come forward and ends, without logging anybody in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>

#include "shell/SingleInstance.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(SecondStart, AsksTheRunningStartToComeForwardAndEnds) {
  testsupport::EnsureCoreApp();
  TempFolder home;
  TempFolder session;  // the user's runtime folder, private as the desktop makes it
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);

  // The running start: the program's guard in that session.
  TSingleInstance running(QStringLiteral("vistamon"), QString::fromStdString(session.Dir));
  int comeForward = 0;
  running.OnActivate = [&] { ++comeForward; };
  ASSERT_TRUE(running.Acquire());

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VISTAMON_HOME"), QString::fromStdString(home.Dir));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(session.Dir));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(VISTAMON_PROGRAM), {});
  ASSERT_TRUE(second.waitForStarted(10000));
  // The prompt counts down its 5 seconds, then the start ends.
  const bool ended = testsupport::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000);
  if (!ended) second.kill();
  second.waitForFinished(5000);
  ASSERT_TRUE(ended) << second.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return comeForward == 1; }));
  // It built nothing: no log of a login.
  EXPECT_FALSE(QDir(QString::fromStdString(home.Dir + "/logdata")).exists());
  EXPECT_TRUE(running.Held());
}

}  // namespace
