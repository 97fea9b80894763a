// The signals that ask the program to end: each reaches the window thread,
// and the program itself closes on SIGTERM as its close command does (its
// desktop saved, its exit logged, an ordinary end) instead of dying.
#include "shell/SignalClose.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "core/Device.h"
#include "core/SQLiteHelper.h"
#include "compat/xml.h"
#include "shell/SingleInstance.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/HostileXml.h"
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

// A home for the program: the language files and pictures the build puts
// beside it, and the administrator logged in at start.
void MakeHome(const std::string& home) {
  const fs::path bin = fs::path(VISTAMON_PROGRAM).parent_path();
  for (const auto& e : fs::directory_iterator(bin)) {
    const std::string ext = e.path().extension().string();
    if (e.is_directory() || ext == ".ini" || ext == ".png" || ext == ".bmp" || ext == ".jpg")
      fs::create_symlink(e.path(), fs::path(home) / e.path().filename());
  }
  std::ofstream(home + "vistamon.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n <Parameter AutoLogin=\"1\" AutoUser=\"admin\"/>\n</Root>\n";
}

// The program on its own home. Its writable memory is bounded, so that a
// program that allocates without end fails here instead of the machine
// (not under the address sanitizer, whose shadow memory counts there).
class Program : public testsupport::ChildProgram {
 public:
  Program(const std::string& home, const std::string& session)
      : ChildProgram(VISTAMON_PROGRAM, home, session, {}, MemoryBound()) {}
  static constexpr rlim_t kMemoryBound = rlim_t{4} << 30;  // it needs a few hundred MB

 private:
  static std::function<void()> MemoryBound() {
#ifndef VISTAMON_SANITIZED
    return [] {
      const rlimit bound{kMemoryBound, kMemoryBound};
      ::setrlimit(RLIMIT_DATA, &bound);
    };
#else
    return {};
#endif
  }
};

// Waits until the program traced that its start-up is done (a close before
// then leaves the saved desktop alone, as no desktop has been restored yet),
// runs startedWork, then asks it to end with SIGTERM; false when it never
// finished starting while running or did not end within 30 s.
::testing::AssertionResult StartsAndEndsOnSigterm(Program& program,
                                                  const std::function<void()>& startedWork = nullptr) {
  if (!program.waitForStarted(10000)) return ::testing::AssertionFailure() << "not started";
  const bool started = testsupport::WaitUntil(
      [&] {
        return program.Traces().find("[QZM] Start-up done") != std::string::npos ||
               program.state() == QProcess::NotRunning;
      },
      40000);
  const bool running = program.state() == QProcess::Running;
  if (started && running) {
    if (startedWork) startedWork();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  }
  const bool ended = program.waitForFinished(30000);
  if (!started || !running)
    return ::testing::AssertionFailure() << "no start while running: " << program.Traces();
  if (!ended) return ::testing::AssertionFailure() << "still running 30 s after SIGTERM";
  if (program.exitStatus() != QProcess::NormalExit) return ::testing::AssertionFailure() << "died of the signal";
  return ::testing::AssertionSuccess();
}

TEST(SignalClose, TheProgramClosesOnSigtermAsItsCloseCommandDoes) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  Program program(home.Path, session.Dir);
  ASSERT_TRUE(StartsAndEndsOnSigterm(program));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(fs::exists(home.Path + "data/Desktop.xml")) << "the desktop was not saved";
  const auto rows = Operations(home.Path);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "Exit the system: admin");
}

// A device file edited by hand (or brought in) with counts no device has:
// the program leaves those records out, says so, and stays responsive.
TEST(SignalClose, ADeviceFileWithCountsOutOfRangeStartsAndEndsOnSigterm) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  std::ofstream(home.Path + "DevData.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<Root Name=\"Plant\" Ver=\"1\">\n"
         " <_AAAA Name=\"Hall\" DeviceCount=\"3\" Master=\"1\">\n"
         "  <_D1 Name=\"endless\" Host=\"127.0.0.1\" Port=\"1\" ChannelCount=\"2147483647\"/>\n"
         "  <_D2 Name=\"alarms\" Host=\"127.0.0.1\" Port=\"2\" ChannelCount=\"4\" AlarmIn=\"100000\"/>\n"
         "  <_D3 Name=\"fine\" Host=\"127.0.0.1\" Port=\"3\" ChannelCount=\"2\"/>\n"
         " </_AAAA>\n"
         "</Root>\n";
  Program program(home.Path, session.Dir);
  ASSERT_TRUE(StartsAndEndsOnSigterm(program));
  EXPECT_EQ(program.exitCode(), 0);
  const std::string traces = program.Traces();
  const std::string file = home.Path + "DevData.xml";
  EXPECT_NE(traces.find(file + ": record \"endless\" skipped, ChannelCount=\"2147483647\""), std::string::npos)
      << traces;
  EXPECT_NE(traces.find(file + ": record \"alarms\" skipped, AlarmIn=\"100000\""), std::string::npos) << traces;
}

// A desktop file nested 100,000 levels deep: its save at the exit grew with
// the square of the depth, so SIGTERM never ended the program, the exit was
// never logged and recordings were never closed. The program starts, tells
// of the file, and ends on SIGTERM as ever, the file kept aside and the
// layout saved anew.
TEST(SignalClose, ADesktopFileNestedTooDeepStartsAndEndsOnSigterm) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  const std::string desktop = home.Path + "data/Desktop.xml";
  fs::create_directories(home.Path + "data");
  const std::string deep = testsupport::NestedXml("<?xml version=\"1.0\"?><Root><Iadmin SPLITTER=\"4\"/>", 100000,
                                                  "</Root>");
  std::ofstream(desktop, std::ios::binary) << deep;
  Program program(home.Path, session.Dir);
  ASSERT_TRUE(StartsAndEndsOnSigterm(program));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_NE(program.Traces().find(desktop + ": nested more than 16 levels deep; not read"), std::string::npos)
      << program.Traces();
  const auto rows = Operations(home.Path);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "Exit the system: admin");
  pugi::xml_document doc;
  EXPECT_TRUE(compat::LoadXmlFile(doc, desktop).ok) << "the desktop was not saved anew";
  EXPECT_TRUE(doc.child("Root").child("Iadmin"));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(home.Path + "data"))
    if (e.path().filename().string().starts_with("Desktop.xml.")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream kept(aside[0], std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == deep) << "the refused file is not kept whole";
}

// A registry file of 200 MB (sparse: nothing of it is written): each read
// of a value took it in whole. The start refuses it unread, tells of it,
// and runs and ends as ever; the file stays as it is.
TEST(SignalClose, ARegistryFilePastTheBoundIsRefusedUnreadAndTheProgramStartsAndEnds) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  const std::string registry = home.Path + "registry.ini";
  std::ofstream(registry) << "[Software\\Tavrel]\r\nOneApp=1\r\n";
  ASSERT_EQ(::truncate(registry.c_str(), std::int64_t{200} << 20), 0);
  Program program(home.Path, session.Dir);
  ASSERT_TRUE(StartsAndEndsOnSigterm(program));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_NE(program.Traces().find(registry + ": 209715200 bytes (200 MB), more than 64 MB; not read"),
            std::string::npos)
      << program.Traces();
  EXPECT_EQ(fs::file_size(registry), std::uintmax_t{200} << 20);
}

// The most memory the process has held so far, in kB (-1 when unknown).
long PeakMemoryKB(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A device name of 50 MB (a damaged or planted file): the start shows it
// cut, so it finishes in the memory of any start (laid out whole, the name
// took 2 GB and minutes), and the program ends on SIGTERM as ever. The name
// itself is kept whole.
TEST(SignalClose, AHugeDeviceNameStartsWithinItsMemoryAndEndsOnSigterm) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  const std::string name = "Gate " + std::string(50u << 20, 'x');
  std::ofstream(home.Path + "DevData.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<Root Name=\"Plant\" Ver=\"1\">\n"
         " <_AAAA Name=\"Hall\" DeviceCount=\"1\" Master=\"1\">\n"
         "  <_D1 Name=\"" << name << "\" Host=\"127.0.0.1\" Port=\"1\" ChannelCount=\"1\"/>\n"
         " </_AAAA>\n"
         "</Root>\n";
  Program program(home.Path, session.Dir);
  long peakKB = -1;
  ASSERT_TRUE(StartsAndEndsOnSigterm(program, [&] { peakKB = PeakMemoryKB(program.processId()); }));
  EXPECT_EQ(program.exitCode(), 0);
  // The file and the name in its forms (bytes read, text, record, adapter)
  // take a few hundred MB beside what the program needs anyway.
  EXPECT_GT(peakKB, 0);
  EXPECT_LT(peakKB, 1L << 20) << "kB at start-up done";
  TDeviceManager devices(home.Path + "DevData.xml");
  devices.DeviceFile()->Load();
  ASSERT_NE(devices.FindDevice("127.0.0.1", 1), nullptr);
  EXPECT_EQ(devices.FindDevice("127.0.0.1", 1)->DeviceName, name);
}

// A start that waits with its events flowing, its wait traced. A signal
// sent once the wait is traced may still land after it, on a busy machine:
// a program that died of it having traced the wait's end tells nothing, and
// is run again (at most three times).
struct TWaitRun {
  std::unique_ptr<Program> program;
  bool judged = false;  // the signal came while the start waited, or the program ended of itself
};
TWaitRun SigtermDuringTheWait(const std::string& home, const std::string& session, const std::string& wait,
                              const std::function<void()>& prepare = nullptr) {
  TWaitRun run;
  for (int attempt = 0; attempt < 3 && !run.judged; ++attempt) {
    if (prepare) prepare();
    run.program = std::make_unique<Program>(home, session);
    Program& program = *run.program;
    if (!program.waitForStarted(10000)) return run;
    const std::string waits = "[QZM] The start waits for the operator: " + wait;
    testsupport::WaitUntil(
        [&] { return program.Traces().find(waits) != std::string::npos || program.state() == QProcess::NotRunning; },
        40000);
    if (program.state() != QProcess::Running) {
      run.judged = true;
      return run;
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
      run.judged = true;
      return run;
    }
    run.judged = program.exitStatus() == QProcess::NormalExit ||
                 program.Traces().find("[QZM] The start waits no more: " + wait) == std::string::npos;
  }
  return run;
}

// SIGTERM while the start waits (the login dialog, the timed box of the
// users before it, the box of an imported configuration, the splash of
// every automatic login) closes what is shown and ends the program as a
// cancelled login does: code 0, and the lock of the home removed, so that
// the next start runs.
TEST(SignalClose, ASigtermWhileTheStartWaitsForTheOperatorEndsTheProgramAsEver) {
  testsupport::EnsureCoreApp();
  const struct {
    const char* what;
    const char* wait;  // the wait traced
    std::function<void(const std::string& home)> prepare;
  } cases[] = {
      {"the login dialog", "the login",
       [](const std::string& home) {
         std::ofstream(home + "vistamon.xml")
             << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n <Parameter AutoLogin=\"0\"/>\n</Root>\n";
       }},
      {"the box of a users file that does not read", "the notice of the users",
       [](const std::string& home) { std::ofstream(home + "Users.xml") << std::string(64, '\x01') << "<Root"; }},
      {"the box of a journal that does not read", "the notice of the imported configuration",
       [](const std::string& home) {
         fs::create_directories(home + "temp");
         std::ofstream(home + "temp/Apply.journal") << "vistamon-apply 1\n55";
       }},
      {"the splash", "the splash", [](const std::string&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder home;
    TempFolder session;
    ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
    MakeHome(home.Path);
    c.prepare(home.Path);
    TWaitRun run = SigtermDuringTheWait(home.Path, session.Dir, c.wait);
    ASSERT_TRUE(run.program && run.judged);
    Program& program = *run.program;
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "still running 30 s after SIGTERM";
    EXPECT_NE(program.Traces().find(std::string("[QZM] The start waits for the operator: ") + c.wait),
              std::string::npos)
        << program.Traces();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "died of the signal";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(fs::exists(home.Path + "vistamon.lock")) << "the lock is left behind";
    EXPECT_EQ(program.Traces().find("[QZM] Start-up done"), std::string::npos) << program.Traces();
  }
}

// SIGTERM while a second start shows "The software has been in operation!"
// for its 5 seconds ends it at once with code 0, as that box's end does; the
// running start keeps its lock.
TEST(SignalClose, ASigtermDuringTheBoxOfASecondStartEndsItAsTheBoxDoes) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  TSingleInstance running(QStringLiteral("vistamon"), QString::fromStdString(home.Dir));
  ASSERT_TRUE(running.Acquire());
  TWaitRun run = SigtermDuringTheWait(home.Path, session.Dir, "the notice of the start in operation");
  ASSERT_TRUE(run.program && run.judged);
  Program& program = *run.program;
  ASSERT_EQ(program.state(), QProcess::NotRunning) << "still running 30 s after SIGTERM";
  EXPECT_NE(program.Traces().find("[QZM] The start waits for the operator: the notice of the start in operation"),
            std::string::npos)
      << program.Traces();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "died of the signal";
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(running.Held());
  EXPECT_TRUE(fs::exists(home.Path + "vistamon.lock"));
}

// A signal to end that comes while the program starts ends it then, without
// waiting for a start that may not return. Here the start reads a device
// file that is a pipe nobody writes: the test holds its other end open, so
// the start waits on it until the program ends.
TEST(SignalClose, ASignalDuringTheStartEndsTheProgram) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  const std::string pipe = home.Path + "DevData.xml";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Program program(home.Path, session.Dir);
  ASSERT_TRUE(program.waitForStarted(10000));
  // Opened for writing without waiting only once the start opened it to read.
  int writer = -1;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0 || program.state() == QProcess::NotRunning;
      },
      40000))
      << program.Traces();
  ASSERT_GE(writer, 0) << program.Traces();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  const bool ended = program.waitForFinished(30000);
  ::close(writer);
  EXPECT_TRUE(ended) << "still starting 30 s after SIGTERM";
  EXPECT_EQ(program.Traces().find("[QZM] Start-up done"), std::string::npos) << program.Traces();
}

}  // namespace
