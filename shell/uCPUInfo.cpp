#include "shell/uCPUInfo.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One processor instance: its idle and its whole time, in clock ticks.
struct Sample {
  std::int64_t idle = 0;
  std::int64_t total = 0;
};

struct CPUState {
  std::function<std::string()> read = [] { return ReadFile("/proc/stat"); };
  int instances = -1;  // unknown until the first sample
  std::vector<Sample> previous;
  std::vector<Sample> current;
};

CPUState& State() {
  static CPUState state;
  return state;
}

// The "cpu" lines of /proc/stat: the machine first, then each processor.
std::vector<Sample> ParseStat(const std::string& text) {
  std::vector<Sample> samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("cpu", 0) != 0) continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    // user nice system idle iowait irq softirq steal
    std::int64_t v[8] = {};
    int n = 0;
    while (n < 8 && fields >> v[n]) ++n;
    if (n < 4) continue;
    Sample s;
    s.idle = v[3] + (n > 4 ? v[4] : 0);
    for (int i = 0; i < n; ++i) s.total += v[i];
    samples.push_back(s);
  }
  return samples;
}

}  // namespace

void SetCPUStatSource(std::function<std::string()> read) {
  CPUState& st = State();
  st = CPUState{};
  if (read) st.read = std::move(read);
}

void CollectCPUData() {
  CPUState& st = State();
  std::vector<Sample> samples = ParseStat(st.read());
  if (samples.empty()) throw ECPUInfoError("Unable to locate the \"Processor\" performance object");
  if (st.instances < 0) {
    st.instances = static_cast<int>(samples.size());
    st.current.assign(samples.size(), Sample{});
  }
  // A processor that went offline or came back since: the count stays.
  samples.resize(static_cast<std::size_t>(st.instances));
  st.previous = st.current;
  st.current = std::move(samples);
}

double GetCPUUsage(int index) {
  CPUState& st = State();
  if (st.instances < 0) CollectCPUData();
  if (index < 0 || index >= st.instances) throw ECPUInfoError("CPU index out of bounds");
  double idle = 0;
  bool moved = false;
  for (int i = 0; i < st.instances; ++i) {
    const Sample& a = st.previous[static_cast<std::size_t>(i)];
    const Sample& b = st.current[static_cast<std::size_t>(i)];
    const std::int64_t total = b.total - a.total;
    if (total <= 0) {
      idle += 1;
      continue;
    }
    moved = true;
    idle += static_cast<double>(b.idle - a.idle) / static_cast<double>(total);
  }
  if (!moved) return 0;
  // Idle counters that went backwards, or a counter reset between the two
  // samples, must not show as more than all or less than nothing.
  return std::clamp(1.0 - idle / st.instances, 0.0, 1.0);
}

void ReleaseCPUData() { State() = CPUState{}; }

bool ParseMemInfo(const std::string& text, TMemoryStatus& status) {
  std::istringstream lines(text);
  std::string key;
  std::uint64_t kb = 0, total = 0, available = 0;
  bool haveTotal = false, haveAvailable = false;
  while (lines >> key >> kb) {
    if (key == "MemTotal:") total = kb, haveTotal = true;
    if (key == "MemAvailable:") available = kb, haveAvailable = true;
    lines.ignore(1 << 10, '\n');
  }
  if (!haveTotal || !haveAvailable || total == 0) return false;
  available = std::min(available, total);
  status.TotalMB = (total + 512) / 1024;
  status.LoadPercent = static_cast<int>((total - available) * 100 / total);
  return true;
}

bool GetMemoryStatus(TMemoryStatus& status) { return ParseMemInfo(ReadFile("/proc/meminfo"), status); }

namespace {

struct Inhibit {
  bool held = false;
  uint cookie = 0;
};

Inhibit& InhibitState() {
  static Inhibit state;
  return state;
}

QDBusInterface ScreenSaver() {
  return QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
}

void Hold() {
  Inhibit& st = InhibitState();
  if (st.held || !QDBusConnection::sessionBus().isConnected()) return;
  QDBusInterface saver = ScreenSaver();
  const QDBusReply<uint> reply =
      saver.call(QStringLiteral("Inhibit"), QStringLiteral("Vistamon"), QStringLiteral("Live video monitoring"));
  if (!reply.isValid()) return;
  st.cookie = reply.value();
  st.held = true;
}

void Release() {
  Inhibit& st = InhibitState();
  if (!st.held) return;
  st.held = false;
  if (!QDBusConnection::sessionBus().isConnected()) return;
  QDBusInterface saver = ScreenSaver();
  saver.call(QStringLiteral("UnInhibit"), st.cookie);
}

}  // namespace

// The session's screen-saver inhibit keeps both the display and the system
// awake; it ends with the program at the latest, as the bus drops it then.
void SetKeepAwake(bool release) {
  if (release)
    Release();
  else
    Hold();
}

void DisableScreenSaver() { Hold(); }

bool KeepingAwake() { return InhibitState().held; }
