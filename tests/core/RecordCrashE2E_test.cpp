// Crashes of a recording program: record_crash_driver records four emulated
// cameras, starting and ending files all the time, and is killed (SIGKILL)
// at a hundred random moments: half of them during its start-up (and its
// own check of the index), half in the middle of its work, counted from
// its report that the recordings run, however long it took to get there.
// After a restart of the recording engine every recording file on the disk
// has its row in the index and every row's file is on the disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/FileIndexCore.h"
#include "core/RecordCore_c.h"
#include "core/SQLiteHelper.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kKills = 100;
// A kill during the work comes this long at most after the driver reported
// that its recordings run.
constexpr int kLatestWorkKillMs = 1000;

// Starts the driver; with `output`, its standard output comes to *output (a
// pipe's end the caller closes), else it goes nowhere.
pid_t StartDriver(const std::string& program, const std::string& home, const std::string& seedText,
                  int* output = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr)
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(home.c_str()),
                  const_cast<char*>(seedText.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    ::close(pipeFds[1]);
    if (pid > 0)
      *output = pipeFds[0];
    else
      ::close(pipeFds[0]);
  }
  return pid;
}

// Reads the driver's output until it reports "RECORDING"; false when it
// does not within the time given or its output ends first.
bool WaitForRecording(int fd, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string seen;
  while (seen.find("RECORDING") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The record files on the disk, as stored paths.
std::set<std::string> FilesOnDisk(const std::string& home) {
  std::set<std::string> files;
  const fs::path store = fs::path(home) / "disks" / "D" / "FDB";
  if (!fs::exists(store)) return files;
  for (const auto& host : fs::directory_iterator(store)) {
    if (!host.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(host.path())) {
      const std::string name = f.path().filename().string();
      if (name == "Desktop.ini") continue;
      files.insert("D:\\FDB\\" + host.path().filename().string() + "\\" + name);
    }
  }
  return files;
}

// Starts the recording engine on the home as the program does at start-up,
// lets it check the index, ends it, and compares disk and index.
void RestartAndCompare(const std::string& home, int kill, int& filesSeen) {
  {
    TRecordCore core(nullptr, nullptr);
    core.LoopWaitMs = 20;
    core.CurrentDisk = 4;
    core.SetActive(true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return core.Thread()->Reconciled.load(); }, 20s))
        << "the engine did not start after kill " << kill << " (its index was set aside?)";
    core.SetActive(false);
  }
  TFileIndexCore index(home + "/fiData.idx");
  ASSERT_FALSE(index.Renewed);
  std::vector<TFileIndexData> rows;
  index.ListAll(rows, 0);
  std::set<std::string> listed;
  for (const auto& row : rows) listed.insert(row.FILE);
  EXPECT_EQ(listed.size(), rows.size()) << "a file listed twice";
  const std::set<std::string> onDisk = FilesOnDisk(home);
  for (const auto& f : onDisk) EXPECT_TRUE(listed.count(f)) << "after kill " << kill << ", no row for " << f;
  for (const auto& f : listed) EXPECT_TRUE(onDisk.count(f)) << "after kill " << kill << ", no file for " << f;
  EXPECT_EQ(index.DB->QueryInteger("SELECT COUNT(*) FROM [Writing]", -1), 0);
  filesSeen = std::max(filesSeen, static_cast<int>(onDisk.size()));
}

TEST(RecordCrash, KilledAtAHundredMomentsDiskAndIndexAgreeAfterARestart) {
  testsupport::EnsureCoreApp();
  const std::string program = compat::AppPath() + "record_crash_driver";
  ASSERT_TRUE(fs::exists(program)) << program;
  ScratchFolder home;
  fs::create_directories(home.Path + "disks/D");
  const std::string dir = home.Dir;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> workMoment(0, kLatestWorkKillMs);
  // How long the driver took to start recording the last time it was let
  // get there; the start-up kills fall within it.
  int startUpMs = 1500;
  int filesSeen = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    int output = -1;
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t pid = StartDriver(program, dir, std::to_string(random()), &output);
    ASSERT_GT(pid, 0);
    if (kill % 2 == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, startUpMs)(random)));
    } else {
      const bool recording = WaitForRecording(output, 60s);
      startUpMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - spawned)
                                       .count());
      if (recording) std::this_thread::sleep_for(std::chrono::milliseconds(workMoment(random)));
      EXPECT_TRUE(recording) << "kill " << kill << ": the driver did not report its recordings";
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(output);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself: " << status;
    // Every other crash is repaired by the next driver's own start, which
    // may be killed in turn.
    if (kill % 2 == 0 || kill == kKills) {
      RestartAndCompare(dir, kill, filesSeen);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
  EXPECT_GT(filesSeen, 0) << "nothing was recorded";
}

// A rebuild of a missing index killed at random moments: the index is
// either still missing (and rebuilt at the next start) or whole, never a
// part of the recordings taken for all of them.
TEST(RecordCrash, ARebuildKilledMidwayLeavesNoPartialIndex) {
  testsupport::EnsureCoreApp();
  const std::string program = compat::AppPath() + "record_crash_driver";
  ScratchFolder home;
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\nE=disks/E\nF=disks/F\n"));
  compat::ReloadDriveMap();
  int files = 0;
  for (const char* drive : {"D", "E", "F"})
    for (int host = 0; host < 30; ++host) {
      const fs::path folder = fs::path(home.Path) / "disks" / drive / "FDB" / ("10.0.0." + std::to_string(host));
      fs::create_directories(folder);
      for (int f = 0; f < 60; ++f, ++files)
        std::ofstream(folder / compat::Format("10126010112%04d0600.MPG", f));
    }
  const std::string index = home.Path + "fiData.idx";
  auto run = [&](int killAfterMs) {
    const pid_t pid = StartDriver(program, home.Dir, "rebuild");
    if (pid <= 0) return false;
    if (killAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid;
  };

  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(-1));
  const int wholeMs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
  ASSERT_EQ(TFileIndexCore(index).Count(), files);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, wholeMs);
  int partial = 0;
  for (int kill = 0; kill < 12; ++kill) {
    fs::remove(index);  // missing, as the program finds it at start
    ASSERT_TRUE(run(moment(random)));
    if (!fs::exists(index)) continue;
    const int rows = TFileIndexCore(index).Count();
    if (rows != files) ++partial;
  }
  EXPECT_EQ(partial, 0) << "of 12 killed rebuilds, " << partial << " left a partial index";
}

}  // namespace
