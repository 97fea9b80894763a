/*
 * Turns the settings of a camera channel into fixed-layout byte messages and back. A Settings
 * operation sizes its Payloads from one table of request codes, fills fields at fixed offsets, and
 * hands them to a Port, usually through Exchange, which sends the request and waits for the code
 * one higher. AdapterPort passes both steps on to the camera's adapter. An operation counts as
 * answered only if the wait gives a positive byte count, and most writes also need a zero result
 * code in the reply. The command timeout belongs to the port, not to one message, so operations
 * that raise it put 5000 ms back before they return.
 */
#include "core/IpcamMessages.h"

#include <algorithm>

#include "core/NetDVRCore.h"

namespace ipcam {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its sizes must cover the offsets used further down: Payload drops writes that do
// not fit and reads missing bytes as zero, so a size too small here loses fields without any
// error.
const std::vector<MessageSizes>& MessageTable() {
  static const std::vector<MessageSizes> table = {
      {IOTYPE_USER_IPCAM_SETRECORD_REQ, 12, 8},        {IOTYPE_USER_IPCAM_GETRECORD_REQ, 8, 12},
      {IOTYPE_USER_IPCAM_SETSTREAMCTRL_REQ, 8, 8},     {IOTYPE_USER_IPCAM_GETSTREAMCTRL_REQ, 8, 8},
      {IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ, 8, 8},   {IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, 8, 8},
      {IOTYPE_USER_IPCAM_SETPASSWORD_REQ, 64, 8},      {IOTYPE_USER_IPCAM_LISTWIFIAP_REQ, 4, 1012},
      {IOTYPE_USER_IPCAM_SETWIFI_REQ, 76, 8},          {IOTYPE_USER_IPCAM_SET_ENVIRONMENT_REQ, 8, 8},
      {IOTYPE_USER_IPCAM_GET_ENVIRONMENT_REQ, 8, 8},   {IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ, 8, 8},
      {IOTYPE_USER_IPCAM_GET_TIMEZONE_REQ, 8, 268},    {IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ, 268, 8},
      {IOTYPE_USER_IPCAM_GET_ALARM_REQ, 8, 12},        {IOTYPE_USER_IPCAM_SET_ALARM_REQ, 12, 8},
      {IOTYPE_USER_IPCAM_GET_TIME_REQ, 4, 8},          {IOTYPE_USER_IPCAM_SET_TIME_REQ, 8, 8},
      {IOTYPE_USER_IPCAM_GET_NETWORK_REQ, 4, 72},      {IOTYPE_USER_IPCAM_SET_NETWORK_REQ, 72, 8},
      {IOTYPE_USER_IPCAM_SET_ALARM_STORE_REQ, 20, 12}, {IOTYPE_USER_IPCAM_GET_ALARM_STORE_REQ, 8, 20},
      {IOTYPE_USER_IPCAM_SET_FTP_REQ, 376, 12},        {IOTYPE_USER_IPCAM_GET_FTP_REQ, 8, 376},
      {IOTYPE_USER_IPCAM_GET_SMTP_REQ, 4, 268},        {IOTYPE_USER_IPCAM_SET_SMTP_REQ, 268, 8},
      {IOTYPE_USER_IPCAM_TEST_MAIL_REQ, 4, 4},         {IOTYPE_USER_IPCAM_TEST_MAIL_RESULT_REQ, 4, 4},
      {IOTYPE_USER_IPCAM_GET_RELAY_REQ, 4, 8},         {IOTYPE_USER_IPCAM_SET_RELAY_REQ, 8, 8},
      {IOTYPE_USER_IPCAM_SET_COLOR_REQ, 36, 12},       {IOTYPE_USER_IPCAM_GET_COLOR_REQ, 12, 36},
      {IOTYPE_USER_IPCAM_SET_ALARM_LINK_REQ, 12, 8},   {IOTYPE_USER_IPCAM_GET_ALARM_LINK_REQ, 4, 12},
      {IOTYPE_USER_IPCAM_SET_PTZ_PARAM_REQ, 16, 8},    {IOTYPE_USER_IPCAM_GET_PTZ_PARAM_REQ, 4, 16},
  };
  return table;
}

// A linear search over request codes only. A reply code such as 0x313 is not in the table and gets
// sizes of 0.
MessageSizes SizesOf(int code) {
  for (const auto& m : MessageTable())
    if (m.code == code) return m;
  return {code, 0, 0};
}

// For a code outside the table this gives an empty payload, on which each Put does nothing and
// each read gives zero or an empty text.
Payload Payload::For(int code, bool reply) {
  const MessageSizes s = SizesOf(code);
  return Payload(static_cast<std::size_t>(reply ? s.reply : s.request));
}

// Writes the lowest byte first, whatever the byte order of the host. A field that does not fit
// whole is skipped, never written in part.
void Payload::Put32(std::size_t at, std::int64_t value) {
  if (at + 4 > bytes_.size()) return;
  // The cast keeps the low 32 bits, so a negative value goes out in two's complement: -5 becomes
  // FB FF FF FF.
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Keeps only the low byte, so a caller with a wider value must limit it first.
void Payload::Put8(std::size_t at, int value) {
  if (at < bytes_.size()) bytes_[at] = static_cast<std::uint8_t>(value);
}

void Payload::PutText(std::size_t at, std::size_t n, const std::string& text) {
  // A field of 0 bytes must be turned away here, since n - 1 below would wrap round to a huge
  // length.
  if (n == 0 || at + n > bytes_.size()) return;
  std::fill_n(bytes_.begin() + static_cast<long>(at), n, 0);
  std::copy_n(text.begin(), std::min(text.size(), n - 1), bytes_.begin() + static_cast<long>(at));
}

// Unlike PutText this may use the last byte too: a 32-character password fills its 32-byte field
// and has no closing zero. Longer text is cut at n.
void Payload::PutFullText(std::size_t at, std::size_t n, const std::string& text) {
  if (at + n > bytes_.size()) return;
  std::fill_n(bytes_.begin() + static_cast<long>(at), n, 0);
  std::copy_n(text.begin(), std::min(text.size(), n), bytes_.begin() + static_cast<long>(at));
}

// Builds the value unsigned so that shifting a byte into the top bits is well defined, and
// converts to signed only at the end. A field that runs past the end reads as 0.
std::int32_t Payload::I32(std::size_t at) const {
  if (at + 4 > bytes_.size()) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[at + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

std::string Payload::Text(std::size_t at, std::size_t n) const {
  if (at >= bytes_.size()) return {};
  // A field reaching past the payload is shortened to what is there: Text(8, 16) on 12 bytes looks
  // at 4.
  n = std::min(n, bytes_.size() - at);
  const auto begin = bytes_.begin() + static_cast<long>(at);
  // When no zero is found the search stops at the end of the field, so a text that fills it
  // completely is still read whole.
  return std::string(begin, std::find(begin, begin + static_cast<long>(n), 0));
}

// In these lists the position is the meaning: WordOf looks words up by index, so inserting or
// reordering entries changes what is shown for a camera's value.
const std::vector<std::string> kQualityWords = {"Highest", "High", "Middle", "Low", "Lowest"};
// A sensitivity of 60 gives 60 div 25 = 2, "Middle"; only 100 reaches index 4, "Max".
const std::vector<std::string> kMotionLevels = {"Close", "Low", "Middle", "High", "Max"};
const std::vector<std::string> kWifiModes = {"", "Route", "P2P"};
const std::vector<std::string> kWifiSecurity = {"INVALID",      "NONE",         "WEP",          "WPA_TKIP",
                                                "WPA_AES",      "WPA2_TKIP",    "WPA2_AES",     "WPA_PSK_TKIP",
                                                "WPA_PSK_AES",  "WPA2_PSK_TKIP", "WPA2_PSK_AES"};
const std::vector<std::string> kWifiStatus = {"invalid ssid", "connected", "unmatched password", "weak signal"};
const std::vector<std::string> kPowerModes = {"50HZ", "60HZ"};
const std::vector<std::string> kMailSecurity = {"No", "TLS", "STARTLS", "SSL"};
const std::vector<std::string> kPtzSpeeds = {"Speed fast", "Speed middle", "Speed slow"};
const std::vector<std::string> kReturnHome = {"Open", "Close"};

std::string WordOf(const std::vector<std::string>& words, long long index) {
  // The size is converted to a signed type so that a negative index compares as negative. A
  // quality of 0, looked up as index -1, thus gives an empty string.
  return index >= 0 && index < static_cast<long long>(words.size()) ? words[static_cast<std::size_t>(index)]
                                                                      : std::string();
}

// ---- adapter port ------------------------------------------------------------

int AdapterPort::Send(int channel, int code, Payload& request) {
  // Without an adapter nothing is sent and 0 is returned. The operations do not look at this
  // result; they fail at the wait that follows, which then gives -1.
  return adapter_ ? adapter_->SetConfig(channel, code, static_cast<int>(request.size()), request.data()) : 0;
}

int AdapterPort::Wait(int channel, int code, Payload& reply) {
  // Clearing first means that bytes a short reply does not cover read as zero, not as data of an
  // earlier exchange.
  reply.Clear();
  return adapter_ ? adapter_->GetConfig(channel, code, static_cast<int>(reply.size()), reply.data()) : -1;
}

void AdapterPort::SetTimeout(int ms) {
  if (adapter_) adapter_->SetCommandTimeout(ms);
}

// ---- settings ----------------------------------------------------------------

int Settings::Exchange(int code, Payload& request, Payload& reply, bool wait) {
  // The result of the send is not kept: a request that did not get out shows up as a reply that
  // does not come.
  port_.Send(channel_, code, request);
  // Sending without waiting gives -1, the same as a missing reply, so callers that test for > 0
  // treat it as not confirmed.
  if (!wait) return -1;
  reply.Clear();
  // The reply code is derived from the request code: 0x312 is answered by 0x313.
  return port_.Wait(channel_, code + 1, reply);
}

// For replies whose first 32 bits hold the result, 0 meaning success. The byte count must be
// tested as well, because a cleared buffer with no reply in it would also read as 0. Messages that
// carry their result elsewhere cannot use this and check their reply themselves.
bool Settings::ResultOk(int code, Payload& request, bool wait) {
  Payload reply = Payload::For(code, true);
  return Exchange(code, request, reply, wait) > 0 && reply.I32(0) == 0;
}

// The reply repeats the request's layout, with the type in the second 32-bit field. On failure
// type is left alone.
bool Settings::ReadRecordMode(int& type) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GETRECORD_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_GETRECORD_REQ, true);
  req.Put32(0, channel_);
  if (Exchange(IOTYPE_USER_IPCAM_GETRECORD_REQ, req, reply) <= 0) return false;
  type = reply.I32(4);
  return true;
}

bool Settings::WriteRecordMode(int type) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SETRECORD_REQ, false);
  req.Put32(0, channel_);
  req.Put32(4, type);
  return ResultOk(IOTYPE_USER_IPCAM_SETRECORD_REQ, req);
}

bool Settings::ReadQuality(int& quality) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GETSTREAMCTRL_REQ, false),
          reply = Payload::For(IOTYPE_USER_IPCAM_GETSTREAMCTRL_REQ, true);
  req.Put32(0, channel_);
  if (Exchange(IOTYPE_USER_IPCAM_GETSTREAMCTRL_REQ, req, reply) <= 0) return false;
  // The quality is a single byte at offset 4, not a 32-bit field; WriteQuality puts it in the same
  // place.
  if (reply.U8(4) > 0) quality = reply.U8(4);
  return true;
}

bool Settings::WriteQuality(int quality) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SETSTREAMCTRL_REQ, false);
  req.Put32(0, channel_);
  req.Put8(4, quality);
  return ResultOk(IOTYPE_USER_IPCAM_SETSTREAMCTRL_REQ, req);
}

bool Settings::ReadMotion(int& sensitivity) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, false),
          reply = Payload::For(IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, true);
  req.Put32(0, channel_);
  if (Exchange(IOTYPE_USER_IPCAM_GETMOTIONDETECT_REQ, req, reply) <= 0) return false;
  // Checked before the value is stored, so a reply for another channel leaves sensitivity
  // unchanged.
  if (reply.I32(0) != channel_) return false;
  sensitivity = reply.I32(4);
  return true;
}

bool Settings::WriteMotion(int sensitivity) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ, false);
  req.Put32(0, channel_);
  req.Put32(4, sensitivity);
  return ResultOk(IOTYPE_USER_IPCAM_SETMOTIONDETECT_REQ, req);
}

bool Settings::SetPassword(const std::string& oldPassword, const std::string& newPassword) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SETPASSWORD_REQ, false);
  // Each password has 32 bytes, together the 64 of the request, and may use all of them.
  req.PutFullText(0, 32, oldPassword);
  req.PutFullText(32, 32, newPassword);
  // The longer timeout is set before ResultOk because that both sends and waits. The outcome is
  // kept in ok so that 5000 ms is restored on failure too.
  port_.SetTimeout(8000);
  const bool ok = ResultOk(IOTYPE_USER_IPCAM_SETPASSWORD_REQ, req);
  port_.SetTimeout(5000);
  return ok;
}

bool Settings::ListWifi(std::vector<WifiAp>& networks) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_LISTWIFIAP_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_LISTWIFIAP_REQ, true);
  // Exchange is not used here because the timeout changes between the send and the wait: the
  // request goes out under the timeout in force before.
  port_.Send(channel_, IOTYPE_USER_IPCAM_LISTWIFIAP_REQ, req);
  port_.SetTimeout(15000);
  const int n = port_.Wait(channel_, IOTYPE_USER_IPCAM_LISTWIFIAP_REQ + 1, reply);
  port_.SetTimeout(5000);
  // Returns before the list is cleared, so the caller keeps its previous networks when no reply
  // comes.
  if (n <= 0) return false;
  // At most the 28 records the reply can hold, whatever the count says.
  const int count = std::clamp(reply.I32(0), 0, 28);
  networks.clear();
  for (int i = 0; i < count; ++i) {
    // Records of 36 bytes follow a 4-byte count: 32 for the SSID, then one byte each for mode,
    // security, signal and status. Record 2 starts at 4 + 72 = 76, and 28 records end at 1012, the
    // size of the reply buffer.
    const std::size_t at = 4 + 36 * static_cast<std::size_t>(i);
    networks.push_back({reply.Text(at, 32), reply.U8(at + 32), reply.U8(at + 33), reply.U8(at + 34), reply.U8(at + 35)});
  }
  return true;
}

// Only the SSID, mode and security of the network are sent; Signal and Status are ignored, and the
// request's bytes from 66 on stay zero.
bool Settings::JoinWifi(const WifiAp& network, const std::string& password) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SETWIFI_REQ, false);
  req.PutFullText(0, 32, network.Ssid);
  req.PutFullText(32, 32, password);
  req.Put8(64, network.Mode);
  req.Put8(65, network.Security);
  return ResultOk(IOTYPE_USER_IPCAM_SETWIFI_REQ, req);
}

bool Settings::ReadPower(int& mode) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GET_ENVIRONMENT_REQ, false),
          reply = Payload::For(IOTYPE_USER_IPCAM_GET_ENVIRONMENT_REQ, true);
  req.Put32(0, channel_);
  if (Exchange(IOTYPE_USER_IPCAM_GET_ENVIRONMENT_REQ, req, reply) <= 0) return false;
  mode = reply.U8(4);
  return true;
}

bool Settings::WritePower(int mode) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_ENVIRONMENT_REQ, false),
          reply = Payload::For(IOTYPE_USER_IPCAM_SET_ENVIRONMENT_REQ, true);
  req.Put32(0, channel_);
  req.Put8(4, mode);
  // The result is the byte at offset 4, so ResultOk, which looks at offset 0, would test the wrong
  // field.
  return Exchange(IOTYPE_USER_IPCAM_SET_ENVIRONMENT_REQ, req, reply) > 0 && reply.U8(4) == 0;
}

bool Settings::FormatStorage() {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ, false),
          reply = Payload::For(IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ, true);
  // Covers both the send and the wait, as in SetPassword. The result again sits in byte 4, and the
  // request is sent all zero.
  port_.SetTimeout(20000);
  const bool ok = Exchange(IOTYPE_USER_IPCAM_FORMATEXTSTORAGE_REQ, req, reply) > 0 && reply.U8(4) == 0;
  port_.SetTimeout(5000);
  return ok;
}

// The two exchanges are independent: the clock is asked for even if the zone did not come, and
// each part is stored as it arrives. After a false return the page may therefore be half updated.
bool Settings::ReadTimePage(TimePage& page) {
  Payload zoneReq = Payload::For(IOTYPE_USER_IPCAM_GET_TIMEZONE_REQ, false),
          zone = Payload::For(IOTYPE_USER_IPCAM_GET_TIMEZONE_REQ, true);
  const bool zoneOk = Exchange(IOTYPE_USER_IPCAM_GET_TIMEZONE_REQ, zoneReq, zone) > 0;
  if (zoneOk) {
    page.HourOffset = zone.I32(8);
    page.Zone = zone.Text(12, 256);
  }
  Payload timeReq = Payload::For(IOTYPE_USER_IPCAM_GET_TIME_REQ, false), time = Payload::For(IOTYPE_USER_IPCAM_GET_TIME_REQ, true);
  const bool timeOk = Exchange(IOTYPE_USER_IPCAM_GET_TIME_REQ, timeReq, time) > 0;
  if (timeOk) page.CameraSeconds = time.I32(0);
  return zoneOk && timeOk;
}

bool Settings::WriteZone(int hourOffset, const std::string& zone) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ, false);
  // Cut to 255 characters so that the length sent below matches the text PutText really stores
  // with its closing zero.
  const std::string text = zone.substr(0, 255);
  // The length counts the 12 bytes of the three leading fields plus the text without its zero:
  // "Europe/Paris" gives 12 + 12 = 24. The message itself still goes out at its full 268 bytes.
  req.Put32(0, static_cast<std::int64_t>(text.size()) + 12);
  req.Put32(4, 1);
  req.Put32(8, hourOffset);
  req.PutText(12, 256, text);
  return ResultOk(IOTYPE_USER_IPCAM_SET_TIMEZONE_REQ, req);
}

bool Settings::SetClock(std::int32_t utcSeconds) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_TIME_REQ, false);
  // The seconds go at offset 4 here, while the reply ReadTimePage parses has them at offset 0.
  req.Put32(4, utcSeconds);
  return ResultOk(IOTYPE_USER_IPCAM_SET_TIME_REQ, req);
}

bool Settings::ReadAlarmPage(AlarmPage& page) {
  bool all = true;
  // Runs one exchange and applies its reply only if one came. A failure is just noted in all, so
  // the remaining messages are still asked for. The order of the calls below matters, since two of
  // them set Relay.
  auto read = [&](int code, auto apply) {
    Payload req = Payload::For(code, false), reply = Payload::For(code, true);
    if (Exchange(code, req, reply) > 0) apply(reply);
    else all = false;
  };
  read(IOTYPE_USER_IPCAM_GET_ALARM_REQ, [&](const Payload& r) {
    page.Motion = r.U8(4) != 0;
    page.Sensitivity = r.U8(5);
    page.Preset = r.U8(6);
    page.Mail = r.U8(7) != 0;
  });
  read(IOTYPE_USER_IPCAM_GET_RELAY_REQ, [&](const Payload& r) { page.Relay = r.I32(0) == 1; });
  read(IOTYPE_USER_IPCAM_GET_ALARM_STORE_REQ, [&](const Payload& r) {
    page.StoreFtp = r.I32(8) == 1;
    page.StoreSd = r.I32(16) == 1;
  });
  // The relay output is told twice; the second alarm input's reply comes
  // last and so wins.
  read(IOTYPE_USER_IPCAM_GET_ALARM_LINK_REQ, [&](const Payload& r) {
    page.OtherInput = r.I32(4) == 1;
    page.Relay = page.LinkRelay = r.I32(8) == 1;
  });
  return all;
}

bool Settings::WriteAlarmPage(const AlarmPage& page) {
  // Every request goes out; replies are awaited only while all went well.
  bool ok = true;
  Payload alarm = Payload::For(IOTYPE_USER_IPCAM_SET_ALARM_REQ, false);
  alarm.Put8(4, page.Motion ? 1 : 0);
  // Limited before Put8, which would otherwise keep just the low byte and send 300 as 44.
  alarm.Put8(5, std::clamp(page.Sensitivity, 0, 100));
  alarm.Put8(6, page.Preset);
  alarm.Put8(7, page.Mail ? 1 : 0);
  alarm.Put32(8, page.FtpVideo ? 1 : 0);
  // The call must stand to the left of && ok: the other way round, an earlier failure would skip
  // the call and the request would not be sent. The old ok is passed as the wait flag, so once it
  // is false the later messages go out without waiting.
  ok = ResultOk(IOTYPE_USER_IPCAM_SET_ALARM_REQ, alarm, ok) && ok;
  Payload relay = Payload::For(IOTYPE_USER_IPCAM_SET_RELAY_REQ, false);
  relay.Put32(0, page.Relay ? 1 : 0);
  ok = ResultOk(IOTYPE_USER_IPCAM_SET_RELAY_REQ, relay, ok) && ok;
  Payload store = Payload::For(IOTYPE_USER_IPCAM_SET_ALARM_STORE_REQ, false),
          storeReply = Payload::For(IOTYPE_USER_IPCAM_SET_ALARM_STORE_REQ, true);
  store.Put32(8, page.StoreFtp ? 1 : 0);
  store.Put32(16, page.StoreSd ? 1 : 0);
  // Any reply counts as success here; its contents are not examined. If an earlier step failed,
  // Exchange gives -1 and ok stays false.
  ok = Exchange(IOTYPE_USER_IPCAM_SET_ALARM_STORE_REQ, store, storeReply, ok) > 0 && ok;
  Payload link = Payload::For(IOTYPE_USER_IPCAM_SET_ALARM_LINK_REQ, false);
  link.Put32(4, page.OtherInput ? 1 : 0);
  // Relay and LinkRelay travel in separate messages, so a page in which they differ sends both
  // values as they are.
  link.Put32(8, page.LinkRelay ? 1 : 0);
  ok = ResultOk(IOTYPE_USER_IPCAM_SET_ALARM_LINK_REQ, link, ok) && ok;
  return ok;
}

namespace {
// Four 16-byte fields from offset 8 to 72, the end of the request. A dotted IPv4 address has at
// most 15 characters, so it fits with its zero. The first 8 bytes stay zero.
void PutNetwork(Payload& p, const Network& net) {
  p.PutText(8, 16, net.Ip);
  p.PutText(24, 16, net.Gateway);
  p.PutText(40, 16, net.Dns);
  p.PutText(56, 16, net.Mask);
}
}  // namespace

bool Settings::ReadNetwork(Network& net) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GET_NETWORK_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_GET_NETWORK_REQ, true);
  port_.Send(channel_, IOTYPE_USER_IPCAM_GET_NETWORK_REQ, req);
  port_.SetTimeout(10000);
  const int n = port_.Wait(channel_, IOTYPE_USER_IPCAM_GET_NETWORK_REQ + 1, reply);
  port_.SetTimeout(5000);
  if (n <= 0) return false;
  // Filled by position, so this order must match the order of the members in Network.
  net = {reply.Text(8, 16), reply.Text(24, 16), reply.Text(40, 16), reply.Text(56, 16)};
  return true;
}

bool Settings::WriteNetwork(const Network& net) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_NETWORK_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_SET_NETWORK_REQ, true);
  PutNetwork(req, net);
  // Send and wait are separate for the same reason as in ListWifi: the 10000 ms are set after the
  // request, just for the wait.
  port_.Send(channel_, IOTYPE_USER_IPCAM_SET_NETWORK_REQ, req);
  port_.SetTimeout(10000);
  const int n = port_.Wait(channel_, IOTYPE_USER_IPCAM_SET_NETWORK_REQ + 1, reply);
  port_.SetTimeout(5000);
  return n > 0 && reply.I32(0) == 0;
}

bool Settings::ReadMail(Mail& mail) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GET_SMTP_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_GET_SMTP_REQ, true);
  if (Exchange(IOTYPE_USER_IPCAM_GET_SMTP_REQ, req, reply) <= 0) return false;
  // The offsets are shared with WriteMail and must change together: three texts of 64 bytes from
  // 4, two numbers at 196 and 200, two texts of 32 bytes ending at 268.
  mail.Sender = reply.Text(4, 64);
  mail.Receiver = reply.Text(68, 64);
  mail.Server = reply.Text(132, 64);
  mail.Port = reply.I32(196);
  mail.Security = reply.I32(200);
  mail.User = reply.Text(204, 32);
  mail.Password = reply.Text(236, 32);
  return true;
}

bool Settings::WriteMail(const Mail& mail) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_SMTP_REQ, false);
  // PutText keeps room for a zero, so addresses and server are cut at 63 characters, user and
  // password at 31.
  req.PutText(4, 64, mail.Sender);
  req.PutText(68, 64, mail.Receiver);
  req.PutText(132, 64, mail.Server);
  req.Put32(196, mail.Port);
  req.Put32(200, mail.Security);
  req.PutText(204, 32, mail.User);
  req.PutText(236, 32, mail.Password);
  return ResultOk(IOTYPE_USER_IPCAM_SET_SMTP_REQ, req);
}

// Two messages in a fixed order: the first asks for the test, the second for its result. Only the
// second decides the answer, so a missing reply to the first does not end the test, though its
// wait is still sat through.
bool Settings::TestMail() {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_TEST_MAIL_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_TEST_MAIL_REQ, true);
  Exchange(IOTYPE_USER_IPCAM_TEST_MAIL_REQ, req, reply);  // not examined
  Payload resultReq = Payload::For(IOTYPE_USER_IPCAM_TEST_MAIL_RESULT_REQ, false);
  return ResultOk(IOTYPE_USER_IPCAM_TEST_MAIL_RESULT_REQ, resultReq);
}

bool Settings::ReadFtp(Ftp& ftp) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GET_FTP_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_GET_FTP_REQ, true);
  req.Put32(0, channel_);
  // The channel is compared before anything is stored, so a reply for another channel leaves the
  // whole record as it was.
  if (Exchange(IOTYPE_USER_IPCAM_GET_FTP_REQ, req, reply) <= 0 || reply.I32(0) != channel_) return false;
  ftp.Server = reply.Text(4, 68);
  ftp.Port = reply.I32(72);
  ftp.User = reply.Text(76, 20);
  ftp.Password = reply.Text(96, 20);
  ftp.Path = reply.Text(116, 256);
  ftp.Passive = reply.I32(372) == 1;
  return true;
}

bool Settings::WriteFtp(const Ftp& ftp) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_FTP_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_SET_FTP_REQ, true);
  req.Put32(0, channel_);
  req.PutText(4, 68, ftp.Server);
  req.Put32(72, ftp.Port);
  req.PutText(76, 20, ftp.User);
  req.PutText(96, 20, ftp.Password);
  req.PutText(116, 256, ftp.Path);
  req.Put32(372, ftp.Passive ? 1 : 0);
  // This reply repeats the channel at offset 0 and has its result at offset 4. ResultOk would take
  // the channel for the result and report failure for each channel other than 0.
  return Exchange(IOTYPE_USER_IPCAM_SET_FTP_REQ, req, reply) > 0 && reply.I32(0) == channel_ && reply.I32(4) == 0;
}

bool Settings::ReadColour(Colour& colour) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GET_COLOR_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_GET_COLOR_REQ, true);
  if (Exchange(IOTYPE_USER_IPCAM_GET_COLOR_REQ, req, reply) <= 0) return false;
  // Filled by position: saturation comes before contrast, both in the message and in Colour.
  colour = {reply.I32(4), reply.I32(8), reply.I32(12)};
  return true;
}

bool Settings::WriteColour(const Colour& colour, bool restoreDefaults) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_COLOR_REQ, false);
  req.Put32(4, colour.Brightness);
  req.Put32(8, colour.Saturation);
  req.Put32(12, colour.Contrast);
  // The three values are sent even when the defaults are asked for; the flag travels beside them.
  req.Put32(16, restoreDefaults ? 1 : 0);
  return ResultOk(IOTYPE_USER_IPCAM_SET_COLOR_REQ, req);
}

bool Settings::ReadPtz(PtzParam& ptz) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_GET_PTZ_PARAM_REQ, false), reply = Payload::For(IOTYPE_USER_IPCAM_GET_PTZ_PARAM_REQ, true);
  if (Exchange(IOTYPE_USER_IPCAM_GET_PTZ_PARAM_REQ, req, reply) <= 0) return false;
  // Filled by position as well, so Cruise, Speed and ReturnHome must keep their order in PtzParam.
  // The first 4 bytes of the reply are not looked at.
  ptz = {reply.I32(4), reply.I32(8), reply.I32(12)};
  return true;
}

bool Settings::WritePtz(const PtzParam& ptz) {
  Payload req = Payload::For(IOTYPE_USER_IPCAM_SET_PTZ_PARAM_REQ, false);
  req.Put32(4, ptz.Cruise);
  req.Put32(8, ptz.Speed);
  req.Put32(12, ptz.ReturnHome);
  return ResultOk(IOTYPE_USER_IPCAM_SET_PTZ_PARAM_REQ, req);
}

}  // namespace ipcam
