#pragma once
// What the emulated devices were asked to do: every PTZ, preset and control
// request a device or P2P camera receives becomes one line of text, so that
// whoever runs the emulator sees that the program's commands reach it.
#include <functional>
#include <string>

namespace devemu {

// Where the lines go; called on the thread that received the request.
// An empty function (the default) keeps them to itself.
void SetRequestLog(std::function<void(const std::string& line)> log);

// Hands one line to the log, if one is set.
void LogRequest(const std::string& line);

}  // namespace devemu
