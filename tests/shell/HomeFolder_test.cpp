// The program itself started on the home folders an operator may give it: a
// relative VISTAMON_HOME is the folder below the one it was started in, for
// everything it keeps there (indexes, logs, desktop); a missing home whose
// parent exists is made as a first start; a home it cannot use (missing and
// not to be made, no folder, read-only, full) is told on standard error and
// in the timed box, and the start ends with a code that says it failed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <QSysInfo>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/SQLiteHelper.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// The program on the home given, from the folder given; on a full disk no
// file of the process may grow past 0 bytes, and a write beyond that fails
// instead of ending the process.
class Program : public testsupport::ChildProgram {
 public:
  Program(const std::string& home, const std::string& session, const std::string& from = {},
          bool fullDisk = false)
      : ChildProgram(VISTAMON_PROGRAM, home, session, from, fullDisk ? FullDisk : std::function<void()>()) {}

 private:
  static void FullDisk() {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit bound{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &bound);
  }
};

// The operation log's rows of a home, as texts.
std::vector<std::string> Operations(const std::string& home) {
  if (!fs::exists(home + "logdata/MSLog.db")) return {};
  TSQLiteHelper db(home + "logdata/MSLog.db");
  db.SetConnected(true);
  std::vector<std::string> rows;
  if (auto q = db.OpenSQLEx("SELECT [DESC] FROM [LOG] WHERE [MT]=2 ORDER BY [DT]"))
    for (; !q->Eof(); q->Next()) rows.push_back(q->AsString(0));
  return rows;
}

// A restart the program made on its own is no child of the test: whoever
// holds the home's lock file when the test ends is ended too.
void EndWhoHoldsTheHome(const std::string& home) {
  std::ifstream lock(home + "vistamon.lock");
  long pid = 0;
  if (!(lock >> pid) || pid <= 0) return;
  std::error_code ec;
  if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::path(VISTAMON_PROGRAM))
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

class HomeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::EnsureCoreApp();
    ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  }
  TempFolder session;
};

// Started from the clone with VISTAMON_HOME=run/home, as the run script's
// demo is: the home below that folder holds everything the start makes, and
// nothing is lost or moved on the way (the indexes were deleted, the log
// went nowhere and an index error restarted the program).
TEST_F(HomeFolder, ARelativeHomeIsTheFolderBelowTheOneTheProgramStartedIn) {
  TempFolder clone;
  const std::string home = clone.Dir + "/run/home/";
  fs::create_directories(home);
  std::ofstream(home + "vistamon.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n <Parameter AutoLogin=\"1\" AutoUser=\"admin\"/>\n</Root>\n";
  struct Ender {
    std::string home;
    ~Ender() { EndWhoHoldsTheHome(home); }
  } ender{home};
  Program program("run/home", session.Dir, clone.Dir);
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(program.WaitForTrace("[QZM] Start-up done", 40000)) << program.Traces();
  ASSERT_EQ(program.state(), QProcess::Running) << program.Traces();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.Traces();
  for (const char* index : {"fiData.idx", "piData.idx", "aiData.idx"})
    EXPECT_TRUE(fs::exists(home + index)) << index << " is not in the home";
  EXPECT_TRUE(fs::exists(home + "data/Desktop.xml")) << "the desktop was not saved in the home";
  const auto rows = Operations(home);
  ASSERT_FALSE(rows.empty()) << "nothing reached the operation log";
  EXPECT_EQ(rows.front(), "User login: admin");
  EXPECT_EQ(rows.back(), "Exit the system: admin");
  EXPECT_EQ(program.Traces().find("Index error"), std::string::npos);
}

// A home that does not exist yet, in a folder that does: made, and the
// start goes on as a first start, to its login.
TEST_F(HomeFolder, AMissingHomeWhoseParentExistsIsMadeAsAFirstStart) {
  TempFolder parent;
  const std::string home = parent.Dir + "/new-home";
  Program program(home, session.Dir);
  ASSERT_TRUE(program.waitForStarted(10000));
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return QFile::exists(QString::fromStdString(home + "/vistamon.lock")) || program.state() != QProcess::Running; }));
  EXPECT_EQ(program.state(), QProcess::Running) << "ended with " << program.exitCode() << ": " << program.Traces();
  EXPECT_TRUE(fs::is_directory(home));
  // Traced before the lock is made, but read from the pipe only when asked.
  EXPECT_TRUE(program.WaitForTrace("[QZM] Home folder made: " + home + "\n")) << program.Traces();
  QFile settings(QString::fromStdString(home + "/vistamon.xml"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "the start wrote no settings there";
  EXPECT_TRUE(settings.readAll().contains("Language=\"2\""));
}

// A home the start cannot use: each is told by what is wrong with it, on
// standard error and in the timed box (which ends after its countdown), and
// the start ends with code 1 having written nothing; never as if another
// start held it, never silently.
TEST_F(HomeFolder, AHomeTheStartCannotUseIsToldAndTheStartFails) {
  TempFolder parent;
  const std::string missing = parent.Dir + "/no-such-folder/home";
  const std::string file = parent.Dir + "/a-file";
  std::ofstream(file) << "not a folder";
  const std::string readOnly = parent.Dir + "/read-only";
  const std::string full = parent.Dir + "/full";
  fs::create_directories(readOnly);
  fs::create_directories(full);
  testsupport::ReadOnlyFolder locked(readOnly);
  ASSERT_TRUE(locked.Works()) << "this machine cannot make a folder read-only";
  struct Case {
    const char* name;
    std::string home;
    std::string told;
    bool fullDisk = false;
  } const cases[] = {
      {"missing, its parent too", missing,
       "The home folder " + missing + " does not exist and cannot be made (No such file or directory)."},
      {"a file", file, "The home folder " + file + " is not a folder."},
      {"read-only", readOnly, "The home folder " + readOnly + " cannot be written ("},
      {"full", full, "The home folder " + full + " cannot be written (File too large).", true},
  };
  // All at once: each ends after its box's countdown.
  std::vector<std::unique_ptr<Program>> programs;
  for (const Case& c : cases) programs.push_back(std::make_unique<Program>(c.home, session.Dir, "", c.fullDisk));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Program& program = *programs[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const std::string traces = program.Traces();
    EXPECT_NE(traces.find("vistamon: " + c.told), std::string::npos) << traces;
    EXPECT_NE(traces.find("Start the program with VISTAMON_HOME set to a folder it can write in."), std::string::npos)
        << traces;
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_empty(readOnly));
  EXPECT_TRUE(fs::is_empty(full)) << "the start left files in the full home";
}


// A lock file no running start holds, whatever stands there (what a power
// cut right after making it leaves, bytes of anything, a file of 1 GB, a
// folder, the pid of a live process that is not the program): it kept
// every start out for good with "The software has been in operation!". The
// start takes it over (a folder goes aside, kept) and goes on; the running
// program holds the lock, and its end removes it.
TEST_F(HomeFolder, ALockFileNoRunningStartHoldsIsTakenOverAndTheStartGoesOn) {
  const std::string random("\x9f\x03\xe1\x00\x7f<\xfe\x11\x88\x42", 10);
  const struct {
    const char* what;
    std::function<void(const std::string& lock)> make;
  } cases[] = {
      {"empty", [](const std::string& lock) { std::ofstream{lock}; }},
      {"random bytes", [&](const std::string& lock) { std::ofstream(lock, std::ios::binary) << random; }},
      {"1 GB", [](const std::string& lock) {
         std::ofstream(lock) << "1\n";
         ASSERT_EQ(::truncate(lock.c_str(), std::int64_t{1} << 30), 0);
       }},
      {"a folder", [](const std::string& lock) { fs::create_directories(lock + "/inside"); }},
      {"the pid of a live process that is not the program", [](const std::string& lock) {
         std::ofstream(lock) << ::getpid() << "\nvistamon\n" << QSysInfo::machineHostName().toStdString() << "\n";
       }},
  };
  std::vector<std::unique_ptr<TempFolder>> homes;
  std::vector<std::unique_ptr<Program>> programs;
  for (const auto& c : cases) {
    homes.push_back(std::make_unique<TempFolder>());
    const std::string home = homes.back()->Dir + "/";
    std::ofstream(home + "vistamon.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n <Parameter AutoLogin=\"1\" AutoUser=\"admin\"/>\n</Root>\n";
    c.make(home + "vistamon.lock");
    programs.push_back(std::make_unique<Program>(home, session.Dir));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string home = homes[i]->Dir + "/";
    Program& program = *programs[i];
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.WaitForTrace("[QZM] Start-up done", 60000)) << program.Traces();
    ASSERT_EQ(program.state(), QProcess::Running) << program.Traces();
    std::ifstream lock(home + "vistamon.lock");
    long pid = 0;
    EXPECT_TRUE(lock >> pid) << "the running start holds no lock file";
    EXPECT_EQ(pid, program.processId());
    EXPECT_LT(fs::file_size(home + "vistamon.lock"), 1000u);
    if (std::string(cases[i].what) == "a folder") {
      std::vector<fs::path> aside;
      for (const auto& e : fs::directory_iterator(home))
        if (e.path().filename().string().starts_with("vistamon.lock.") && e.path().extension() == ".bad")
          aside.push_back(e.path());
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_TRUE(fs::is_directory(aside[0] / "inside")) << "the folder is kept with what it holds";
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.Traces();
    EXPECT_FALSE(fs::exists(home + "vistamon.lock")) << "the end leaves its lock";
  }
}

// A lock file no start holds that cannot be removed (here a folder the
// system will not let anyone move; only root can make one): the start says
// so, naming it, and ends with code 1, never as if another start held it.
TEST_F(HomeFolder, ALockFileThatCannotBeRemovedIsToldByName) {
  TempFolder folder;
  const std::string home = folder.Dir + "/";
  const std::string lock = home + "vistamon.lock";
  fs::create_directories(lock);
  struct Unlock {
    std::string path;
    bool on = false;
    ~Unlock() {
      if (on) testsupport::SetImmutable(path, false);
    }
  } unlock{lock, testsupport::SetImmutable(lock, true)};
  if (!unlock.on) GTEST_SKIP() << "only root can make a folder that cannot be moved";
  Program program(home, session.Dir);
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  const std::string traces = program.Traces();
  EXPECT_NE(traces.find("vistamon: The lock file " + lock + " is held by no running start and cannot be removed ("),
            std::string::npos)
      << traces;
  EXPECT_EQ(traces.find("The software has been in operation!"), std::string::npos) << traces;
  EXPECT_FALSE(fs::exists(home + "logdata")) << "the start went on";
}

}  // namespace
