#pragma once
// What a P2P camera of the emulator keeps of its settings messages: every
// setting the program reads and writes, answered with its reply layout and
// kept per camera (motion and FTP per channel), a code that can be told to
// answer a failure, and a password change that the next login must use.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devemu {

struct P2PWifiNetwork {
  std::string ssid;
  std::uint8_t mode = 1, security = 10, signal = 80, status = 0;
};

struct P2PSettings {
  int recordType = 0;
  std::map<int, int> motion;  // by channel, 50 until set
  int power = 0;
  int zoneOffset = 8;
  std::string zone = "GMT+8";
  std::int64_t clockShift = 0;  // camera time = now + shift
  std::uint8_t alarmOn = 0, alarmSensitivity = 50, alarmPreset = 0, alarmMail = 0;
  std::uint32_t alarmFtp = 0;
  std::int32_t relay = 0, storeFtp = 0, storeSd = 0, otherInput = 0, linkRelay = 0;
  std::string ip = "127.0.0.1", gateway = "127.0.0.254", dns = "127.0.0.53", mask = "255.0.0.0";
  std::string mailSender, mailReceiver, mailServer, mailUser, mailPassword;
  std::int32_t mailPort = 25, mailSecurity = 0;
  struct Ftp {
    std::string server, user, password, path = "/";
    std::int32_t port = 21, passive = 0;
  };
  std::map<int, Ftp> ftp;  // by channel
  std::int32_t brightness = 50, saturation = 50, contrast = 50;
  std::vector<P2PWifiNetwork> networks = {{"Office-2G", 1, 10, 90, 1}, {"Lab", 1, 6, 60, 0}, {"Guest", 2, 1, 35, 0}};
  std::string wifiPassword;
  int formats = 0;
  // Codes answered with a failure instead of their reply, and codes not
  // answered at all.
  std::set<std::uint32_t> failing;
  std::set<std::uint32_t> silent;

  // The reply to a settings request, or nothing when type is no settings
  // request this store answers. A password request that names the right old
  // password changes `password`.
  std::optional<std::vector<std::uint8_t>> Answer(std::uint32_t type, const std::vector<std::uint8_t>& data,
                                                  std::string& password);
};

}  // namespace devemu
