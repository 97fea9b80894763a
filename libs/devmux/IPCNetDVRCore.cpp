/*
 * Runs camera and recorder adapters that differ only in a row of traits, by calling entries of a
 * vendor library that are looked up by name at each use. Login stores the handle that later calls
 * pass on and appends the device's channels. OpenChannel then starts streams, whose blocks return
 * on library callbacks through StreamReceived, while talk audio returns through TalkReceived.
 * Logout undoes this in a fixed order: alarm, streams, routes, sub-stream login, main login. The
 * login handles, the sub-stream count and the route map are the state these steps share.
 */
#include "libs/devmux/IPCNetDVRCore.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libs/devmux/HikNetDVRCore.h"
#include "libs/devmux/lib/VendorSdk.h"
#include "platform/VendorNet.h"

namespace devmux {

namespace {

constexpr LONG kColourCommand = 4097;
// Four 32-bit words, 4 x 4 bytes. This is also the length told to the library, so it must match
// the record arrays in SetVideoColor and GetVideoColor.
constexpr int kColourSize = 16;
constexpr LONG kIpncColourCommand = 1008;
// The code here sets only the leading size word and bytes 5 to 8 of this block; the other bytes go
// back as they were read.
constexpr int kIpncColourSize = 28;

// A row starts from the defaults in TIPCKindTraits, and only its departures from them are written
// here, so changing a default changes the rows that don't mention it.
std::vector<TIPCKindTraits> BuildMembers() {
  std::vector<TIPCKindTraits> rows;
  // The reference returned points into the vector and dies when the next push_back reallocates, so
  // a row must be finished before the next one is added.
  auto row = [&](const char* name, std::uint8_t id) -> TIPCKindTraits& {
    TIPCKindTraits t;
    t.ClassName = name;
    t.VendorId = id;
    rows.push_back(t);
    return rows.back();
  };
  row("TDLKNetIPC", 20);
  {
    TIPCKindTraits& t = row("TIPNCNet", 19);
    t.Ptz = TPtzRule::D;
    t.Talk = TTalkMode::Raw;
    t.ActiveEventWhenUnchanged = false;
    t.DestroySilently = false;
    t.StateForReboot = true;
    t.Colour1008 = true;
    t.KeepStreamAtLogin = true;
    t.ClearHeadersOnCloseAll = true;
  }
  row("TTMCNetDVR", 21);
  row("TQVNetIPC", 22).Talk = TTalkMode::None;
  {
    TIPCKindTraits& t = row("TTDNetIPC", 7);
    t.ZeroHandleValid = true;
    t.Talk = TTalkMode::None;
  }
  row("TAntsNetDVR", 25).Ptz = TPtzRule::C;
  {
    TIPCKindTraits& t = row("TGRTNetDVR", 14);
    t.SecondLogin = true;
    t.CallbackAt = TCallbackAt::LoginBefore;
    t.Ptz = TPtzRule::B;
    t.AdapterLock = false;
    t.ActiveEventWhenUnchanged = false;
    t.ActiveBeforeSwitch = true;
    t.DestroySilently = false;
    t.NoStateTests = true;
  }
  {
    TIPCKindTraits& t = row("TTPSNetDVR", 16);
    t.Ptz = TPtzRule::B;
    t.AdapterLock = false;
    t.ActiveEventWhenUnchanged = false;
    t.DestroySilently = false;
  }
  {
    TIPCKindTraits& t = row("TABNetDVR", 26);
    // The reverse of the default kinds. StreamReceived compares against these two fields, so with
    // the defaults this member's headers would be delivered as data.
    t.HeaderKind = 0;
    t.DataKind = 1;
    t.Ptz = TPtzRule::C;
  }
  row("TBSTNetDVR", 30).Ptz = TPtzRule::C;
  {
    TIPCKindTraits& t = row("TAPLNetDVR", 31);
    t.SecondLogin = true;
    t.CallbackAt = TCallbackAt::LoginAfter;
    t.Ptz = TPtzRule::C;
  }
  {
    TIPCKindTraits& t = row("THXNetDVR", 10);
    t.SecondLogin = true;
    // With the callback on the login instead of the stream, blocks are told apart by stream handle
    // through routes_.
    t.CallbackAt = TCallbackAt::LoginBefore;
    t.StateForAlarmTimeNames = true;
    t.VideoParam = true;
  }
  {
    // TA: handles of 0 valid, a talk connection that sends nothing, and a
    // transparent channel of its own (TTANetDVR).
    TIPCKindTraits& t = row("TTANetDVR", 28);
    t.ZeroHandleValid = true;
    t.Ptz = TPtzRule::C;
    t.Talk = TTalkMode::Mute;
  }
  return rows;
}

// The user value is the sub-channel given at open, and the adapter is reached through its
// channel's owner. The cast relies on that owner being a TIPCKindNetDVR.
void DataCallback(LONG handle, DWORD kind, BYTE* buffer, DWORD length, void* user) {
  auto* sub = static_cast<TSubChannel*>(user);
  if (sub == nullptr) return;
  auto* self = static_cast<TIPCKindNetDVR*>(sub->Channel->Owner);
  self->StreamReceived(handle, kind, buffer, length, sub);
}

void TalkCallback(LONG, const BYTE* buffer, DWORD length, BYTE kind, void* user) {
  if (auto* self = static_cast<TIPCKindNetDVR*>(user)) self->TalkReceived(buffer, length, kind);
}

// speed x 63 / 100 to the nearest integer, halves to the even neighbour.
std::int32_t Scale63(std::uint16_t speed) {
  // The product is widened first: even 65535 x 63 = 4128705 fits easily. Speed 50 gives 3150, so q
  // = 31 and r = 50, and the odd q goes up to 32; speed 150 gives 9450, so the even 94 stays.
  const std::int32_t product = static_cast<std::int32_t>(speed) * 63;
  std::int32_t q = product / 100;
  const std::int32_t r = product % 100;
  if (r > 50 || (r == 50 && (q % 2) != 0)) ++q;
  return q;
}

// A percentage as the device's 0..255.
std::int32_t PercentToByte(int v) { return std::clamp(v, 0, 100) * 255 / 100; }

}  // namespace

// The entry's name serves both as the lookup text and as part of its function type. The result can
// be null when the library has no such entry, so callers test it before the call.
#define VN(name) Library().Get<PFN_VendorNet_##name>(#name)

// Built once, on the first call, and not changed afterwards. Adapters keep a reference to their
// row for life, so the vector must never be rebuilt or grown.
const std::vector<TIPCKindTraits>& IPCKindMembers() {
  static const std::vector<TIPCKindTraits> rows = BuildMembers();
  return rows;
}

// Compares the text, not the pointer, and answers nullptr for an unknown name. The member
// constructors dereference the answer, so a member class needs a row of exactly its own name.
const TIPCKindTraits* IPCKindTraitsOf(const std::string& className) {
  for (const TIPCKindTraits& t : IPCKindMembers())
    if (className == t.ClassName) return &t;
  return nullptr;
}

// For a non-preset code at speed 0, A sends 1 (scaled to 0, then raised), B sends 0, and C and D
// send 1. For preset code 30 with value 5, A and C send 5, B sends 3 (315 / 100 rounded) and D
// sends 6.
std::int32_t IPCPtzValue(TPtzRule rule, std::uint16_t code, std::uint16_t speed) {
  const bool preset = code >= 30 && code <= 32;
  switch (rule) {
    case TPtzRule::A:
      return preset ? speed : std::max(Scale63(speed), 1);
    case TPtzRule::B:
      return Scale63(speed);
    case TPtzRule::C:
      return preset ? speed : std::max<std::int32_t>(speed, 1);
    case TPtzRule::D:
      return preset ? speed + 1 : std::max<std::int32_t>(speed, 1);
  }
  return speed;
}

TIPCKindNetDVR::TIPCKindNetDVR(const TIPCKindTraits& traits)
    : TVendorNetDVR(traits.ClassName), traits_(traits) {
  VendorId = traits.VendorId;
  // Only the G711 mode gets a codec. In the other modes voice_ stays null, which is why the talk
  // paths test it before use.
  if (traits.Talk == TTalkMode::G711) voice_ = std::make_unique<TG711aVoice>();
}

// Virtual calls made from here reach this class's own versions, because the derived part is
// already destroyed; a derived LogoutClosing does not run at this point.
TIPCKindNetDVR::~TIPCKindNetDVR() {
  // A talk connection left open would call back into a freed adapter.
  StopTalk();
  // Must come before SetActive(false): CloseChannel refuses to work once Active is false, unless
  // NoStateTests is set.
  CloseOpenStreams();
  subStreams_ = 0;
  // Raised before SetActive so that the switch-off below does not call OnActiveChange with a
  // half-destroyed adapter.
  if (traits_.DestroySilently) Destroying = true;
  SetActive(false);
  // A login that SetActive did not know of (Login called directly) ends too.
  Logout();
}

// Logs in or out only when the request differs from Active, and raises OnActiveChange after the
// lock is released, so the handler does not run under a lock taken here. A failed login still
// counts as a change, with Active left false.
void TIPCKindNetDVR::SetActive(bool active) {
  bool changed = false;
  {
    std::unique_lock<std::recursive_mutex> g(lock_, std::defer_lock);
    if (traits_.AdapterLock) g.lock();
    if (active != Active) {
      changed = true;
      // On the way out this makes Active false before Logout closes the streams. CloseChannel
      // would then refuse them, so a row with this trait needs NoStateTests too, as TGRTNetDVR
      // has.
      if (traits_.ActiveBeforeSwitch) Active = active;
      if (active) {
        Active = Login(Host, User, Password, Port);
        if (Active) LastLoginTime = NowDateTime();
      } else {
        // Logout comes first because closing the streams inside it still needs Active to be true.
        Logout();
        Active = false;
      }
    }
  }
  if (!changed && !traits_.ActiveEventWhenUnchanged) return;
  if (!Destroying && OnActiveChange) OnActiveChange(this);
}

std::int32_t TIPCKindNetDVR::SetAlarmCallback(void* callback, void* user) {
  auto fn = VN(SetAlarmCallback);
  return fn ? fn(reinterpret_cast<VENDORNET_ALARM_CB>(callback), user) : 0;
}

bool TIPCKindNetDVR::LoginSucceeded(std::int32_t handle) const {
  return traits_.ZeroHandleValid ? handle >= 0 : handle > 0;
}

// Login clears a name it can't read, while GetChannelNames keeps the old one. The read flag is
// optional and may be null.
void TIPCKindNetDVR::ReadName(TDVRChannel* channel, bool keepOnFailure, bool* read) {
  auto getName = VN(GetChannelName);
  // The name is cut to its buffer, whatever length the library answers and
  // whether or not it wrote a terminating zero.
  char name[kNameMax + 1] = {};
  // Goes in as the room available and comes back as the length the library reports.
  LONG length = kNameMax;
  const bool ok = getName != nullptr && getName(login_, channel->Index, name, &length);
  if (ok) {
    // The reported length is bounded first and the text then ends at the first zero: a reported
    // 300 becomes 260, and "Cam" followed by a zero gives 3 characters even if 32 was reported.
    const std::size_t n = static_cast<std::size_t>(std::clamp<LONG>(length, 0, kNameMax));
    channel->Name.assign(name, strnlen(name, n));
  } else if (!keepOnFailure) {
    channel->Name.clear();
  }
  if (read != nullptr) *read = ok;
}

bool TIPCKindNetDVR::Login(const std::string& hostIn, const std::string& user, const std::string& password,
                           std::uint16_t port) {
  auto login = VN(Login);
  // Without a login entry the call fails before login_ is touched.
  if (login == nullptr) {
    LoggedIn = Active = false;
    return false;
  }
  const std::string host = NeedsDNS ? ResolveHost(hostIn) : hostIn;
  BYTE device[VENDORNET_DEVICEINFO_SIZE] = {};
  std::int32_t answer = login(host.c_str(), user.c_str(), password.c_str(), port, device);
  // Turns a failed answer of 0 into -1, the one value that Logout and the alarm methods test for
  // "no login".
  if (answer == 0 && !traits_.ZeroHandleValid) answer = -1;
  login_ = answer;
  const bool ok = LoginSucceeded(answer);
  if (ok) {
    // Needs login_ to be set already, since ReadName asks the device for each name with that
    // handle while the channels are being appended.
    TakeDeviceRecord(*this, device, [this](int i) { ReadName(AppendChannel(i), false, nullptr); });
    if (traits_.KeepStreamAtLogin) KeepStream = true;
    // Runs before LoggedIn and Active are updated, so on a first login a handler that opens a
    // channel here gets -1 unless NoStateTests is set.
    if (OnLogin) OnLogin(this);
  }
  LoggedIn = ok;
  Active = ok;
  return ok;
}

void TIPCKindNetDVR::CloseOpenStreams() {
  {
    std::lock_guard<std::recursive_mutex> lock(StreamLock());
    // Walks a copy, because CloseChannel removes entries from the stream list as it goes. The lock
    // is recursive, so the same thread can take it again while closing.
    const std::vector<TStreamEntry> open = StreamsCopy();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (it->Handle != -1) CloseChannel(it->Handle);
  }
  if (traits_.ClearHeadersOnCloseAll)
    for (int i = 0; i < ChannelCount; ++i)
      if (TDVRChannel* channel = GetChannel(i)) channel->CloseAllStreams();
}

// Ends everything that hangs on the login before the login itself, since stopping the alarm and
// closing streams need a live handle. Returns the library's answer for the main login, or 0 when
// there was none to end.
std::int32_t TIPCKindNetDVR::Logout() {
  // Nothing to end when neither login exists, so a repeated call is harmless and does not raise
  // OnLogout again.
  if (login_ == -1 && secondLogin_ <= 0) return 0;
  StopAlarm();
  // Cleared even if StopAlarm failed, because the arming can't outlive the login.
  AlarmArmed = false;
  CloseOpenStreams();
  LogoutClosing();
  ClearStreams();
  {
    std::lock_guard<std::mutex> g(routeLock_);
    routes_.clear();
  }
  subStreams_ = 0;
  // From here StreamReceived drops late blocks from the library's threads, before the logins go
  // away.
  LoggedIn = false;
  auto logout = VN(Logout);
  // A sub-stream login whose streams could not all be closed ends here.
  if (secondLogin_ > 0 && logout != nullptr) logout(secondLogin_);
  secondLogin_ = 0;
  const std::int32_t result = login_ != -1 && logout != nullptr ? logout(login_) : 0;
  login_ = -1;
  if (OnLogout) OnLogout(this);
  return result;
}

// Picks the login that carries the stream, sets the data callback where the traits say, opens, and
// records the handle for CloseChannel. The link mode is ignored and stream numbers above 1 count
// as 1. Returns the stream handle, or a negative value on failure.
std::int32_t TIPCKindNetDVR::OpenChannel(std::uint8_t channel, std::uint8_t, std::uint8_t streamIn, HWND window) {
  if (!traits_.NoStateTests && !LoggedIn) return -1;
  auto open = VN(OpenChannel);
  auto setData = VN(SetDataCallback);
  if (open == nullptr || setData == nullptr) return -1;
  const int stream = streamIn > 1 ? 1 : streamIn;
  TDVRChannel* ch = GetChannel(channel);
  // Null when data isn't wanted or the channel is unknown. The stream is still opened for the
  // window, but with no data callback.
  TSubChannel* target = WantData && ch != nullptr ? ch->GetStream(stream) : nullptr;
  const VENDORNET_DATA_CB callback = target != nullptr ? &DataCallback : nullptr;
  const bool sub = stream == 1 && traits_.SecondLogin;
  std::unique_lock<std::recursive_mutex> g(lock_, std::defer_lock);
  if (sub) g.lock();  // one sub-stream login, however many threads open
  LONG carrier = login_;
  if (sub) {
    // Sub streams share one extra login: secondLogin_ is handed over so that it can be kept for
    // later opens. Zero or less means there is no carrier, and the open is given up.
    carrier = SecondLogin(Library(), *this, secondLogin_);
    if (carrier <= 0) return -1;
  }
  if (traits_.CallbackAt == TCallbackAt::LoginBefore) setData(carrier, callback, target);
  const LONG handle = open(carrier, channel, 0, stream, window, 0);
  if (traits_.CallbackAt == TCallbackAt::LoginAfter) setData(carrier, callback, target);
  if (StreamHandleValid(handle)) {
    if (traits_.CallbackAt == TCallbackAt::Stream) {
      setData(handle, callback, target);
    } else if (target != nullptr) {
      // The route can only be stored once the handle is known. A block that arrives before that
      // finds no route, and Route falls back to the callback's user value.
      std::lock_guard<std::mutex> r(routeLock_);
      routes_[handle] = target;
    }
    AddStream(channel, stream, handle);
    if (sub) ++subStreams_;
  }
  // Where 0 isn't a valid handle, it is reported as -1 so that callers can treat negative values
  // as failure for every member.
  if (handle == 0 && !traits_.ZeroHandleValid) return -1;
  return handle;
}

// Closes by stream handle and undoes OpenChannel's bookkeeping. If the close is not accepted, the
// stream entry, route and count stay, so it can be tried again.
bool TIPCKindNetDVR::CloseChannel(std::int32_t handle) {
  if (!traits_.NoStateTests && !Active) return false;
  if (!StreamHandleValid(handle)) return false;
  auto setData = VN(SetDataCallback);
  auto close = VN(CloseChannel);
  if (close == nullptr) return false;
  if (setData != nullptr) setData(handle, nullptr, nullptr);
  // A stream the device has closed already counts as closed: its entry
  // and the sub-stream login's count go as for any close.
  if (!StreamClosed(Library(), close(handle), false)) return false;
  {
    std::lock_guard<std::mutex> r(routeLock_);
    routes_.erase(handle);
  }
  // RemoveStream's answer of 1 is the sub stream, as OpenChannel recorded it; only then does the
  // count fall, which may let the second login go.
  if (RemoveStream(handle) == 1) DropSubStream(Library(), subStreams_, secondLogin_);
  return true;
}

// With callbacks set per stream the user value is already right. Otherwise the handle decides, and
// the user value serves only when no route is stored.
TSubChannel* TIPCKindNetDVR::Route(std::int32_t handle, TSubChannel* user) {
  if (traits_.CallbackAt == TCallbackAt::Stream) return user;
  std::lock_guard<std::mutex> r(routeLock_);
  auto it = routes_.find(handle);
  return it != routes_.end() ? it->second : user;
}

// Runs on a library thread. Blocks are dropped without a user value or a login, and kinds other
// than the row's data and header kinds are ignored.
void TIPCKindNetDVR::StreamReceived(std::int32_t handle, std::uint32_t kind, const std::uint8_t* buffer,
                                    std::uint32_t length, TSubChannel* user) {
  if (user == nullptr || !LoggedIn) return;
  TSubChannel* sub = Route(handle, user);
  // Keeps an unsigned length above 0x7FFFFFFF from turning negative in the conversion to int.
  const int n = static_cast<int>(std::min<std::uint32_t>(length, 0x7FFFFFFF));
  if (kind == traits_.DataKind)
    DeliverData(sub, buffer, n);
  else if (kind == traits_.HeaderKind)
    DeliverHeader(sub, buffer, n);
}

void TIPCKindNetDVR::MakeKeyFrame(std::uint8_t channel, bool sub) {
  if (!traits_.NoStateTests && !LoggedIn) return;
  if (auto fn = VN(MakeIFrame)) fn(login_, channel, sub ? 1 : 0);
}

std::int32_t TIPCKindNetDVR::PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) {
  if (!LoggedIn) return 0;
  auto fn = VN(PTZControl);
  return fn ? fn(login_, channel, command, IPCPtzValue(traits_.Ptz, command, value)) : 0;
}

// The speed goes out as given; unlike PTZControl, no PTZ rule is applied to it.
std::int32_t TIPCKindNetDVR::PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) {
  if (!LoggedIn) return 0;
  auto fn = VN(PTZStopControl);
  return fn ? fn(login_, channel, command, speed) : 0;
}

// The library gets this adapter as the callback's user value, so talk must be stopped before the
// adapter is freed, as the destructor does.
bool TIPCKindNetDVR::StartTalk() { return talk_.Start(Library(), LoggedIn, login_, &TalkCallback, this); }

// Returns 0 when no talk is open or the block can't be sent. What goes out depends on the row's
// talk mode.
std::int32_t TIPCKindNetDVR::SendTalkData(const void* pcm, int length) {
  if (!talk_.Talking()) return 0;
  switch (traits_.Talk) {
    case TTalkMode::Mute:
      // Answers as if sent, so callers don't take the silent connection for a failure.
      return 1;
    case TTalkMode::None:
      return talk_.SendEmptyBlock(Library());
    case TTalkMode::Raw:
      return pcm != nullptr && length > 0 ? talk_.Send(Library(), static_cast<const BYTE*>(pcm), length) : 0;
    case TTalkMode::G711:
      break;
  }
  return voice_ != nullptr ? talk_.SendG711(Library(), *voice_, pcm, length, kTalkPayloadMax, false) : 0;
}

// Handles only blocks that come from the device, and only while someone listens through
// OnTalkData. G.711 blocks are decoded in chunks; raw and mute ones are passed on unchanged.
void TIPCKindNetDVR::TalkReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind) {
  if (kind != VENDORNET_TALK_FROM_DEVICE || !OnTalkData) return;
  talk_.Heard();
  switch (traits_.Talk) {
    case TTalkMode::None:
      OnTalkData(this, nullptr, 0);
      return;
    case TTalkMode::Raw:
    case TTalkMode::Mute:
      OnTalkData(this, buffer, static_cast<int>(std::min<std::uint32_t>(length, 0x7FFFFFFF)));
      return;
    case TTalkMode::G711:
      break;
  }
  if (voice_ != nullptr && buffer != nullptr) DecodeTalk(*voice_, buffer, length, kTalkDecodedMax, this, OnTalkData);
}

bool TIPCKindNetDVR::Reboot(std::uint8_t kind) {
  if (traits_.StateForReboot && !LoggedIn) return false;
  // Only kinds 0 and 1 are passed on, as the control command itself; others are refused.
  if (kind > 1) return false;
  auto fn = VN(DeviceControl);
  return fn != nullptr && fn(login_, kind, 0) != 0;
}

bool TIPCKindNetDVR::SetRecordState(std::uint8_t channel, char state) {
  return SetRecordStateText(Library(), login_, channel, state, false);
}

bool TIPCKindNetDVR::StartDVRRecord(std::uint8_t channel, std::int32_t kind) {
  return SetRecordState(channel, RecordKindDigit(kind));
}

bool TIPCKindNetDVR::StopDVRRecord(std::uint8_t channel) { return SetRecordState(channel, '0'); }

bool TIPCKindNetDVR::StartAlarm() {
  if (!traits_.NoStateTests && !LoggedIn) return false;
  AlarmHandle = -1;
  // Reached without a login when NoStateTests skips the check above; the alarm is then marked as
  // not armed.
  if (login_ == -1) {
    AlarmArmed = false;
    return false;
  }
  return RearmAlarm(Library(), login_, this, AlarmArmed);
}

bool TIPCKindNetDVR::StopAlarm() {
  if (traits_.StateForAlarmTimeNames && !LoggedIn) return false;
  // With no login there is nothing to stop, which counts as success.
  if (login_ == -1) return true;
  auto stop = VN(StopAlarm);
  const bool ok = stop != nullptr && stop(login_);
  if (ok) AlarmArmed = false;
  return ok;
}

std::int32_t TIPCKindNetDVR::SetTime(const SYSTEMTIME& time) {
  if (traits_.StateForAlarmTimeNames && !LoggedIn) return 0;
  auto fn = VN(SetTimer);
  // The library is given a copy, so it can't write to the caller's constant time.
  SYSTEMTIME copy = time;
  return fn != nullptr ? fn(login_, &copy, sizeof copy) : 0;
}

// True only if every existing channel's name was read; with no channels it is also true. A failure
// does not stop the loop, so the remaining names are still refreshed.
bool TIPCKindNetDVR::GetChannelNames() {
  if (traits_.StateForAlarmTimeNames && !LoggedIn) return false;
  bool all = true;
  for (int i = 0; i < ChannelCount; ++i) {
    TDVRChannel* channel = GetChannel(i);
    if (channel == nullptr) continue;
    bool read = false;
    ReadName(channel, true, &read);
    all = all && read;
  }
  return all;
}

std::int32_t TIPCKindNetDVR::SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) {
  if (!LoggedIn || command == 0) return 0;
  auto fn = VN(SetDVRConfig);
  return fn != nullptr ? fn(login_, static_cast<LONG>(command), channel, buffer, size) : 0;
}

// Returns the number of bytes read, so 0 can be a success and failure is -1, unlike SetConfig,
// which fails with 0.
std::int32_t TIPCKindNetDVR::GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) {
  if (!LoggedIn || command == 0) return -1;
  auto fn = VN(GetDVRConfig);
  LONG length = size;
  if (fn == nullptr || !fn(login_, static_cast<LONG>(command), channel, buffer, &length)) return -1;
  // A length beyond the caller's buffer would have the caller read past it.
  return std::clamp<LONG>(length, 0, size);
}

std::int32_t TIPCKindNetDVR::SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation,
                                           int hue) {
  auto set = VN(SetDVRConfig);
  if (set == nullptr) return 0;
  if (traits_.Colour1008) {
    auto get = VN(GetDVRConfig);
    std::uint8_t record[kIpncColourSize] = {};
    LONG length = kIpncColourSize;
    // Reads the device's block first, so that the bytes not set below keep their values; if the
    // read fails, nothing is written.
    if (get == nullptr || !get(login_, kIpncColourCommand, channel, record, &length)) return 0;
    const std::int32_t size = kIpncColourSize;
    // The block carries its own size, 28, in its first 32-bit word.
    std::memcpy(record, &size, sizeof size);
    // Percentages are clamped and cut, not rounded: 50 becomes 12750 / 100 = 127, and 120 counts
    // as 100 and becomes 255.
    record[5] = static_cast<std::uint8_t>(PercentToByte(brightness));
    record[6] = static_cast<std::uint8_t>(PercentToByte(contrast));
    record[7] = static_cast<std::uint8_t>(PercentToByte(saturation));
    record[8] = static_cast<std::uint8_t>(PercentToByte(hue));
    return set(login_, kIpncColourCommand, channel, record, kIpncColourSize);
  }
  // 50 is the device's own value (-1); every other one is a byte.
  auto scale = [](int v) -> std::int32_t { return v == 50 ? -1 : PercentToByte(v); };
  // Saturation comes before contrast in this block, unlike in the parameters and the 28-byte
  // block. A value of 40 goes out as 102, and 50 as -1.
  const std::int32_t record[4] = {scale(brightness), scale(saturation), scale(contrast), scale(hue)};
  return set(login_, kColourCommand, channel, record, kColourSize);
}

// On failure the caller's values stay untouched. The command and the order of fields must mirror
// SetVideoColor.
bool TIPCKindNetDVR::GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation,
                                   int& hue) {
  auto get = VN(GetDVRConfig);
  if (get == nullptr) return false;
  if (traits_.Colour1008) {
    std::uint8_t record[kIpncColourSize] = {};
    LONG length = kIpncColourSize;
    if (!get(login_, kIpncColourCommand, channel, record, &length)) return false;
    // Rounding makes up for the cut made when writing: 50 was sent as 127, and (127 x 200 + 255) /
    // 510 gives 50 again, where plain division would give 49.
    auto percent = [](std::uint8_t v) { return (v * 200 + 255) / 510; };  // rounded to the nearest
    brightness = percent(record[5]);
    contrast = percent(record[6]);
    saturation = percent(record[7]);
    hue = percent(record[8]);
    return true;
  }
  std::int32_t record[4] = {};
  LONG length = kColourSize;
  if (!get(login_, kColourCommand, channel, record, &length)) return false;
  // The device's own -1 (sent for 50) reads back as 50; anything outside a
  // byte is taken as its nearest byte.
  auto percent = [](std::int32_t v) { return v == -1 ? 50 : std::clamp(v, 0, 255) * 100 / 255; };
  brightness = percent(record[0]);
  saturation = percent(record[1]);
  contrast = percent(record[2]);
  hue = percent(record[3]);
  return true;
}

std::int32_t TIPCKindNetDVR::SetVideoParam(std::int32_t a, std::int32_t b, std::int32_t c) {
  // Rows without this entry get the base class's answer.
  if (!traits_.VideoParam) return TNetDVRBase::SetVideoParam(a, b, c);
  auto fn = VN(SetVideoParam);
  return fn != nullptr ? fn(login_, a, b, c) : -1;
}

// Uses only the library, not a login, so it also works on an adapter that isn't connected.
std::int32_t TIPCKindNetDVR::SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) {
  return SearchVendorDevices(Library(), timeout, buffer, count);
}

std::int32_t TIPCKindNetDVR::SearchSetDevice(std::int32_t index, const std::string& user,
                                             const std::string& password, const void* record) {
  return SetVendorSearchDevice(Library(), index, user, password, record);
}

#undef VN

// The members: each picks its row and starts its own library.
#define DEVMUX_IPC_MEMBER_BODY(Name)                                           \
  Name::Name() : TIPCKindNetDVR(*IPCKindTraitsOf(#Name)) {}                    \
  bool Name::Init() { return TIPCKindNetDVR::InitClass(#Name); }               \
  void Name::Cleanup() { TIPCKindNetDVR::CleanupClass(#Name); }
// The class name itself is the key, both to the traits row and to the library started by Init, so
// renaming a class means renaming its row too.
DEVMUX_IPC_MEMBER_BODY(TDLKNetIPC)
DEVMUX_IPC_MEMBER_BODY(TIPNCNet)
DEVMUX_IPC_MEMBER_BODY(TTMCNetDVR)
DEVMUX_IPC_MEMBER_BODY(TQVNetIPC)
DEVMUX_IPC_MEMBER_BODY(TTDNetIPC)
DEVMUX_IPC_MEMBER_BODY(TAntsNetDVR)
DEVMUX_IPC_MEMBER_BODY(TGRTNetDVR)
DEVMUX_IPC_MEMBER_BODY(TTPSNetDVR)
DEVMUX_IPC_MEMBER_BODY(TABNetDVR)
DEVMUX_IPC_MEMBER_BODY(TBSTNetDVR)
DEVMUX_IPC_MEMBER_BODY(TAPLNetDVR)
DEVMUX_IPC_MEMBER_BODY(THXNetDVR)
#undef DEVMUX_IPC_MEMBER_BODY

}  // namespace devmux
