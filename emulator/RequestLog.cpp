/*
 * Keeps one log function for the whole process behind a mutex; the function runs while that mutex
 * is held, so it must not call LogRequest or SetRequestLog itself.
 */
#include "emulator/RequestLog.h"

#include <mutex>

namespace devemu {

namespace {

std::mutex& LogLock() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& Log() {
  static std::function<void(const std::string&)> log;
  return log;
}

}  // namespace

void SetRequestLog(std::function<void(const std::string& line)> log) {
  std::lock_guard<std::mutex> lock(LogLock());
  Log() = std::move(log);
}

void LogRequest(const std::string& line) {
  std::lock_guard<std::mutex> lock(LogLock());
  if (Log()) Log()(line);
}

}  // namespace devemu
