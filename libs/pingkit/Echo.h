#pragma once
// One ICMP echo, over an ICMP layer that is chosen once per process. Tests
// put their own layer in place of the system's.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pingkit {

// The "unexpected network error" an altered or short reply leaves behind.
constexpr std::uint32_t kErrorUnexpectedNetwork = 59;

struct EchoReply {
  std::uint32_t source = 0;  // address, network byte order
  std::uint32_t status = 0;  // 0 = the echo came back
  std::uint32_t roundTripMs = 0;
  std::vector<std::uint8_t> data;
};

// What an echo needs of the system: name look-up and an ICMP handle.
class IcmpApi {
 public:
  virtual ~IcmpApi() = default;
  // IPv4 address (network byte order) of a host name; false when unknown.
  virtual bool Resolve(const std::string& host, std::uint32_t* address);
  // A handle for echoes, or -1.
  virtual int Open() = 0;
  // Sends one echo with data to address and collects the replies that came
  // back within timeoutMs (none on time-out).
  virtual std::vector<EchoReply> SendEcho(int handle, std::uint32_t address,
                                          const std::vector<std::uint8_t>& data, std::uint8_t ttl,
                                          std::uint32_t timeoutMs) = 0;
  virtual void Close(int handle) = 0;
};

// Makes the ICMP layer; nullptr when the process can have none.
using IcmpLoader = std::function<std::unique_ptr<IcmpApi>()>;

// The system's layer: a raw ICMP socket when the process may open one, else
// the unprivileged ICMP datagram socket; nullptr when neither opens.
std::unique_ptr<IcmpApi> LoadSystemIcmp();

// Replaces the loader and forgets the layer loaded so far (tests).
void SetIcmpLoader(IcmpLoader loader);

// One echo of `size` modulo 256 bytes of 'E'. True when exactly one reply
// came back with status 0 and the data unchanged.
bool Echo(const char* host, std::uint8_t ttl, std::uint32_t timeoutMs, int size);

// The last error of the calling thread's last echo.
std::uint32_t LastError();

// The outcome of the port test, as NetSDK_TestPort answers it.
int TestPort(const char* ip, int port, int timeoutMs);

}  // namespace pingkit
