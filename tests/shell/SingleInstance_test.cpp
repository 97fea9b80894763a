// One program per user: a second start is refused and brings the first
// forward; releasing the guard lets a restart in; a lock left by a dead start
// is taken over.
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

QString Folder(const TempFolder& t) { return QString::fromStdString(t.Dir); }

TEST(SingleInstance, SecondStartIsRefusedAndBringsTheFirstForward) {
  testsupport::EnsureCoreApp();
  TempFolder dir;
  TSingleInstance first(QStringLiteral("app"), Folder(dir));
  int activations = 0;
  first.OnActivate = [&] { ++activations; };
  ASSERT_TRUE(first.Acquire());

  TSingleInstance second(QStringLiteral("app"), Folder(dir));
  EXPECT_FALSE(second.Acquire());
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return activations == 1; }));

  // Another program's guard in the same folder is not in the way.
  TSingleInstance other(QStringLiteral("other"), Folder(dir));
  EXPECT_TRUE(other.Acquire());

  // Released early, as before a restart: the new start gets in.
  first.Release();
  TSingleInstance restarted(QStringLiteral("app"), Folder(dir));
  EXPECT_TRUE(restarted.Acquire());
  EXPECT_FALSE(first.Acquire());
  EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, ARestartLetsGoOfTheGuardForTheNewProcess) {
  testsupport::EnsureCoreApp();
  TempFolder dir;
  TSingleInstance ending(QStringLiteral("app"), Folder(dir));
  ASSERT_TRUE(ending.Acquire());
  EXPECT_TRUE(RestartProgram(ending, QStringLiteral("/bin/true")));
  TSingleInstance restarted(QStringLiteral("app"), Folder(dir));
  EXPECT_TRUE(restarted.Acquire());
}

TEST(SingleInstance, LockOfADeadStartIsTakenOver) {
  testsupport::EnsureCoreApp();
  TempFolder dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Takes the guard and dies without releasing it: lock file and socket stay.
    TSingleInstance dying(QStringLiteral("app"), Folder(dir));
    _exit(dying.Acquire() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  TSingleInstance next(QStringLiteral("app"), Folder(dir));
  bool activated = false;
  next.OnActivate = [&] { activated = true; };
  ASSERT_TRUE(next.Acquire());
  // Its socket is live in place of the dead one's.
  TSingleInstance later(QStringLiteral("app"), Folder(dir));
  EXPECT_FALSE(later.Acquire());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return activated; }));
}

// A folder that takes no lock file is not another start: the guard says
// so, and asks nobody to come forward.
TEST(SingleInstance, AFolderThatTakesNoLockFileIsToldApartFromAnotherStart) {
  testsupport::EnsureCoreApp();
  TempFolder dir;
  TSingleInstance first(QStringLiteral("app"), Folder(dir));
  int activations = 0;
  first.OnActivate = [&] { ++activations; };
  ASSERT_TRUE(first.Acquire());
  TSingleInstance second(QStringLiteral("app"), Folder(dir));
  EXPECT_FALSE(second.Acquire());
  EXPECT_FALSE(second.FolderRefused()) << "another start holds it";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return activations == 1; }));

  TempFolder locked;
  testsupport::ReadOnlyFolder readOnly(locked.Dir);
  ASSERT_TRUE(readOnly.Works());
  TSingleInstance refused(QStringLiteral("app"), Folder(locked));
  EXPECT_FALSE(refused.Acquire());
  EXPECT_TRUE(refused.FolderRefused());
  EXPECT_FALSE(refused.Held());
}

// A lock nobody holds that cannot be set aside (a folder in a folder that
// takes no change) is neither another start nor a folder without room for
// a lock: the guard tells it apart, and asks nobody to come forward.
TEST(SingleInstance, AStaleLockThatCannotBeSetAsideIsToldApart) {
  testsupport::EnsureCoreApp();
  TempFolder dir;
  ASSERT_TRUE(QDir().mkpath(Folder(dir) + QStringLiteral("/app.lock/inside")));
  testsupport::ReadOnlyFolder readOnly(dir.Dir);
  ASSERT_TRUE(readOnly.Works());
  TSingleInstance stuck(QStringLiteral("app"), Folder(dir));
  EXPECT_FALSE(stuck.Acquire());
  EXPECT_FALSE(stuck.FolderRefused());
  EXPECT_FALSE(stuck.StaleLockFault().empty());
  EXPECT_EQ(stuck.LockPath(), Folder(dir) + QStringLiteral("/app.lock"));
  EXPECT_TRUE(QFileInfo(stuck.LockPath()).isDir()) << "nothing of it is lost";
}

}  // namespace
