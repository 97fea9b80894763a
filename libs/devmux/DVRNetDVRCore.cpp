/*
 * Drives a family of vendor device libraries through one class, with a traits row per member, at
 * the end, choosing the differences. Library entries are looked up by name at each use, and a
 * missing one makes the call answer its failure value. A login fills login_ and the channels; an
 * opened stream registers a callback that leads through StreamBlock to header or data delivery.
 * Logout takes streams, alarm, main login and second login down in that order. Most settings are
 * changed by reading a whole record, altering a few bytes and writing it back, so unknown bytes
 * survive.
 */
#include "libs/devmux/DVRNetDVRCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "compat/debuglog.h"
#include "libs/devmux/HikNetDVRCore.h"
#include "libs/devmux/lib/VendorSdk.h"
#include "platform/VendorNet.h"

namespace devmux {

namespace {

// Length of the text asked of QueryRecord; its buffer has one byte more, so the text always ends
// in a zero.
constexpr int kWorkStateLength = 256;
constexpr int kFullConfigSize = 5252;

// Configuration records of the family.
constexpr std::uint32_t kNetCommand = 2;
// ReadRecord takes a record only when the library answers exactly the size asked, so the record
// sizes here decide success as well as buffer length.
constexpr int kNetSize = 1884;
constexpr std::uint32_t kChannelCommand = 3;
constexpr int kChannelSize = 340;
constexpr std::uint32_t kColorCommand = 4;
constexpr int kColorSize = 100;
constexpr std::uint32_t kTimeCommand = 8;
constexpr std::uint32_t kShowCommand = 35;
constexpr int kShowSize = 212;
// Four entries of 52 bytes behind a 4-byte size make up the record: 4 + 4 * 52 = 212. An entry is
// four 16-bit fields followed by 44 bytes of text.
constexpr int kShowEntries = 4;
constexpr int kShowText = 44;
constexpr int kNameField = 32;

// Received blocks are decoded 800 bytes at a time into PCM of twice the size.
constexpr int kTalkDecoded = 1600;
// The most A-law bytes one sent block carries.
constexpr int kTalkBlockMax = 4000;

// Entries only some members use.
using PTZControlExFn = PFN_VendorNet_PTZControlEx;
using SetVideoParamFn = PFN_VendorNet_SetVideoParam;

// Builds the entry's type and its name from one word: DVR(Login) asks for "Login" as
// PFN_VendorNet_Login. It needs Library() in scope, and the result must be tested for null before
// use.
#define DVR(name) Library().Get<PFN_VendorNet_##name>(#name)

// A value that would reach past the record's end reads as zero. The copy through memcpy lets a
// field lie at any offset, aligned or not.
template <class T>
T ReadAt(const std::vector<std::uint8_t>& r, std::size_t at) {
  T v{};
  if (at + sizeof v <= r.size()) std::memcpy(&v, r.data() + at, sizeof v);
  return v;
}

// A value that would not fit is dropped without a sign. Callers name T outright, since it alone
// sets how many bytes of the record change.
template <class T>
void WriteAt(std::vector<std::uint8_t>& r, std::size_t at, T v) {
  if (at + sizeof v <= r.size()) std::memcpy(r.data() + at, &v, sizeof v);
}

// A zero-terminated text within a field of width bytes.
std::string TextAt(const std::vector<std::uint8_t>& r, std::size_t at, std::size_t width) {
  // Without this test r.size() - at would wrap to a huge width for an offset past the end.
  if (at >= r.size()) return {};
  width = std::min(width, r.size() - at);
  const char* p = reinterpret_cast<const char*>(r.data() + at);
  return std::string(p, strnlen(p, width));
}

// Writes a text into a field of width bytes, cut so that it stays terminated.
void PutText(std::vector<std::uint8_t>& r, std::size_t at, std::size_t width, const std::string& text) {
  // The field is written whole or not at all; TextAt, in contrast, narrows a field that runs over
  // the end.
  if (at + width > r.size()) return;
  std::memset(r.data() + at, 0, width);
  std::memcpy(r.data() + at, text.data(), std::min(text.size(), width - 1));
}

// Holds the value at the ends of a byte instead of wrapping it: 300 becomes 255, where a bare cast
// would give 44, and -5 becomes 0.
std::uint8_t ColorByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Receives the blocks of every open stream. OpenChannel registers the TSubChannel as the user
// pointer, and its channel's owner leads back to the device object, so both must outlive the
// registration.
void DataCallbackProc(LONG, DWORD kind, BYTE* buffer, DWORD length, void* user) {
  auto* sub = static_cast<TSubChannel*>(user);
  if (sub == nullptr || buffer == nullptr) return;
  auto* self = static_cast<TDVRKindNetDVR*>(sub->Channel->Owner);
  // Logout clears LoggedIn before it calls the library's logout, so blocks that arrive during that
  // call are dropped here.
  if (!self->LoggedIn) return;
  // A free function cannot call StreamBlock directly. A derived type may take its member pointer,
  // which then works on the plain base object. The length is held at 0x7FFFFFFF so that it cannot
  // turn negative as an int.
  struct Access : TDVRKindNetDVR {
    static void Block(TDVRKindNetDVR* a, TSubChannel* s, DWORD k, const BYTE* b, DWORD n) {
      (a->*(&Access::StreamBlock))(s, k, b, static_cast<int>(std::min<DWORD>(n, 0x7FFFFFFF)));
    }
  };
  Access::Block(self, sub, kind, buffer, length);
}

// StartTalk registers the device object itself as the user pointer.
void TalkCallbackProc(LONG, const BYTE* buffer, DWORD length, BYTE kind, void* user) {
  if (auto* self = static_cast<TDVRKindNetDVR*>(user)) self->TalkReceived(buffer, length, kind);
}

}  // namespace

// login_ starts at the row's value, 0 or -1. Logout tests against -1, so the choice decides
// whether a logout before any login counts as having something to end.
TDVRKindNetDVR::TDVRKindNetDVR(const TDVRKindTraits& traits)
    : TVendorNetDVR(traits.ClassName), traits_(traits), login_(traits.InitialLogin) {
  VendorId = traits.VendorId;
}

TDVRKindNetDVR::~TDVRKindNetDVR() {
  if (traits_.DestroyTrace != nullptr)
    compat::OutputDebugString(std::string("destroy ") + traits_.DestroyTrace + " dvr " + Host);
  // Set before SetActive(false), which reads it to leave OnActiveChange uncalled on rows that ask
  // for silence.
  Destroying = true;
  if (traits_.LogoutClearsHeaders) {
    // This member leaves its streams to the library's logout.
  } else {
    CloseOpenStreams();
  }
  // Logout ends a second login by secondLogin_ alone, so the count is no longer needed.
  subStreams_ = 0;
  // The talk callback holds a pointer to this object, so talk has to end while the object still
  // exists.
  StopTalk();
  // Returns at once when Active is already false, which is why the logout below has its own test.
  SetActive(false);
  // A login SetActive did not know of (Login called directly) ends too.
  if (LoggedIn || secondLogin_ > 0) Logout();
  if (traits_.DestroyTrace != nullptr)
    compat::OutputDebugString(std::string("destroy ") + traits_.DestroyTrace + " dvr succ.");
}

TDVRKindNetDVR::DataCallbackFn TDVRKindNetDVR::DataCallback() { return &DataCallbackProc; }

// The gate a row sets for one kind of call. None lets the call through with whatever login_ holds,
// even before a login.
bool TDVRKindNetDVR::Passes(TSlotCheck check) const {
  switch (check) {
    case TSlotCheck::None: return true;
    case TSlotCheck::LoggedIn: return LoggedIn;
    case TSlotCheck::Active: return Active;
  }
  return false;
}

// Moves the device to the wanted state by Login or Logout and then reports it. OnActiveChange also
// runs after a failed login, with Active back at false; a call that asks for the present state
// reports nothing.
void TDVRKindNetDVR::SetActive(bool active) {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  if (traits_.LockSetActive) guard.lock();
  // lock_ is recursive and does not stop a call made on the same thread from a handler such as
  // OnLogin or OnLogout; this flag does. Each later way out of the method must clear it again.
  if (traits_.ReentryGuard) {
    if (inSetActive_) return;
    inSetActive_ = true;
  }
  if (active == Active) {
    inSetActive_ = false;
    return;
  }
  if (active) {
    // Active is true while Login runs, so calls gated on it already pass from inside; the login's
    // result then replaces it.
    Active = true;
    Active = Login(Host, User, Password, Port);
    if (Active) LastLoginTime = NowDateTime();
  } else if (traits_.ActiveAfterLogout) {
    // Active stays true through Logout, so stream closes and the alarm stop still pass a gate that
    // asks for Active. Clearing it first would have them refused.
    Logout();
    Active = false;
  } else {
    Active = false;
    Logout();
  }
  inSetActive_ = false;
  // This call's hold on lock_ ends before the handler runs, so a slow handler does not keep other
  // threads waiting on it.
  if (guard.owns_lock()) guard.unlock();
  if (traits_.SilentWhileDestroying && Destroying) return;
  if (OnActiveChange) OnActiveChange(this);
}

std::int32_t TDVRKindNetDVR::SetAlarmCallback(void* callback, void* user) {
  auto fn = DVR(SetAlarmCallback);
  return fn ? fn(reinterpret_cast<VENDORNET_ALARM_CB>(callback), user) : 0;
}

// Fills the name from the channel record or from GetChannelName, as the row says. A read that
// fails clears the name. Login calls this for each channel it appends, so it works from login_ and
// does not ask for LoggedIn.
bool TDVRKindNetDVR::ReadChannelName(TDVRChannel* channel) {
  if (channel == nullptr) return false;
  if (traits_.Names == TNameSource::Command3) {
    std::vector<std::uint8_t> record(kChannelSize, 0);
    auto get = DVR(GetDVRConfig);
    LONG size = kChannelSize;
    // The name occupies bytes 4 to 35, so an answer of at least 36 bytes is enough; the rest of
    // the 340 is not needed here.
    if (get != nullptr && get(login_, kChannelCommand, channel->Index, record.data(), &size) &&
        size >= 4 + kNameField) {
      channel->Name = TextAt(record, 4, kNameField);
      return true;
    }
    channel->Name.clear();
    return false;
  }
  auto getName = DVR(GetChannelName);
  if (getName == nullptr) return false;  // an optional entry the library lacks: the default stays
  // The name comes in a buffer of the length given; it is cut to its field
  // whatever length the library answers.
  const LONG room = std::max(traits_.NameLength, 1);
  // The extra zero byte ends the text even if the library fills the whole room.
  std::vector<char> buffer(static_cast<std::size_t>(room) + 1, 0);
  LONG length = room;
  if (getName(login_, channel->Index, buffer.data(), &length)) {
    // The clamp keeps a negative length from becoming a huge size. With room 261 and an answered
    // length of 300, n is 261 and the name is then cut to 32 bytes or the first zero.
    const std::size_t n = static_cast<std::size_t>(std::clamp<LONG>(length, 0, room));
    channel->Name.assign(buffer.data(), strnlen(buffer.data(), std::min<std::size_t>(n, kNameField)));
    return true;
  }
  channel->Name.clear();
  return false;
}

// Logs in and, from the device record, sets up the channels. Only a positive login number is a
// success. A failure leaves LoggedIn and Active false but does not call OnLogin.
bool TDVRKindNetDVR::Login(const std::string& hostIn, const std::string& user, const std::string& password,
                           std::uint16_t port) {
  auto login = DVR(Login);
  if (login == nullptr) {
    LoggedIn = Active = false;
    return false;
  }
  const std::string host = NeedsDNS ? ResolveHost(hostIn) : hostIn;
  BYTE device[VENDORNET_DEVICEINFO_SIZE] = {};
  login_ = login(host.c_str(), user.c_str(), password.c_str(), port, device);
  // Turns a refused login of 0 into -1, the value Logout takes as no login.
  if (traits_.ZeroLoginIsNone && login_ == 0) login_ = -1;
  const bool ok = login_ > 0;
  if (ok) {
    // login_ must be set by now: the callback appends a channel and reads its name through that
    // login.
    if (TakeDeviceRecord(*this, device, [this](int i) { ReadChannelName(AppendChannel(i)); })) FirstLogin();
    // Runs before LoggedIn is set below, so on a first login a handler still finds calls gated on
    // LoggedIn refused.
    if (OnLogin) OnLogin(this);
  }
  LoggedIn = ok;
  Active = ok;
  return ok;
}

// Closes the newest stream first. It walks a copy because CloseChannel removes entries from the
// list, and it goes on to the next stream when one refuses to close.
void TDVRKindNetDVR::CloseOpenStreams() {
  std::lock_guard<std::recursive_mutex> lock(StreamLock());
  const std::vector<TStreamEntry> open = StreamsCopy();
  for (auto it = open.rbegin(); it != open.rend(); ++it) CloseChannel(it->Handle);
}

// Ends both logins and everything that hangs on them. The result is the main login's; 0 also
// stands for nothing to end. Afterwards login_ is -1 and secondLogin_ is 0, so a second call
// returns at the test below.
std::int32_t TDVRKindNetDVR::Logout() {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  if (traits_.LockLogout) guard.lock();
  // Rows that look at either login treat a main login of 0 as none and go on for a second login
  // alone. The others ask only whether login_ is -1.
  const bool any = traits_.LogoutEitherLogin ? (login_ != -1 && login_ != 0) || secondLogin_ > 0 : login_ != -1;
  if (!any) return 0;
  // Has to come while LoggedIn and login_ still stand, since StopAlarm checks the row's gate and
  // passes login_ on.
  if (traits_.LogoutStopsAlarm) StopAlarm();
  if (traits_.LogoutClearsArmed) AlarmArmed = false;
  if (traits_.LogoutClearsHeaders) {
    // The library's logout ends the streams; their stored headers go here.
    for (const TStreamEntry& e : StreamsCopy())
      if (TDVRChannel* channel = GetChannel(e.Channel)) channel->CloseStream(e.Stream);
  } else {
    CloseOpenStreams();
  }
  // Also forgets streams whose close was refused above; their handles mean nothing after the
  // logout.
  ClearStreams();
  subStreams_ = 0;
  // Cleared only after the streams are closed, since a row may gate CloseChannel on it, and before
  // the library's logout, so late blocks are dropped.
  LoggedIn = false;
  auto logout = DVR(Logout);
  std::int32_t result = 0;
  if (logout != nullptr && login_ != -1) result = logout(login_);
  login_ = -1;
  // A second login whose streams the library would not close is not left behind.
  if (secondLogin_ > 0 && logout != nullptr) logout(secondLogin_);
  secondLogin_ = 0;
  if (OnLogout) OnLogout(this);
  return result;
}

// Opens a stream and answers its handle, or -1 for any failure. The handle is what CloseChannel
// later takes. The second number and any stream above 1 make no difference: stream 3 opens as
// stream 1.
std::int32_t TDVRKindNetDVR::OpenChannel(std::uint8_t channel, std::uint8_t, std::uint8_t streamIn, HWND window) {
  if (!Passes(traits_.OpenCheck)) return -1;
  auto open = DVR(OpenChannel);
  auto setData = DVR(SetDataCallback);
  if (open == nullptr || setData == nullptr) return -1;
  const int stream = streamIn > 1 ? 1 : streamIn;
  LONG handle = 0;
  // Rows with a second login open their sub streams on it and leave the main login to stream 0.
  // The login number and the count change together, so both are handled under lock_ where the row
  // asks for it.
  if (stream == 1 && traits_.SecondLogin) {
    std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
    if (traits_.LockOpen) guard.lock();
    if (SecondLogin(Library(), *this, secondLogin_) > 0) {
      handle = open(secondLogin_, channel, 0, 1, window, 0);
      // Counts only streams that really opened; CloseChannel hands the count to DropSubStream
      // together with the second login.
      if (handle > 0) ++subStreams_;
    }
  } else {
    handle = open(login_, channel, 0, traits_.SecondLogin ? 0 : stream, window, 0);
  }
  if (handle <= 0) return -1;
  TDVRChannel* ch = GetChannel(channel);
  TSubChannel* sub = ch != nullptr ? ch->GetStream(stream) : nullptr;
  // These rows have a header text of their own. It is stored before the callback is registered, so
  // it is there when the first block arrives.
  if (sub != nullptr && traits_.FixedHeader != nullptr)
    ch->SetHeader(traits_.FixedHeader, static_cast<int>(std::strlen(traits_.FixedHeader)), stream);
  // Without a wish for data, or without a sub channel to receive it, the callback is set to null
  // and the stream runs for its window alone.
  if (WantData && sub != nullptr)
    setData(handle, &DataCallbackProc, sub);
  else
    setData(handle, nullptr, nullptr);
  AddStream(channel, stream, handle);
  return handle;
}

// Sorts a block by the row's reading of its kind. Kind 64 is a header under Header0Or64 but data
// under Header0, and kind 3 is dropped under Header0Data12. Kind0Data and AllData never yield a
// header here; their rows give a fixed one instead.
void TDVRKindNetDVR::StreamBlock(TSubChannel* sub, std::uint32_t kind, const std::uint8_t* buffer, int length) {
  bool header = false, data = false;
  switch (traits_.Kinds) {
    case TStreamKinds::Kind0Data: data = kind == 0; break;
    case TStreamKinds::AllData: data = true; break;
    case TStreamKinds::Header0: header = kind == 0; data = !header; break;
    case TStreamKinds::Header0Or64: header = kind == 0 || kind == 64; data = !header; break;
    case TStreamKinds::Header0Data12: header = kind == 0; data = kind == 1 || kind == 2; break;
  }
  if (header)
    DeliverHeader(sub, buffer, length);
  else if (data)
    DeliverData(sub, buffer, length);
}

// Closes one stream and forgets its record. When the library refuses the close, the record stays,
// so the stream can be closed again later.
bool TDVRKindNetDVR::CloseChannel(std::int32_t handle) {
  if (!Passes(traits_.CloseCheck) || handle < 1) return false;
  auto close = DVR(CloseChannel);
  auto setData = DVR(SetDataCallback);
  if (close == nullptr) return false;
  // Rows with CloseDropsOnly take the callback off before the close. The others do it only once
  // the stream is closed, so a refused close leaves their data flowing.
  if (traits_.CloseDropsOnly && setData != nullptr) setData(handle, nullptr, nullptr);
  // A stream gone already is forgotten as a closed one (else its record
  // and a second login would stay behind).
  if (!StreamClosed(Library(), close(handle), true)) return false;
  if (!traits_.CloseDropsOnly && setData != nullptr) setData(handle, nullptr, nullptr);
  const int stream = RemoveStream(handle);
  // What follows concerns the second login, which only stream 1 uses; closing a main stream must
  // not touch its count.
  if (traits_.CloseDropsOnly || !traits_.SecondLogin || stream != 1) return true;
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  if (traits_.LockOpen) guard.lock();
  DropSubStream(Library(), subStreams_, secondLogin_);
  return true;
}

void TDVRKindNetDVR::MakeKeyFrame(std::uint8_t channel, bool sub) {
  if (!Passes(traits_.KeyFrameCheck)) return;
  if (auto fn = DVR(MakeIFrame)) fn(login_, channel, sub ? 1 : 0);
}

// Translates a command into the library's own number. Command 12 is 0 in both tables, but 24 is 4
// in one and 8 in the other. A command absent from the table gives 255.
std::int32_t TDVRKindNetDVR::PTZCode(TPTZCodes table, std::uint16_t command) {
  if (table == TPTZCodes::Unchanged) return command;
  struct Code {
    std::uint16_t command;
    std::int32_t code;
  };
  // The family's table, by command code.
  static constexpr Code kTable[] = {{10, 2},  {11, 3},  {12, 0},  {13, 1},  {14, 32}, {15, 34},
                                    {16, 33}, {17, 35}, {18, 39}, {19, 40}, {20, 8},  {21, 9},
                                    {22, 6},  {23, 7},  {24, 4},  {25, 5},  {26, 13}, {27, 14},
                                    {28, 43}, {29, 44}, {30, 11}, {31, 12}, {32, 10}};
  // The XM library numbers directions, lens, presets, scan and the
  // auxiliary switches in one run from 0.
  static constexpr Code kXM[] = {{12, 0},  {13, 1},  {10, 2},  {11, 3},  {14, 4},  {15, 5},
                                 {16, 6},  {17, 7},  {24, 8},  {25, 9},  {23, 10}, {22, 11},
                                 {20, 12}, {21, 13}, {30, 14}, {31, 15}, {32, 16}, {18, 17},
                                 {19, 18}, {26, 19}, {27, 20}, {28, 21}, {29, 22}};
  if (table == TPTZCodes::Table) {
    for (const Code& c : kTable)
      if (c.command == command) return c.code;
  } else {
    for (const Code& c : kXM)
      if (c.command == command) return c.code;
  }
  return 255;
}

// Scales a speed of 0 to 100 down to 1 to 8: 50 gives 4, 100 gives 8, and 5 gives 0.4, which
// rounds to 0 and is raised to 1. Scaling a preset index would address the wrong preset, so those
// commands skip it.
std::int32_t TDVRKindNetDVR::PTZSpeed(TPTZCodes table, std::uint16_t command, std::uint16_t value) {
  if (table == TPTZCodes::Unchanged) return value;
  // Preset set, clear and go carry the preset index.
  if (command >= 30 && command <= 32) return value;
  const auto speed = static_cast<std::int32_t>(std::lround(value * 8.0 / 100.0));
  return speed == 0 ? 1 : speed;
}

std::int32_t TDVRKindNetDVR::PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) {
  if (!LoggedIn) return 0;
  auto fn = DVR(PTZControl);
  return fn ? fn(login_, channel, PTZCode(traits_.PTZ, command), PTZSpeed(traits_.PTZ, command, value)) : 0;
}

// Uses the same translation as PTZControl, so a stop names the same code and speed as the start it
// ends.
std::int32_t TDVRKindNetDVR::PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) {
  if (!LoggedIn) return 0;
  auto fn = DVR(PTZStopControl);
  return fn ? fn(login_, channel, PTZCode(traits_.PTZ, command), PTZSpeed(traits_.PTZ, command, speed)) : 0;
}

bool TDVRKindNetDVR::PTZControlEx(std::uint8_t channel, std::uint16_t command,
                                  const std::vector<std::int32_t>& values) {
  if (!traits_.PTZEx) return TNetDVRBase::PTZControlEx(channel, command, values);
  // Four values or none: fewer is nothing the library can take.
  if (!LoggedIn || values.size() < 4) return false;
  auto fn = Library().Get<PTZControlExFn>("PTZControlEx");
  if (fn == nullptr) return false;
  // Four 16-bit values.
  auto v = [&](std::size_t i) { return static_cast<LONG>(static_cast<WORD>(values[i])); };
  // Each value goes as its low 16 bits without sign: -1 becomes 65535. The mask lets only the low
  // byte of the library's answer decide success, as in other calls here.
  return fn(login_, channel, PTZCode(traits_.PTZ, command), v(0), v(1), v(2), v(3)) & 0xFF;
}

std::int32_t TDVRKindNetDVR::SetVideoParam(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (!traits_.VideoParam) return TNetDVRBase::SetVideoParam(a, b, c);
  auto fn = Library().Get<SetVideoParamFn>("SetVideoParam");
  return fn ? fn(login_, a, b, c) : -1;
}

// Passes device sound on to OnTalkData as PCM. Blocks of another kind, or with no listener, are
// dropped before Heard, so they do not count as heard.
void TDVRKindNetDVR::TalkReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind) {
  if (kind != VENDORNET_TALK_FROM_DEVICE || !OnTalkData || buffer == nullptr) return;
  talk_.Heard();
  DecodeTalk(voice_, buffer, length, kTalkDecoded, this, OnTalkData);
}

bool TDVRKindNetDVR::StartTalk() { return talk_.Start(Library(), LoggedIn, login_, &TalkCallbackProc, this); }

std::int32_t TDVRKindNetDVR::SendTalkData(const void* pcm, int length) {
  return talk_.SendG711(Library(), voice_, pcm, length, kTalkBlockMax, true);
}

// Only kinds 0 and 1 are passed on to the device.
bool TDVRKindNetDVR::Reboot(std::uint8_t kind) {
  if (!Passes(traits_.RebootCheck) || kind > 1) return false;
  auto fn = DVR(DeviceControl);
  return fn && (fn(login_, kind, 0) & 0xFF);
}

bool TDVRKindNetDVR::SetRecordState(std::uint8_t channel, char state) {
  return Passes(traits_.RecordCheck) && SetRecordStateText(Library(), login_, channel, state, true);
}

// Rows with RecordWritesOne ignore the kind and write '1'; the others turn it into a digit.
// StopDVRRecord writes '0' through the same route.
bool TDVRKindNetDVR::StartDVRRecord(std::uint8_t channel, std::int32_t kind) {
  return SetRecordState(channel, traits_.RecordWritesOne ? '1' : RecordKindDigit(kind));
}

bool TDVRKindNetDVR::StopDVRRecord(std::uint8_t channel) { return SetRecordState(channel, '0'); }

// Builds the record afresh instead of reading the old one, so entries not filled go out as zero
// and replace whatever was shown. Shown lines are packed to the front: if the first and third of
// three are shown, they go to offsets 4 and 56.
std::int32_t TDVRKindNetDVR::SetShowString(std::uint8_t channel, const std::vector<TShowText>& lines, int count) {
  auto set = DVR(SetDVRConfig);
  if (set == nullptr) return 0;
  std::vector<std::uint8_t> record(kShowSize, 0);
  WriteAt<std::uint32_t>(record, 0, kShowSize);
  int entry = 0;
  // The smallest of the three bounds the loop, so a count larger than the list reads nothing past
  // it, and a negative count sends an empty record.
  const int looked = std::min<int>({count, kShowEntries, static_cast<int>(lines.size())});
  for (int i = 0; i < looked; ++i) {
    const TShowText& line = lines[static_cast<std::size_t>(i)];
    if (line.Show == 0) continue;
    const std::size_t at = 4 + 52 * static_cast<std::size_t>(entry++);
    const std::string text = line.Text.substr(0, kShowText);
    WriteAt<std::uint16_t>(record, at, static_cast<std::uint16_t>(line.Show & 0x7F));
    WriteAt<std::uint16_t>(record, at + 2, static_cast<std::uint16_t>(text.size()));
    WriteAt<std::uint16_t>(record, at + 4, static_cast<std::uint16_t>(line.X));
    WriteAt<std::uint16_t>(record, at + 6, static_cast<std::uint16_t>(line.Y));
    // The last entry starts at 160, so a full text of 44 bytes covers 168 to 211, the record's
    // very end. Such a text has no closing zero; the length stored at offset 2 of the entry ends
    // it.
    std::memcpy(record.data() + at + 8, text.data(), text.size());
  }
  return set(login_, kShowCommand, channel, record.data(), kShowSize) & 0xFF;
}

// Drops the old handle and arms the alarm anew through RearmAlarm. lock_ may already be held by
// the same thread, which its recursive kind allows.
bool TDVRKindNetDVR::StartAlarm() {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  if (traits_.LockAlarm) guard.lock();
  if (!Passes(traits_.AlarmCheck)) return false;
  AlarmHandle = -1;
  if (traits_.StartAlarmLoginTest && login_ < 1) return false;
  return RearmAlarm(Library(), login_, this, AlarmArmed);
}

bool TDVRKindNetDVR::StopAlarm() {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
  if (traits_.LockAlarm) guard.lock();
  if (!Passes(traits_.AlarmCheck)) return false;
  auto stop = DVR(StopAlarm);
  const bool ok = stop && (stop(login_) & 0xFF);
  // The flag falls only when the library confirms the stop, so a refused stop leaves the alarm
  // marked as armed.
  if (ok) AlarmArmed = false;
  return ok;
}

// Sends the time in the form the row's library takes: six 32-bit numbers from year to second, the
// SYSTEMTIME as a configuration record, or the SYSTEMTIME through SetTimer. The first form leaves
// out weekday and milliseconds.
std::int32_t TDVRKindNetDVR::SetTime(const SYSTEMTIME& time) {
  switch (traits_.Time) {
    case TTimeRoute::Command8Fields: {
      const std::int32_t record[6] = {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
      return SetConfig(0, kTimeCommand, record, sizeof record);
    }
    case TTimeRoute::Command8Record: {
      const SYSTEMTIME copy = time;
      return SetConfig(0, kTimeCommand, &copy, sizeof copy);
    }
    case TTimeRoute::SetTimer: {
      // The other two routes get this test from SetConfig; this one calls the library directly.
      if (!LoggedIn) return 0;
      auto fn = DVR(SetTimer);
      const SYSTEMTIME copy = time;
      return fn ? fn(login_, &copy, sizeof copy) & 0xFF : 0;
    }
  }
  return 0;
}

// Goes on after a failed name, so one bad channel does not keep the others from being read. A
// missing channel object is passed over and does not count as a failure.
bool TDVRKindNetDVR::GetChannelNames() {
  if (!LoggedIn) return false;
  bool all = true;
  for (int i = 0; i < ChannelCount; ++i)
    if (TDVRChannel* channel = GetChannel(i))
      if (!ReadChannelName(channel)) all = false;
  return all;
}

// Writes one record and answers the low byte of the library's result, 0 meaning failure. A null
// buffer is accepted only with size 0.
std::int32_t TDVRKindNetDVR::SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) {
  if (!LoggedIn) return 0;
  auto set = DVR(SetDVRConfig);
  if (set == nullptr || size < 0 || (buffer == nullptr && size > 0)) return 0;
  if (command == 0) {
    // The whole configuration goes as one block of its fixed size; more
    // than that is not a configuration of this device.
    if (size > kFullConfigSize) return 0;
    // A shorter block is filled up with zeros: 5000 bytes given leave 252 zero bytes at the end.
    std::vector<std::uint8_t> block(kFullConfigSize, 0);
    if (size > 0) std::memcpy(block.data(), buffer, static_cast<std::size_t>(size));
    return set(login_, 0, channel, block.data(), kFullConfigSize) & 0xFF;
  }
  return set(login_, static_cast<LONG>(command), channel, buffer, size) & 0xFF;
}

// Answers the number of bytes read, or -1. Command 0, the whole configuration, can be written
// through SetConfig but not read here.
std::int32_t TDVRKindNetDVR::GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) {
  if (!LoggedIn || command == 0) return -1;
  auto get = DVR(GetDVRConfig);
  if (get == nullptr || buffer == nullptr || size < 0) return -1;
  LONG length = size;
  if (!(get(login_, static_cast<LONG>(command), channel, buffer, &length) & 0xFF)) return -1;
  // The answered length is held within the caller's buffer size, so callers never see a count
  // beyond what they offered.
  return std::clamp<LONG>(length, 0, size);
}

// Turns the library's text, one character per channel, into bits: "1010" sets bits 0 and 2, so
// mask is 5. Rows with WorkStateBits of 0 do not offer this.
bool TDVRKindNetDVR::GetWorkState(std::uint32_t& mask) {
  if (traits_.WorkStateBits <= 0) return false;
  auto query = DVR(QueryRecord);
  if (query == nullptr) return false;
  char text[kWorkStateLength + 1] = {};
  LONG length = kWorkStateLength;
  const bool ok = query(login_, text, &length) & 0xFF;
  // Cleared even when the query fails; the two earlier returns leave the caller's mask as it was.
  mask = 0;
  if (!ok) return false;
  // The mask has 32 bits, so the shift below must stay under 32 whatever length the library
  // answers.
  const int n = std::min<int>({static_cast<int>(std::clamp<LONG>(length, 0, kWorkStateLength)),
                               traits_.WorkStateBits, 32});
  for (int i = 0; i < n; ++i)
    if (text[i] == '1') mask |= 1u << i;
  return true;
}

std::int32_t TDVRKindNetDVR::SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) {
  return traits_.Search ? SearchVendorDevices(Library(), timeout, buffer, count) : 0;
}

std::int32_t TDVRKindNetDVR::SearchSetDevice(std::int32_t index, const std::string& user,
                                             const std::string& password, const void* record) {
  return traits_.Search ? SetVendorSearchDevice(Library(), index, user, password, record) : 0;
}

// The caller sizes the vector to the record it wants. A short answer counts as failure, since the
// setters write the record back and would otherwise overwrite the device's missing part with
// zeros.
bool TDVRKindNetDVR::ReadRecord(std::int32_t channel, std::uint32_t command, std::vector<std::uint8_t>& record) {
  std::fill(record.begin(), record.end(), 0);
  return GetConfig(channel, command, record.data(), static_cast<int>(record.size())) ==
         static_cast<std::int32_t>(record.size());
}

namespace {
// Command 3 goes back with the size its record states, never more than was read.
int ChannelRecordSize(const std::vector<std::uint8_t>& record) {
  // A stated 300 sends 300 bytes, a stated 500 is held to the 340 read, and 0 sends all 340.
  const int stated = ReadAt<std::uint16_t>(record, 0);
  return stated > 0 ? std::min(stated, static_cast<int>(record.size())) : static_cast<int>(record.size());
}
}  // namespace

// Lists only the entries shown, so a line's place in the result need not be its place in the
// record. Any positive length is accepted: the buffer starts as zeros, and entries that did not
// arrive read as not shown.
bool TDVRKindNetDVR::GetShowStrings(std::uint8_t channel, std::vector<TShowText>& lines, int& count) {
  lines.clear();
  count = 0;
  std::vector<std::uint8_t> record(kShowSize, 0);
  const std::int32_t got = GetConfig(channel, kShowCommand, record.data(), kShowSize);
  if (got <= 0) return false;
  for (int i = 0; i < kShowEntries; ++i) {
    const std::size_t at = 4 + 52 * static_cast<std::size_t>(i);
    const auto show = ReadAt<std::uint16_t>(record, at);
    if (show == 0) continue;
    TShowText line;
    line.Show = static_cast<std::uint8_t>(show);
    // The stated length comes from the device and is held to the 44 bytes of the text field, so it
    // cannot run into the next entry.
    const std::size_t length = std::min<std::size_t>(ReadAt<std::uint16_t>(record, at + 2), kShowText);
    line.Text = TextAt(record, at + 8, length);
    line.X = ReadAt<std::uint16_t>(record, at + 4);
    line.Y = ReadAt<std::uint16_t>(record, at + 6);
    lines.push_back(line);
  }
  count = static_cast<int>(lines.size());
  return true;
}

// Changes four fields of the channel record and returns the rest as read. The unnamed arguments
// have no effect. If the read fails, nothing is written and the answer is 0.
std::int32_t TDVRKindNetDVR::SetOsdConfig(std::uint8_t channel, std::int32_t show, std::int32_t x, std::int32_t y,
                                          std::int32_t, std::int32_t attribute, std::int32_t) {
  std::vector<std::uint8_t> record(kChannelSize);
  if (!ReadRecord(channel, kChannelCommand, record)) return 0;
  WriteAt<std::int32_t>(record, 252, attribute);
  WriteAt<std::int32_t>(record, 260, x);
  WriteAt<std::int32_t>(record, 264, y);
  record[276] = static_cast<std::uint8_t>(show);
  return SetConfig(channel, kChannelCommand, record.data(), ChannelRecordSize(record));
}

// Reads the fields SetOsdConfig writes. The record supplies no type or week here, so both come
// back as 0.
bool TDVRKindNetDVR::GetOsdConfig(std::uint8_t channel, std::int32_t& show, std::int32_t& x, std::int32_t& y,
                                  std::int32_t& type, std::int32_t& attribute, std::int32_t& week) {
  std::vector<std::uint8_t> record(kChannelSize);
  if (!ReadRecord(channel, kChannelCommand, record)) return false;
  show = record[276];
  x = ReadAt<std::int32_t>(record, 260);
  y = ReadAt<std::int32_t>(record, 264);
  attribute = ReadAt<std::int32_t>(record, 252);
  type = 0;
  week = 0;
  return true;
}

// The record keeps the gateway right after the mask and the DNS address far behind at 1144, unlike
// the order of the arguments. Offsets 30, 46 and 62 lie 16 bytes apart, so a wider text would
// spill into its neighbour.
std::int32_t TDVRKindNetDVR::SetNetConfig(std::uint8_t channel, const std::string& ip, std::int32_t port,
                                          const std::string& mask, const std::string& dns,
                                          const std::string& gateway) {
  std::vector<std::uint8_t> record(kNetSize);
  if (!ReadRecord(channel, kNetCommand, record)) return 0;
  // The port's field has 16 bits; a larger number loses its upper part.
  WriteAt<std::uint16_t>(record, 22, static_cast<std::uint16_t>(port));
  PutText(record, 30, 16, ip);
  PutText(record, 46, 16, mask);
  PutText(record, 62, 16, gateway);
  PutText(record, 1144, 16, dns);
  return SetConfig(channel, kNetCommand, record.data(), kNetSize);
}

bool TDVRKindNetDVR::GetNetConfig(std::uint8_t channel, std::string& ip, std::int32_t& port, std::string& mask,
                                  std::string& dns, std::string& gateway) {
  std::vector<std::uint8_t> record(kNetSize);
  if (!ReadRecord(channel, kNetCommand, record)) return false;
  port = ReadAt<std::uint16_t>(record, 22);
  ip = TextAt(record, 30, 16);
  mask = TextAt(record, 46, 16);
  gateway = TextAt(record, 62, 16);
  dns = TextAt(record, 1144, 16);
  return true;
}

// Writes the colours into the channel record of command 3, while GetVideoColor reads them from the
// smaller record of command 4 at other offsets. A change to one layout does not carry over to the
// other.
std::int32_t TDVRKindNetDVR::SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation,
                                           int hue) {
  std::vector<std::uint8_t> record(kChannelSize);
  if (!ReadRecord(channel, kChannelCommand, record)) return 0;
  // Each value is one byte of the record: out-of-range values are held at its ends.
  record[208] = ColorByte(brightness);
  record[209] = ColorByte(contrast);
  record[210] = ColorByte(saturation);
  record[211] = ColorByte(hue);
  return SetConfig(channel, kChannelCommand, record.data(), ChannelRecordSize(record));
}

bool TDVRKindNetDVR::GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) {
  std::vector<std::uint8_t> record(kColorSize);
  if (!ReadRecord(channel, kColorCommand, record)) return false;
  brightness = record[56];
  contrast = record[57];
  saturation = record[58];
  hue = record[59];
  return true;
}

// Sets the encoding fields of the channel record. Most are single bytes, so a value above 255
// keeps only its low byte; byte 39, between frame rate and resolution, goes back as it was read.
std::int32_t TDVRKindNetDVR::SetCompressConfig(std::uint8_t channel, std::int32_t quality, std::int32_t streamType,
                                               std::int32_t resolution, std::int32_t frameRate,
                                               std::int32_t bitRateType, std::int32_t bitRate) {
  std::vector<std::uint8_t> record(kChannelSize);
  if (!ReadRecord(channel, kChannelCommand, record)) return 0;
  record[36] = static_cast<std::uint8_t>(streamType);
  record[37] = static_cast<std::uint8_t>(bitRateType);
  record[38] = static_cast<std::uint8_t>(frameRate);
  record[40] = static_cast<std::uint8_t>(resolution);
  record[41] = static_cast<std::uint8_t>(quality);
  WriteAt<std::uint16_t>(record, 52, static_cast<std::uint16_t>(bitRate));
  return SetConfig(channel, kChannelCommand, record.data(), ChannelRecordSize(record));
}

bool TDVRKindNetDVR::GetCompressConfig(std::uint8_t channel, std::int32_t& quality, std::int32_t& streamType,
                                       std::int32_t& resolution, std::int32_t& frameRate, std::int32_t& bitRateType,
                                       std::int32_t& bitRate) {
  std::vector<std::uint8_t> record(kChannelSize);
  if (!ReadRecord(channel, kChannelCommand, record)) return false;
  streamType = record[36];
  bitRateType = record[37];
  frameRate = record[38];
  resolution = record[40];
  quality = record[41];
  bitRate = ReadAt<std::int32_t>(record, 52);
  return true;
}

// The members, one row each.
using C = TSlotCheck;
using K = TStreamKinds;
using P = TPTZCodes;
using N = TNameSource;
using T = TTimeRoute;

// clang-format off
//                                      class         id  header  kinds        2nd    PTZ           Ex     VParam names             len  time                 work rec'1' init zero0  actAfter silent  open        close       keyframe    alarm       record      reboot      alarmTest dropOnly stopAlarm clrHdrs clrArmed either  lkAct  lkOut  lkAlarm lkOpen reentry search trace
const TDVRKindTraits TDHNetDVR::kTraits{"TDHNetDVR",   1, "DHAV", K::Kind0Data,     true,  P::Table,     false, false, N::Command3,       340, T::Command8Fields,  0,   false, 0,  false, false,   false,  C::LoggedIn, C::None,    C::None,    C::None,    C::None,    C::None,    true,     false,   true,     false,  false,   false,  false, false, false,  false, false,  true,  nullptr};
// Here kinds 0 and 64 both count as headers, and a recording is started with '1' whatever kind is
// asked.
const TDVRKindTraits THBNetDVR::kTraits{"THBNetDVR",   2, nullptr, K::Header0Or64,  false, P::Unchanged, false, false, N::GetChannelName, 261, T::SetTimer,        32,  true,  0,  false, true,    true,   C::Active,   C::Active,  C::Active,  C::Active,  C::None,    C::LoggedIn, true,    true,    true,     false,  false,   false,  false, false, false,  false, false,  true,  nullptr};
// The one row that leaves its streams to the library's logout, clearing only the stored headers.
// Its login starts at -1, so a logout before any login does nothing.
const TDVRKindTraits TLCNetDVR::kTraits{"TLCNetDVR",   3, nullptr, K::Header0Data12, false, P::Unchanged, false, false, N::GetChannelName, 261, T::Command8Record,  0,   false, -1, false, true,    true,   C::Active,   C::Active,  C::Active,  C::Active,  C::Active,  C::None,    true,     true,    true,     true,   false,   false,  true,  true,  true,   false, false,  true,  "lc"};
// Turns a login of 0 into -1, and clears the armed flag on logout even if the library refused to
// stop the alarm.
const TDVRKindTraits THHNetDVR::kTraits{"THHNetDVR",   4, nullptr, K::Header0,      false, P::Unchanged, false, false, N::GetChannelName, 261, T::SetTimer,        32,  true,  0,  true,  true,    true,   C::Active,   C::None,    C::Active,  C::LoggedIn, C::None,   C::LoggedIn, true,    true,    true,     false,  true,    false,  true,  false, false,  false, false,  true,  nullptr};
// No call is gated here, and a logout does not stop the alarm first.
const TDVRKindTraits TWWANetDVR::kTraits{"TWWANetDVR", 13, nullptr, K::Header0,     false, P::Unchanged, false, false, N::GetChannelName, 261, T::SetTimer,        32,  true,  0,  false, false,   false,  C::None,     C::None,    C::None,    C::None,    C::None,    C::None,    true,     true,    false,    false,  false,   false,  false, false, false,  false, false,  true,  nullptr};
// The sub streams' second login is guarded by lock_ on open and close, and a logout goes ahead
// when only that login is left. This row alone has its own PTZ numbering and SetVideoParam.
const TDVRKindTraits TXMNetDVR::kTraits{"TXMNetDVR",  18, "XMAV", K::AllData,       true,  P::XMTable,   true,  true,  N::GetChannelName, 340, T::SetTimer,        0,   false, 0,  false, false,   false,  C::Active,   C::Active,  C::Active,  C::Active,  C::None,    C::None,    true,     false,   true,     false,  false,   true,   false, false, false,  true,  false,  true,  nullptr};
// Without search, SearchDevices and SearchSetDevice answer 0 and never reach the library.
const TDVRKindTraits TGSNetDVR::kTraits{"TGSNetDVR",  23, nullptr, K::Header0Data12, false, P::Unchanged, false, false, N::GetChannelName, 261, T::Command8Record,  0,   false, 0,  false, false,   false,  C::Active,   C::Active,  C::Active,  C::Active,  C::Active,  C::None,    true,     false,   true,     false,  false,   false,  false, false, true,   false, false,  false, "lc"};
const TDVRKindTraits THWNetDVR::kTraits{"THWNetDVR",  27, nullptr, K::Header0Data12, false, P::Unchanged, false, false, N::GetChannelName, 261, T::SetTimer,        0,   false, 0,  false, false,   false,  C::Active,   C::Active,  C::Active,  C::Active,  C::Active,  C::None,    true,     false,   true,     false,  false,   false,  true,  true,  true,   false, false,  false, nullptr};
// StartAlarm skips its test for a positive login here and leaves the decision to RearmAlarm.
const TDVRKindTraits THYNetDVR::kTraits{"THYNetDVR",  34, "HYAV", K::Kind0Data,     true,  P::Table,     true,  false, N::Command3,       340, T::Command8Fields,  0,   false, 0,  false, false,   true,   C::None,     C::None,    C::None,    C::None,    C::None,    C::None,    false,    false,   true,     false,  false,   false,  false, false, false,  false, false,  true,  nullptr};
// The one row with the re-entry flag: a SetActive called from a handler inside SetActive returns
// without doing anything.
const TDVRKindTraits TCSNetDVR::kTraits{"TCSNetDVR",  35, nullptr, K::Header0,      false, P::Unchanged, false, false, N::GetChannelName, 261, T::SetTimer,        32,  true,  0,  false, false,   false,  C::Active,   C::None,    C::None,    C::LoggedIn, C::None,   C::None,    true,     false,   true,     false,  false,   false,  true,  false, false,  false, true,   true,  nullptr};
// clang-format on

}  // namespace devmux
