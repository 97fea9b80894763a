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

#include "standins/devlink/Socket.h"

namespace {

struct Outcome {
  int code = -1;  // exit code; -1 when it had to be killed
  std::string out, err;
};

// Runs build/bin/devemu with args, input on its standard input, and waits
// at most 10 s for it to end.
Outcome RunDevemu(const std::vector<std::string>& args, const std::string& input = "quit\n") {
  const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "devemu").string();
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  [[maybe_unused]] auto n = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  Outcome run;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < end) {
    if (::poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  if (open > 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (open == 0 && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

// One emulated device on a free port.
const std::vector<std::string> kOneDevice = {"--base", "127.0.0.2", "--port", "0"};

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
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunDevemu(args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(DevemuProgram, TakesTheNamesTheHelpShowsAsWellAsNumbers) {
  for (const auto& args : {With({"--talk", "g722", "--type", "dvr"}), With({"--talk", "MULAW"}),
                           With({"--talk", "alaw", "--type", "112"}), With({"--talk", "1", "--port", "0"}),
                           With({"--video", "camera", "--main-size", "640x360", "--main-kbps", "1000",
                                 "--sub-size", "320x180", "--sub-kbps", "0", "--fps", "15"}),
                           With({"--family", "ipnc"}), With({"--family", "CS"}), With({"--family", "18"})}) {
    const Outcome run = RunDevemu(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("1: DVR01 127.0.0.2:"), std::string::npos) << run.out;
  }
  const Outcome help = RunDevemu({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* shown : {"g722", "mulaw", "alaw", "dvr", "--video", "camera", "--main-kbps", "dh (1)", "ipnc (19)", "cs (35)"}) EXPECT_NE(help.out.find(shown), std::string::npos);
}

TEST(DevemuProgram, ABusyAddressIsReportedAsBusy) {
  sockaddr_in addr{};
  ASSERT_TRUE(devlink::ResolveLoopback("127.0.0.2", 0, &addr));
  const int taken = devlink::ListenOn(addr);
  ASSERT_GE(taken, 0);
  const std::string port = std::to_string(devlink::LocalPort(taken));
  const Outcome run = RunDevemu({"--base", "127.0.0.2", "--port", port});
  ::close(taken);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("127.0.0.2:" + port + " is busy"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("loopback"), std::string::npos) << run.err;
}

TEST(DevemuProgram, CommandsAreCheckedAgainstTheDevice) {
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
  EXPECT_EQ(run.code, 0) << run.err;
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
    at = found + 1;
  }
}

}  // namespace
