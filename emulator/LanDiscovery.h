#pragma once
// The emulator's LAN discovery responder: on one loopback address it answers
// every inquiry with one answer per device the emulator plays (identity, MAC,
// address, mask, port), and applies an address change to the device whose
// MAC it names. See emulator/PROTOCOL.md (range 0x0080).
#include <cstdint>
#include <memory>
#include <string>

namespace devemu {

class Emulator;
class Device;

class LanDiscovery {
 public:
  explicit LanDiscovery(Emulator& emulator);
  ~LanDiscovery();  // stops
  LanDiscovery(const LanDiscovery&) = delete;
  LanDiscovery& operator=(const LanDiscovery&) = delete;

  // Listens on host:port (loopback only; port 0 picks a free one). False
  // when the address cannot be bound.
  bool Start(const std::string& host, std::uint16_t port);
  std::uint16_t Port() const;
  void Stop();
  // Every answer goes out twice, as from a device that hears an inquiry on
  // two interfaces.
  void SetAnswerTwice(bool on);

  // The MAC a device announces (stable for the device's life).
  static std::string MacOf(int deviceIndex);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace devemu
