// The devemu program as a user runs it: options, refusals, stdin commands.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "standins/devlink/Link.h"
#include "standins/devlink/Socket.h"
#include "standins/devlink/Wire.h"

namespace {

// The code also stays -1 when the program was ended by a signal or its pipes could not be made.
struct Outcome {
  int code = -1;  // exit code; -1 when it had to be killed
  std::string out, err;
};

// build/bin/devemu running with args; its standard input stays open until
// Finish, so that a test can talk to its devices meanwhile.
class Devemu {
 public:
  // Looks for the program beside the running test binary, so the working directory does not
  // matter. If a pipe cannot be made, pid_ stays -1 and Finish returns the untouched outcome.
  explicit Devemu(const std::vector<std::string>& args) {
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "devemu").string();
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the dup2 copies on 0, 1
    // and 2 do not inherit the flag. Otherwise the child would hold the write end of its own
    // standard input and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv needs the closing null. It returns only on failure, and the child then leaves
      // through _exit with 127, without running the exit handlers it shares with the test program.
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has just closed the child's ends. Had it kept the write ends of the output pipes,
    // reading them would never reach end of file.
    in_ = in[1];
    fds_[0] = {out[0], POLLIN, 0};
    fds_[1] = {err[0], POLLIN, 0};
  }
  // Ends and reaps the child even when a failed ASSERT leaves the test early; after an earlier
  // Finish this does nothing.
  ~Devemu() { Finish(""); }

  // Reads its output until it holds text, for at most 30 s.
  bool WaitForOutput(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Searches everything read so far, so text split over two reads is found, and text that came
    // before the call counts too.
    while (run_.out.find(text) == std::string::npos) {
      if (open_ == 0 || std::chrono::steady_clock::now() >= end) return false;
      ReadSome();
    }
    return true;
  }
  const std::string& Out() const { return run_.out; }

  // Writes input, ends its standard input and waits at most 30 s for the end.
  Outcome Finish(const std::string& input) {
    // True when nothing was started and after the first Finish, so a repeated call hands back the
    // stored result.
    if (pid_ <= 0) return run_;
    if (in_ >= 0) {
      [[maybe_unused]] auto n = ::write(in_, input.data(), input.size());
      ::close(in_);
      in_ = -1;
    }
    // Both pipes are drained before waiting for the exit, since a child blocked on a full pipe
    // would never get there. Both reaching end of file is taken as the sign that it has ended.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (open_ > 0 && std::chrono::steady_clock::now() < end) ReadSome();
    // ReadSome has closed the pipes that ended; descriptors are left here only after the time ran
    // out.
    for (auto& f : fds_)
      if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    // A child that still holds a pipe open after the deadline is killed, so that waitpid cannot
    // hang.
    if (open_ > 0) ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    if (open_ == 0 && WIFEXITED(status)) run_.code = WEXITSTATUS(status);
    pid_ = -1;
    return run_;
  }

 private:
  // Waits at most 100 ms, so that the callers' loops get to check their deadline even when the
  // program is silent. poll skips negative descriptors, so a closed pipe can keep its slot.
  void ReadSome() {
    if (::poll(fds_, 2, 100) <= 0) return;
    std::string* sinks[2] = {&run_.out, &run_.err};
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // must still happen to notice the end.
      if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds_[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else {
        ::close(fds_[i].fd);
        fds_[i].fd = -1;
        --open_;
      }
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  pollfd fds_[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
  // Output pipes that have not reached end of file; ReadSome counts it down from 2, and 0 stops
  // the reading loops.
  int open_ = 2;
  Outcome run_;
};

// Runs devemu with args and input on its standard input to its end.
Outcome RunDevemu(const std::vector<std::string>& args, const std::string& input = "quit\n") {
  // The result is copied out before the temporary is destroyed, whose own Finish then finds
  // nothing left to do.
  return Devemu(args).Finish(input);
}

// One emulated device on a free port.
const std::vector<std::string> kOneDevice = {"--base", "127.0.0.2", "--port", "0"};

// The additions come after the defaults and may repeat them, as the case with a second --port
// does.
std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> args = kOneDevice;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(DevemuProgram, RefusesWhatItDoesNotKnowAndSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Exit code 2 stands for a refused option or value, 1 for an address the program cannot use. The
  // texts are matched as substrings, so some cases leave out the value.
  const Case cases[] = {
      {{"--frob"}, 2, "unknown option --frob"},
      {{"--frob", "1"}, 2, "unknown option --frob"},
      {{"--port"}, 2, "--port needs a value"},
      {{"--port", "70000"}, 2, "bad value for --port: 70000"},
      {{"--port", "-1"}, 2, "bad value for --port"},
      {{"--port", "80x"}, 2, "bad value for --port"},
      {{"--devices", "0"}, 2, "bad value for --devices"},
      {{"--talk", "g711"}, 2, "bad value for --talk: g711"},
      {{"--talk", "3"}, 2, "bad value for --talk"},
      {{"--type", "256"}, 2, "bad value for --type"},
      {{"--type", "nvr"}, 2, "bad value for --type: nvr"},
      {{"--channels", "0"}, 2, "at least one channel"},
      {{"--video", "film"}, 2, "bad value for --video: film"},
      {{"--main-size", "641x360"}, 2, "bad value for --main-size: 641x360"},
      {{"--sub-size", "640"}, 2, "bad value for --sub-size"},
      {{"--main-size", "8000x4000"}, 2, "bad value for --main-size"},
      {{"--main-kbps", "8"}, 2, "bad value for --main-kbps: 8"},
      {{"--sub-kbps", "60000"}, 2, "bad value for --sub-kbps"},
      {{"--fps", "0"}, 2, "bad value for --fps"},
      {{"--family", "dahua"}, 2, "bad value for --family: dahua"},
      {{"--family", "5"}, 2, "bad value for --family: 5"},
      {{"--base", "10.1.2.3"}, 1, "10.1.2.3 is not a loopback address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<std::string> args = kOneDevice;
    // The case comes last, so a bad --port or --base is still refused after the good one in
    // kOneDevice.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunDevemu(args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // A refusal must come before the device list is printed.
    EXPECT_EQ(run.out, "");
  }
}

TEST(DevemuProgram, TakesTheNamesTheHelpShowsAsWellAsNumbers) {
  // Letter case does not matter: MULAW and CS are taken although the help shows mulaw and cs.
  for (const auto& args : {With({"--talk", "g722", "--type", "dvr"}), With({"--talk", "MULAW"}),
                           With({"--talk", "alaw", "--type", "112"}), With({"--talk", "1", "--port", "0"}),
                           With({"--video", "camera", "--main-size", "640x360", "--main-kbps", "1000",
                                 "--sub-size", "320x180", "--sub-kbps", "0", "--fps", "15"}),
                           With({"--family", "ipnc"}), With({"--family", "CS"}), With({"--family", "18"})}) {
    const Outcome run = RunDevemu(args);
    EXPECT_EQ(run.code, 0) << run.err;
    // The expected text stops at the colon because port 0 lets the system choose the number.
    EXPECT_NE(run.out.find("1: DVR01 127.0.0.2:"), std::string::npos) << run.out;
  }
  const Outcome help = RunDevemu({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* shown : {"g722", "mulaw", "alaw", "dvr", "--video", "camera", "--main-kbps", "dh (1)", "ipnc (19)", "cs (35)"}) EXPECT_NE(help.out.find(shown), std::string::npos);
}

TEST(DevemuProgram, ABusyAddressIsReportedAsBusy) {
  sockaddr_in addr{};
  ASSERT_TRUE(devlink::ResolveLoopback("127.0.0.2", 0, &addr));
  // Listening on port 0 gets a free port, and the socket stays open during the run so that the
  // program finds that very port taken.
  const int taken = devlink::ListenOn(addr);
  ASSERT_GE(taken, 0);
  const std::string port = std::to_string(devlink::LocalPort(taken));
  const Outcome run = RunDevemu({"--base", "127.0.0.2", "--port", port});
  ::close(taken);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("127.0.0.2:" + port + " is busy"), std::string::npos) << run.err;
  // An address that is not loopback also ends with code 1, so only the text tells the two failures
  // apart.
  EXPECT_EQ(run.err.find("loopback"), std::string::npos) << run.err;
}

TEST(DevemuProgram, CommandsAreCheckedAgainstTheDevice) {
  // Two channels and one alarm input make the valid numbers 0..1 and 0..0. Nobody is logged in, so
  // an accepted alarm reports 0 sessions.
  const Outcome run = RunDevemu(With({"--channels", "2", "--alarm-in", "1"}),
                            "frob 1\n"
                            "alarm 1 input 0\n"
                            "alarm 1 input 1\n"
                            "alarm 1 motion 1\n"
                            "alarm 1 videoloss 2\n"
                            "alarm 1 diskfull 0\n"
                            "alarm 1 diskerror 1\n"
                            "alarm 1 input -1\n"
                            "alarm 1 input\n"
                            "alarm 1 smoke 0\n"
                            "alarm 2 input 0\n"
                            "drop x\n"
                            "quit\n");
  // Bad commands are answered and do not end the program or change its exit code.
  EXPECT_EQ(run.code, 0) << run.err;
  // One answer for each command before quit, in the same order. A missing number is reported as an
  // empty one.
  const char* expected[] = {
      "unknown command frob",
      "alarm sent to 0 sessions",                            // input 0
      "bad number 1: device 1 has alarm inputs 0..0",
      "alarm sent to 0 sessions",                            // motion 1
      "bad number 2: device 1 has channels 0..1",
      "alarm sent to 0 sessions",                            // diskfull 0
      "bad number 1: device 1 has disks 0..0",
      "bad number -1: device 1 has alarm inputs 0..0",
      "bad number : device 1 has alarm inputs 0..0",
      "unknown alarm kind smoke",
      "no device 2 (devices 1..1)",
      "no device x (devices 1..1)",
  };
  std::size_t at = run.out.find('\n');  // after the device list
  for (const char* line : expected) {
    const std::size_t found = run.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.out;
    // Moving past each match makes the repeated "alarm sent to 0 sessions" count once per command
    // and enforces the order.
    at = found + 1;
  }
}

// Whoever runs the emulator sees each PTZ, preset and control request its
// devices receive, one line each.
TEST(DevemuProgram, PrintsEachPtzPresetAndControlRequestOnce) {
  // Kept as an object instead of using RunDevemu, because the program must stay up while the link
  // talks to it.
  Devemu devemu(With({"--channels", "2"}));
  ASSERT_TRUE(devemu.WaitForOutput(" channels 2 ")) << devemu.Out();
  const std::string listed = devemu.Out();
  const std::size_t colon = listed.find(':', listed.find("127.0.0.2"));
  ASSERT_NE(colon, std::string::npos) << listed;
  const auto port = static_cast<std::uint16_t>(std::stoi(listed.substr(colon + 1)));

  using namespace devlink;
  Link link([](const FrameHeader&, const std::uint8_t*, std::size_t) {}, [] {});
  ASSERT_EQ(link.Connect("127.0.0.2", port, kFamilyHik, 5000), kOk);
  std::vector<std::uint8_t> reply;
  ASSERT_EQ(link.Request(kLogin, Writer().Str("admin").Str("12345"), &reply), kOk);
  Reader r(reply);
  // The login reply begins with the session number, which is set on the link before the requests
  // that follow.
  link.SetSession(r.U32());
  // Pan left and stop on channel 1, call preset 3 on channel 2, save the
  // configuration.
  EXPECT_EQ(link.Request(kPtz, Writer().U16(1).U32(23).U32(0).U32(4)), kOk);
  // The third field tells start (0) from stop (1), and the last is the speed, hence "stop speed 4"
  // below.
  EXPECT_EQ(link.Request(kPtz, Writer().U16(1).U32(23).U32(1).U32(4)), kOk);
  EXPECT_EQ(link.Request(kPtzPreset, Writer().U16(2).U32(39).U32(3)), kOk);
  EXPECT_EQ(link.Request(kControl, Writer().U32(kSaveConfig).I32(0).I32(0)), kOk);
  link.Close();

  // Finish reads to the end of the output, so the counts below cover all that was printed.
  const Outcome run = devemu.Finish("quit\n");
  EXPECT_EQ(run.code, 0) << run.err;
  auto count = [&](const std::string& line) {
    int n = 0;
    for (std::size_t at = run.out.find(line); at != std::string::npos; at = run.out.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("DVR01 ptz channel 1 command 23 start speed 4\n"), 1) << run.out;
  EXPECT_EQ(count("DVR01 ptz channel 1 command 23 stop speed 4\n"), 1) << run.out;
  EXPECT_EQ(count("DVR01 preset channel 2 command 39 preset 3\n"), 1) << run.out;
  EXPECT_EQ(count("DVR01 control save-config channel 0 value 0\n"), 1) << run.out;
  // The total also catches a surplus line whose wording none of the exact counts above would
  // match.
  EXPECT_EQ(count("DVR01 "), 5) << "the device list and the four requests:\n" << run.out;
}

}  // namespace
