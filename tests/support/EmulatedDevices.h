#pragma once
// The device emulator of an end-to-end test, run in process: devices on
// loopback addresses of their own with ports the system picks, P2P cameras
// found by UID through the emulator's directory, and adapters pointed at
// them the way the device tree points them.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "emulator/DeviceEmulator.h"
#include "emulator/LanDiscovery.h"

namespace testsupport {

// Sends the LAN search library's inquiries to 127.0.0.1:port.
inline void PointLanSearchAt(std::uint16_t port) {
  setenv("VISTAMON_SADP_ADDRESS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
}

class EmulatedDevices {
 public:
  // Starts the P2P directory and points the P2P library at it; false when
  // it cannot listen.
  bool StartP2PDirectory() {
    const std::uint16_t port = emulator_.StartP2PDirectory();
    if (port == 0) return false;
    setenv("VISTAMON_IOTC_DIRECTORY", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    return true;
  }

  // Starts the LAN discovery responder on loopback and points the LAN search
  // library at it; nullptr when it cannot listen.
  devemu::LanDiscovery* StartLanDiscovery() {
    discovery_ = std::make_unique<devemu::LanDiscovery>(emulator_);
    if (!discovery_->Start("127.0.0.1", 0)) return nullptr;
    PointLanSearchAt(discovery_->Port());
    return discovery_.get();
  }

  // A device on the next loopback address not handed out yet (127.0.0.2,
  // 127.0.0.3, ...); nullptr when it cannot start.
  devemu::Device* Add(devemu::DeviceConfig cfg = {}) {
    return AddAt("127.0.0." + std::to_string(nextHost_++), std::move(cfg));
  }
  // A device at host, on a free port.
  devemu::Device* AddAt(const std::string& host, devemu::DeviceConfig cfg = {}) {
    cfg.host = host;
    cfg.port = 0;
    return emulator_.AddDevice(std::move(cfg));
  }
  // A P2P camera that the directory finds by uid.
  devemu::Device* AddP2P(const std::string& uid, devemu::DeviceConfig cfg = {}) {
    cfg.family = devlink::kFamilyP2p;
    cfg.p2p.uid = uid;
    return AddAt("127.0.0.1", std::move(cfg));
  }

  // Stops the discovery responder, every device and the directory; the
  // sessions still open end.
  void Stop() {
    discovery_.reset();
    emulator_.Stop();
  }

  devemu::Emulator& Emulator() { return emulator_; }

 private:
  devemu::Emulator emulator_;
  std::unique_ptr<devemu::LanDiscovery> discovery_;  // answers for emulator_
  int nextHost_ = 2;
};

// Points a device adapter at an emulated device, with the device's login; a
// P2P camera is reached by its UID. Data comes through the data callback.
template <class Adapter>
void PointAt(Adapter& adapter, const devemu::Device& device) {
  const devemu::DeviceConfig& c = device.Config();
  const bool p2p = c.family == devlink::kFamilyP2p;
  adapter.SetHost(p2p ? c.p2p.uid : device.Host());
  adapter.Port = p2p ? 0 : device.Port();
  adapter.User = c.user;
  adapter.Password = c.password;
  adapter.UseDataCallback = true;
}

}  // namespace testsupport
