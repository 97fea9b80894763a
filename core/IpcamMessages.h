#pragma once
// The settings messages of P2P cameras: every request goes out as an
// IO-control message through the camera's adapter (SetConfig) and its reply,
// the request code plus one, is awaited (GetConfig) for the same channel.
// Payloads are little-endian with fixed layouts; this unit builds and reads
// them, knows which reply counts as success, and runs the sequences of
// several messages the camera forms use.
#include <cstdint>
#include <string>
#include <vector>

class TNetDVRBase;

namespace ipcam {

enum Code : int {
  IOTYPE_USER_IPCAM_SETRECORD_REQ = 0x310,
  IOTYPE_USER_IPCAM_GETRECORD_REQ = 0x312,
  IOTYPE_USER_IPCAM_SETSTREAMCTRL_REQ = 0x320,
  IOTYPE_USER_IPCAM_GETSTREAMCTRL_REQ = 0x322,
  IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ = 0x324,
  IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ = 0x326,
  IOTYPE_USER_IPCAM_SETPASSWORD_REQ = 0x332,
  IOTYPE_USER_IPCAM_LISTWIFIAP_REQ = 0x340,
  IOTYPE_USER_IPCAM_SETWIFI_REQ = 0x342,
  IOTYPE_USER_IPCAM_SET_ENVIRONMENT_REQ = 0x360,
  IOTYPE_USER_IPCAM_GET_ENVIRONMENT_REQ = 0x362,
  IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ = 0x380,
  IOTYPE_USER_IPCAM_GET_TIMEZONE_REQ = 0x3A0,
  IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ = 0x3B0,
  IOTYPE_USER_IPCAM_GET_ALARM_REQ = 0x420,
  IOTYPE_USER_IPCAM_SET_ALARM_REQ = 0x422,
  IOTYPE_USER_IPCAM_GET_TIME_REQ = 0x459,
  IOTYPE_USER_IPCAM_SET_TIME_REQ = 0x45B,
  IOTYPE_USER_IPCAM_GET_NETWORK_REQ = 0x530,
  IOTYPE_USER_IPCAM_SET_NETWORK_REQ = 0x532,
  IOTYPE_USER_IPCAM_SET_ALARM_STORE_REQ = 0x53A,
  IOTYPE_USER_IPCAM_GET_ALARM_STORE_REQ = 0x53C,
  IOTYPE_USER_IPCAM_SET_FTP_REQ = 0x55A,
  IOTYPE_USER_IPCAM_GET_FTP_REQ = 0x55C,
  IOTYPE_USER_IPCAM_GET_SMTP_REQ = 0x4005,
  IOTYPE_USER_IPCAM_SET_SMTP_REQ = 0x4007,
  IOTYPE_USER_IPCAM_TEST_MAIL_REQ = 0x4009,
  IOTYPE_USER_IPCAM_TEST_MAIL_RESULT_REQ = 0x400B,
  IOTYPE_USER_IPCAM_GET_RELAY_REQ = 0x4012,
  IOTYPE_USER_IPCAM_SET_RELAY_REQ = 0x4014,
  IOTYPE_USER_IPCAM_SET_COLOR_REQ = 0x8000,
  IOTYPE_USER_IPCAM_GET_COLOR_REQ = 0x8002,
  IOTYPE_USER_IPCAM_SET_ALARM_LINK_REQ = 0x8008,
  IOTYPE_USER_IPCAM_GET_ALARM_LINK_REQ = 0x800A,
  IOTYPE_USER_IPCAM_SET_PTZ_PARAM_REQ = 0x8010,
  IOTYPE_USER_IPCAM_GET_PTZ_PARAM_REQ = 0x8012,
};

// The bytes a request sends and the buffer its reply is offered.
struct MessageSizes {
  int code;
  int request;
  int reply;
};
const std::vector<MessageSizes>& MessageTable();
// The sizes of a request code (request 0 when the code is not one of these).
MessageSizes SizesOf(int code);

// A zero-filled payload of a fixed size with little-endian fields.
class Payload {
 public:
  explicit Payload(std::size_t size = 0) : bytes_(size, 0) {}
  static Payload For(int code, bool reply);  // sized by the table
  std::size_t size() const { return bytes_.size(); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void Clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

  void Put32(std::size_t at, std::int64_t value);
  void Put8(std::size_t at, int value);
  // A text and its zero: at most n-1 characters, the rest of the field zero.
  void PutText(std::size_t at, std::size_t n, const std::string& text);
  // A text filling up to n bytes without a zero (SSID and passwords).
  void PutFullText(std::size_t at, std::size_t n, const std::string& text);
  std::int32_t I32(std::size_t at) const;
  std::uint32_t U32(std::size_t at) const { return static_cast<std::uint32_t>(I32(at)); }
  std::uint8_t U8(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  // The text of a field: up to its first zero, never beyond its n bytes.
  std::string Text(std::size_t at, std::size_t n) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Words the forms show for the values of the settings. A value from the
// camera names a word only inside its list; any other value has none ("").
extern const std::vector<std::string> kQualityWords;   // index = quality - 1
extern const std::vector<std::string> kMotionLevels;   // index = sensitivity div 25
extern const std::vector<std::string> kWifiModes;      // 1 "Route", 2 "P2P"
extern const std::vector<std::string> kWifiSecurity;
extern const std::vector<std::string> kWifiStatus;
extern const std::vector<std::string> kPowerModes;
extern const std::vector<std::string> kMailSecurity;
extern const std::vector<std::string> kPtzSpeeds;
extern const std::vector<std::string> kReturnHome;
std::string WordOf(const std::vector<std::string>& words, long long index);

// Records the forms fill and read.
struct WifiAp {
  std::string Ssid;
  int Mode = 0, Security = 0, Signal = 0, Status = 0;
};
struct AlarmPage {
  bool Motion = false;
  int Sensitivity = 0;  // 0..100
  int Preset = 0;       // 0 none, 1..4
  bool Mail = false;
  bool FtpVideo = false;  // sent with the alarm record, not read back
  bool Relay = false;
  bool StoreFtp = false, StoreSd = false;
  bool OtherInput = false, LinkRelay = false;
};
struct Network {
  std::string Ip, Gateway, Dns, Mask;
};
struct Mail {
  std::string Sender, Receiver, Server, User, Password;
  int Port = 25;
  int Security = 0;
};
struct Ftp {
  std::string Server, User, Password, Path;
  int Port = 21;
  bool Passive = false;
};
struct Colour {
  int Brightness = 50, Saturation = 50, Contrast = 50;
};
struct PtzParam {
  int Cruise = 1, Speed = 0, ReturnHome = 0;
};
struct TimePage {
  int HourOffset = 0;
  std::string Zone;
  std::int32_t CameraSeconds = 0;
};

// What an exchange needs of a camera's adapter; tests put a scripted camera
// in its place.
class Port {
 public:
  virtual ~Port() = default;
  virtual int Send(int channel, int code, Payload& request) = 0;
  // Bytes copied into reply (zero-filled first), -1 when none came in time.
  virtual int Wait(int channel, int code, Payload& reply) = 0;
  virtual void SetTimeout(int ms) = 0;
};

// The port of a logged-in adapter (SetConfig, GetConfig, SetCommandTimeout).
class AdapterPort : public Port {
 public:
  explicit AdapterPort(TNetDVRBase* adapter) : adapter_(adapter) {}
  int Send(int channel, int code, Payload& request) override;
  int Wait(int channel, int code, Payload& reply) override;
  void SetTimeout(int ms) override;

 private:
  TNetDVRBase* adapter_;
};

// The settings of one camera channel, read and written message by message.
// Every operation answers success; a read fills its record only on success.
class Settings {
 public:
  Settings(Port& port, int channel) : port_(port), channel_(channel) {}

  bool ReadRecordMode(int& type);
  bool WriteRecordMode(int type);
  // quality 1..5; a reply of 0 succeeds and leaves `quality` as it was.
  bool ReadQuality(int& quality);
  bool WriteQuality(int quality);
  // sensitivity 0..100; the reply must name this channel.
  bool ReadMotion(int& sensitivity);
  bool WriteMotion(int sensitivity);
  // Old and new password; the timeout is set to 8000 ms before, 5000 ms after.
  bool SetPassword(const std::string& oldPassword, const std::string& newPassword);
  // Up to 28 networks; 15000 ms after the request, 5000 ms after the reply.
  bool ListWifi(std::vector<WifiAp>& networks);
  bool JoinWifi(const WifiAp& network, const std::string& password);
  bool ReadPower(int& mode);
  bool WritePower(int mode);
  // 20000 ms before sending, 5000 ms after.
  bool FormatStorage();
  bool ReadTimePage(TimePage& page);  // zone and clock; true when both came
  bool WriteZone(int hourOffset, const std::string& zone);
  bool SetClock(std::int32_t utcSeconds);
  // Four messages; each reply that came fills its fields (the others keep
  // theirs); true when all four came.
  bool ReadAlarmPage(AlarmPage& page);
  bool WriteAlarmPage(const AlarmPage& page);
  // Network reads and writes set 10000 ms again after their request and
  // 5000 ms after their reply.
  bool ReadNetwork(Network& net);
  bool WriteNetwork(const Network& net);
  bool ReadMail(Mail& mail);
  bool WriteMail(const Mail& mail);
  bool TestMail();
  // The reply must name this channel, else the read fails.
  bool ReadFtp(Ftp& ftp);
  bool WriteFtp(const Ftp& ftp);
  bool ReadColour(Colour& colour);
  bool WriteColour(const Colour& colour, bool restoreDefaults);
  bool ReadPtz(PtzParam& ptz);
  bool WritePtz(const PtzParam& ptz);

  int Channel() const { return channel_; }

 private:
  // Sends the request and waits for its reply; answers the bytes copied.
  int Exchange(int code, Payload& request, Payload& reply, bool wait = true);
  bool ResultOk(int code, Payload& request, bool wait = true);
  Port& port_;
  int channel_;
};

}  // namespace ipcam
