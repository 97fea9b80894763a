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
#include "compat/paths.h"
#include "compat/strutil.h"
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
  const bool started = program.WaitForTrace("[QZM] Start-up done", 40000);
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

// A device name as long as the device file may be (a damaged or planted
// file): the start shows it cut, so it finishes in the memory of any start
// (laid out whole, a name of 50 MB took 2 GB and minutes), and the program
// ends on SIGTERM as ever. The name itself is kept whole.
TEST(SignalClose, AHugeDeviceNameStartsWithinItsMemoryAndEndsOnSigterm) {
  testsupport::EnsureCoreApp();
  ScratchFolder home;
  TempFolder session;
  ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
  MakeHome(home.Path);
  const std::string name = "Gate " + std::string(compat::XmlFileBound("DevData.xml").bytes - 512, 'x');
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
    program.WaitForTrace(waits, 40000);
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


// ---- The data files at their bounds

// Elements as the reader counts them: each "<" but those of end tags.
std::int64_t Elements(const std::string& text) {
  std::int64_t n = 0;
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
    if (at + 1 == text.size() || text[at + 1] != '/') ++n;
  return n;
}

// head, records record(0), record(1) ... as many as the bounds of the file
// at path hold, then tail.
std::string AtBounds(const std::string& path, const std::string& head, const std::function<std::string(int)>& record,
                     const std::string& tail) {
  const compat::XmlFileBounds bounds = compat::XmlFileBound(path);
  std::string text = head;
  std::int64_t elements = Elements(head) + Elements(tail);
  for (int i = 0;; ++i) {
    const std::string r = record(i);
    const std::int64_t more = Elements(r);
    if (static_cast<std::int64_t>(text.size() + r.size() + tail.size()) > bounds.bytes ||
        (bounds.elements >= 0 && elements + more > bounds.elements))
      break;
    text += r;
    elements += more;
  }
  return text + tail;
}

constexpr char kSuperRole[] = "89E11E0130E4D048958E2C4A488DACAC";
const std::string kDataHead = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<!--kept by the program-->\n<Root>\n";

// The administrator, and the role he holds.
std::string AdminUser() {
  return compat::Format("  <R01 PWD=\"\" NAME=\"admin\" LEVEL=\"1\" INHERIT=\"%s\" CANPWD=\"1\" ET=\"46000\" ST=\"46000\" "
                        "NOREPEAT=\"0\" INNER=\"0\" Permanent=\"1\" />\n",
                        kSuperRole);
}
std::string SuperRole() {
  return compat::Format("  <R01 ID=\"%s\" NAME=\"Super administrator\" LEVEL=\"1\" SUBVIDEO=\"0\" DESC=\"\" "
                        "WallTemplet=\"0\">\n    <CAMERA />\n  </R01>\n",
                        kSuperRole);
}

// A data file the start reads: where it lies in the home, and a file of it
// at its bounds of records as the program writes them, or of the smallest
// elements there are (a planted file), each taking as much as it may.
struct TBoundedFile {
  const char* name;  // below the home
  std::function<std::string(const std::string& path)> records, smallest;
};

std::string Windows(int i) {
  std::string s = compat::Format("  <Iuser%d SPLITTER=\"64\" FULLSCREEN=\"0\">\n", i);
  for (int w = 0; w < 64; ++w)
    s += compat::Format("    <I%d HOST=\"127.1.%d.%d\" PORT=\"1\" CHANNEL=\"%d\" PREVIEW=\"%d\" />\n", w + 1, i % 250,
                        w, w + 1, w);
  return s + compat::Format("  </Iuser%d>\n", i);
}

std::string Device(int i) {
  std::string s = compat::Format(
      "    <_%032X Name=\"Device %d\" DOT=\"3\" DT=\"46000\" Host=\"127.%d.%d.%d\" User=\"admin\" Pwd=\"12345\" "
      "Port=\"1\" CameraBase=\"1\" Vendor=\"0\" DVRType=\"0\" LEVEL=\"10\" AlarmIn=\"4\" AlarmOut=\"1\" "
      "ChannelCount=\"64\" UseAlias=\"0\" WebPort=\"80\" Quality=\"0\">\n      <CAMERA",
      i + 16, i, (i >> 16) & 255, (i >> 8) & 255, i & 255);
  for (int c = 1; c <= 64; ++c) s += compat::Format(" C%d=\"Camera %02d\"", c, c);
  s += " />\n      <CAMAME";
  for (int c = 1; c <= 64; ++c) s += compat::Format(" C%d=\"\"", c);
  return s + compat::Format(" />\n    </_%032X>\n", i + 16);
}

std::string Role(int i) {
  std::string s = compat::Format(
      "  <R%d ID=\"%032X\" NAME=\"Role %d\" LEVEL=\"3\" SUBVIDEO=\"0\" DESC=\"Operator\" WallTemplet=\"0\">\n", i + 2,
      i + 16, i);
  for (int g = 1; g <= 16; ++g) s += compat::Format("    <I%.2d RIGHT=\"4294967295\" />\n", g);
  s += "    <CAMERA>\n";
  for (int c = 1; c <= 64; ++c)
    s += compat::Format("      <C%d HOST=\"127.1.%d.%d\" VIEW=\"4294967295\" />\n", c, i % 250, c);
  return s + compat::Format("    </CAMERA>\n  </R%d>\n", i + 2);
}

std::string Group(int k) {
  std::string s = compat::Format("  <G%d NAME=\"Group %d\" SPLITTER=\"16\" INTERVAL=\"10\" SUBSTREAM=\"0\">\n", k, k);
  for (int c = 0; c < 64; ++c)
    s += compat::Format(
        "    <I%d HOST=\"127.1.%d.%d\" PORT=\"1\" CHANNEL=\"%d\" NAME=\"Camera %02d\" LEVEL=\"0\" GNO=\"%d\" />\n", k + 1,
        k % 250, c, c + 1, c + 1, c);
  return s + compat::Format("  </G%d>\n", k);
}

std::string AlarmTask(int i) {
  std::string s = compat::Format("  <_%032X HOST=\"127.0.%d.%d\" PORT=\"1\" ALARMCH=\"1\">\n", i + 16, (i >> 8) & 255,
                                 i & 255);
  for (int k = 1; k <= 8; ++k)
    s += compat::Format(
        "    <A%d>\n      <IN Type=\"%d\" IsAnd=\"0\" />\n      <OUT Type=\"1\" ShowWord=\"1\" PlayWav=\"1\" "
        "PlayWavLen=\"5\" EMap=\"0\" ShowVideo=\"1\" PrePoint=\"0\" Speek=\"0\" UpToFTP=\"0\" SendMail=\"0\" "
        "AlarmOut=\"1\" RecordCam=\"1\" Alert=\"\" />\n    </A%d>\n",
        k, k - 1, k);
  return s + compat::Format("  </_%032X>\n", i + 16);
}

std::string Plan(int i) {
  std::string s = compat::Format(
      "  <R%d HOST=\"127.0.%d.%d\" PORT=\"1\" CHANNEL=\"%d\" USER=\"admin\" PWD=\"12345\" SUB=\"0\" VENDOR=\"0\">\n",
      i + 1, (i >> 8) & 255, i & 255, i % 64 + 1);
  for (int d = 1; d <= 7; ++d) {
    s += compat::Format("    <W%d WEEK=\"%d\">\n", d, d - 1);
    for (int t = 1; t <= 4; ++t) s += compat::Format("      <T%d ST=\"0.%d\" ET=\"0.%d9\" />\n", t, 2 * t, 2 * t);
    s += compat::Format("    </W%d>\n", d);
  }
  return s + compat::Format("  </R%d>\n", i + 1);
}

// The settings file's bounds are those of the program's name, not this test's.
std::string Settings(const std::string& path) { return compat::ExtractFilePath(path) + compat::AppExeName() + ".xml"; }

// In element under root, as many of the smallest elements as the bounds hold.
std::function<std::string(const std::string&)> Smallest(const std::string& head, const std::string& tail) {
  return [head, tail](const std::string& path) {
    return AtBounds(path, "<?xml version=\"1.0\"?><Root>" + head, [](int) { return std::string("<a/>"); },
                    tail + "</Root>");
  };
}

const TBoundedFile kBoundedFiles[] = {
    {"vistamon.xml",
     [](const std::string& path) {
       return AtBounds(Settings(path), "<?xml version=\"1.0\"?>\n<Root>\n  <Parameter AutoLogin=\"1\" AutoUser=\"admin\"",
                       [](int i) { return compat::Format(" Key%d=\"/home/station/value %d\"", i, i); }, " />\n</Root>\n");
     },
     [](const std::string& path) {
       return AtBounds(Settings(path), "<?xml version=\"1.0\"?><Root><Parameter AutoLogin=\"1\" AutoUser=\"admin\"",
                       [](int i) { return compat::Format(" a%d=\"\"", i); }, "/></Root>");
     }},
    {"DevData.xml",
     [](const std::string& path) {
       return AtBounds(path,
                       "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root Name=\"Plant\" Ver=\"1\">\n"
                       "  <_00000000000000000000000000000001 Name=\"Centre\" DeviceCount=\"100000\" Master=\"1\">\n",
                       Device, "  </_00000000000000000000000000000001>\n</Root>\n");
     },
     Smallest("<_1 Name=\"Centre\" DeviceCount=\"100000\" Master=\"1\">", "</_1>")},
    {"Users.xml",
     [](const std::string& path) {
       return AtBounds(path, kDataHead + AdminUser(),
                       [](int i) {
                         return compat::Format("  <R%d PWD=\"\" NAME=\"user%d\" LEVEL=\"3\" INHERIT=\"%s\" CANPWD=\"1\" "
                                               "ET=\"46000\" ST=\"46000\" NOREPEAT=\"0\" INNER=\"0\" Permanent=\"1\" />\n",
                                               i + 2, i, kSuperRole);
                       },
                       "</Root>\n");
     },
     [](const std::string& path) {
       return AtBounds(path, kDataHead + AdminUser(), [](int) { return std::string("<a/>"); }, "</Root>");
     }},
    {"Roles.xml", [](const std::string& path) { return AtBounds(path, kDataHead + SuperRole(), Role, "</Root>\n"); },
     [](const std::string& path) {
       return AtBounds(path, kDataHead + SuperRole(), [](int) { return std::string("<a/>"); }, "</Root>");
     }},
    {"data/CameraGroup.xml",
     [](const std::string& path) { return AtBounds(path, kDataHead, Group, "</Root>\n"); },
     Smallest("<G0 NAME=\"g\">", "</G0>")},
    {"data/Desktop.xml",
     [](const std::string& path) {
       return AtBounds(path, "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root>\n  <Iadmin SPLITTER=\"9\" FULLSCREEN=\"0\" />\n",
                       Windows, "</Root>\n");
     },
     Smallest("<Iadmin SPLITTER=\"9\">", "</Iadmin>")},
    {"data/AlarmDef.xml",
     [](const std::string& path) { return AtBounds(path, kDataHead, AlarmTask, "</Root>\n"); },
     Smallest("<_1 HOST=\"127.0.0.1\">", "</_1>")},
    {"data/RecordTask.xml", [](const std::string& path) { return AtBounds(path, kDataHead, Plan, "</Root>\n"); },
     Smallest("", "")},
};

void PrintTo(const TBoundedFile& file, std::ostream* os) { *os << file.name; }

class BoundedFile : public testing::TestWithParam<TBoundedFile> {};

// The most memory a child of this process held, in kB: the start and the end
// of every program it ran, their saves at the end too.
long ChildrenPeakKB() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// A start on a data file at its bounds, of records as the program writes
// them or of the smallest elements there are, stays within the program's
// 300 MB, its end too; beside it, a start on the home without it. At the
// bounds of old (64 MB each) the starts took 430 to 730 MB.
TEST_P(BoundedFile, AStartOnTheFileAtItsBoundsStaysWithinTheProgramsMemory) {
#ifdef VISTAMON_SANITIZED
  GTEST_SKIP() << "the sanitizers' memory counts in the program's";
#endif
  testsupport::EnsureCoreApp();
  const TBoundedFile& file = GetParam();
  auto start = [&](const std::function<std::string(const std::string&)>& make) {
    ScratchFolder home;
    TempFolder session;
    ASSERT_EQ(chmod(session.Dir.c_str(), 0700), 0);
    MakeHome(home.Path);
    fs::create_directories(home.Path + "data");
    const std::string path = home.Path + file.name;
    if (std::string(file.name) == "Users.xml") std::ofstream(home.Path + "Roles.xml") << kDataHead << SuperRole() << "</Root>\n";
    if (std::string(file.name) == "Roles.xml") std::ofstream(home.Path + "Users.xml") << kDataHead << AdminUser() << "</Root>\n";
    if (make) {
      const std::string text = make(path);
      std::ofstream(path, std::ios::binary) << text;
    }
    Program program(home.Path, session.Dir);
    ASSERT_TRUE(StartsAndEndsOnSigterm(program));
    EXPECT_EQ(program.exitCode(), 0);
    // read whole, not refused
    const std::string traces = program.Traces();
    const std::size_t told = traces.find(path + ": ");
    EXPECT_TRUE(told == std::string::npos || traces.find("; not read", told) > traces.find('\n', told)) << traces;
  };
  start(nullptr);
  const long baselineKB = ChildrenPeakKB();
  for (const auto& make : {file.records, file.smallest}) {
    start(make);
    EXPECT_LT(ChildrenPeakKB(), 300L << 10) << "kB, where the home without the file took " << baselineKB << " kB";
  }
}

INSTANTIATE_TEST_SUITE_P(DataFiles, BoundedFile, testing::ValuesIn(kBoundedFiles),
                         [](const testing::TestParamInfo<TBoundedFile>& info) {
                           std::string name = compat::ExtractFileName(info.param.name);
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
