/*
 * Carries the shared part of a device adapter: log-in switching, the channel list, opening and
 * closing of streams, and the path of stream data to its listeners. BuildChannels fills the list
 * and publishes ChannelCount; a channel then opens a stream through its device's OpenChannel and
 * keeps the handle in its TSubChannel. DispatchHeader and DispatchData walk from stream to channel
 * to device and drop what arrives while the device does not accept data. Locks guard the header,
 * each channel's opening and closing, and the two lists. An adapter must end tours and close
 * streams while it is still whole, since both call its virtual methods.
 */
#include "core/NetDVRCore.h"

#include <cstring>

#include "compat/strutil.h"
#include "core/CruiseCore.h"
#include "core/Language.h"
#include "core/Utilities.h"

// The position is the type code, so rows may not be inserted or reordered: "hxv series" sits at
// index 10, which is HXTypeCode.
const char* const DVRSeriesNames[DVRSeriesCount] = {
    "hik series",         "dah series",         "hab series",         "lac series",
    "hah series",         "vzr series",         "hie series(unused)", "tdy series",
    "yan series",         "yiw series",         "hxv series",         "jbv series",
    "ssv series(unused)", "wwa series",         "grt series",         "haich series",
    "tps sereis",         "wsv sereis",         "xmv series",         "ipnc series",
    "dlk series",         "tmc series",         "qvc series",         "gsv series",
    "szy series",         "ant series",         "abv series",         "hwv series",
    "tan series",         "ane series",         "bst series",         "apl series",
    "reserved 2(unused)", "reserved 3(unused)", "reserved 4(unused)", "reserved 5(unused)",
    "reserved 6(unused)", "user defined"};

const char* const DVRKindNames[4] = {"None", "DVR", "DVS", "IPCam"};

TAdapterClass AdapterClassFor(int typeCode, bool iotcNetBound) {
  if (typeCode == HXTypeCode) return TAdapterClass::HX;
  if (typeCode == P2PTypeCode && iotcNetBound) return TAdapterClass::Iotc;
  return TAdapterClass::Hik;
}


// ---------------------------------------------------------------- TSubChannel

void TSubChannel::SetHeader(const void* buffer, int length) {
  // A negative length becomes 0 here, before the cast to size_t could turn it into a huge copy;
  // 3000 becomes 2048.
  if (length < 0) length = 0;
  if (length > MaxHeaderLength) length = MaxHeaderLength;
  std::lock_guard g(headerLock_);
  if (length > 0) std::memcpy(header_, buffer, static_cast<std::size_t>(length));
  headerLength_ = length;
  headerReady_ = true;
  // Raised under the same lock as the bytes, so CopyHeader hands out a serial that belongs to the
  // bytes it copies. A header with identical content counts as new too.
  ++headerSerial_;
}

void TSubChannel::ClearHeader() {
  // The serial stays as it is, so the next header stored still differs from one a reader copied
  // before the clearing.
  std::lock_guard g(headerLock_);
  headerReady_ = false;
  headerLength_ = 0;
}

bool TSubChannel::WaitHeader(WORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (headerLength_.load() <= 0) {
    // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms. With a timeout of 0 the loop ends without sleeping.
    if (static_cast<DWORD>(GetTickCount() - start) >= timeoutMs) break;
    compat::Sleep(10);
  }
  return headerLength_.load() > 0;
}

int TSubChannel::CopyHeader(void* buffer, int size, std::uint32_t* serial) const {
  std::lock_guard g(headerLock_);
  // The serial is given even when no header is stored and the answer is 0.
  if (serial != nullptr) *serial = headerSerial_.load();
  int n = headerLength_.load();
  if (n > size) n = size;
  if (n <= 0) return 0;
  std::memcpy(buffer, header_, static_cast<std::size_t>(n));
  return n;
}

std::vector<BYTE> TSubChannel::HeaderBytes() const {
  std::lock_guard g(headerLock_);
  return std::vector<BYTE>(header_, header_ + headerLength_.load());
}

// ---------------------------------------------------------------- TDVRChannel

std::string DefaultChannelName(int index) {
  return FillIn(Translate("摄像机%s"), {compat::Format("%.2d", index + 1)});
}

TDVRChannel::TDVRChannel(int index, TNetDVRBase* device)
    : Index(index), Name(DefaultChannelName(index)), Device(device) {
  Streams[0] = std::make_unique<TSubChannel>(this, 0);
  Streams[1] = std::make_unique<TSubChannel>(this, 1);
}

TDVRChannel::~TDVRChannel() {
  // The tour goes first because its steps use this channel and its device. Closing the streams
  // also goes through Device, which must therefore outlive the channel.
  Cruise.reset();
  CloseStream(0);
  CloseStream(1);
}

bool TDVRChannel::OpenStream(int streamIndex) {
  TSubChannel& s = GetStream(streamIndex);
  // True here means only that an opening is under way; the handle may still be -1.
  if (s.Opening) return true;  // another thread is opening it
  compat::CsGuard g(lock_);
  s.Opening = true;
  s.Counter = 0;
  // A thread that passed the check above before Opening was set waits at the lock, then finds the
  // handle here and does not open the stream twice.
  if (Device->Active && s.Handle == -1) {
    s.Handle = Device->OpenChannel(static_cast<BYTE>(Index), 0, s.Kind, nullptr);
    s.Opened = (s.Handle != -1);
  }
  const bool result = (s.Handle != -1);
  s.Opening = false;
  return result;
}

void TDVRChannel::CloseStream(int streamIndex) {
  TSubChannel& s = GetStream(streamIndex);
  compat::CsGuard g(lock_);
  if (!Device->Active || s.Handle < 0) {
    s.Opened = false;
  } else if (Device->CloseChannel(s.Handle)) {
    // Reached only when the device confirms the closing. After a refusal the handle, Opened and
    // the header all stay, so a later call can try again.
    s.Handle = -1;
    s.Opened = false;
  }
  if (!s.Opened) {
    s.ClearHeader();
    s.Counter = 0;
  }
}

void TDVRChannel::SetHeader(const void* buffer, int length, int streamIndex) {
  GetStream(streamIndex).SetHeader(buffer, length);
}

bool TDVRChannel::SetCruise(const std::string& definition) {
  if (definition.empty()) {
    Cruise.reset();
    return true;
  }
  if (!Cruise) {
    Cruise = std::make_unique<TCruise>();
    // The handler captures this, which holds because the channel owns the tour and frees it first
    // in its destructor. The tour object is made once; a new definition restarts the same one.
    Cruise->OnCruise = [this](TCruise*, int preset) {
      Device->PTZControl(static_cast<BYTE>(Index), 32, static_cast<WORD>(preset));
    };
  }
  Cruise->Start(definition);
  return Cruise->Running();
}

// ---------------------------------------------------------------- TNetDVRBase

TNetDVRBase::TNetDVRBase() = default;

TNetDVRBase::~TNetDVRBase() {
  // A channel freed with a handle would close it through CloseChannel, which
  // no longer exists at this point: every handle is forgotten first.
  ClearStreams();
  ClearChannels();
}

bool TNetDVRBase::PTZSelZoom(BYTE, WORD, std::span<const int>) { return true; }

bool TNetDVRBase::SetDrawCallback(TDrawFunc drawFunc, void* data) {
  DrawFunc = drawFunc;
  DrawData = data;
  return true;
}

bool TNetDVRBase::GetTalkAudioFormat(WAVEFORMATEX& format) {
  // Only these three fields are filled; the others keep what the caller put there.
  format.nChannels = 1;
  format.nSamplesPerSec = 16000;
  format.wBitsPerSample = 16;
  return true;
}

int TNetDVRBase::SearchDevices(int, void*, int&) { return 0; }
int TNetDVRBase::SearchClose() { return 0; }
int TNetDVRBase::SearchSetDevice(int, const std::string&, const std::string&, const void*) {
  return 0;
}
int TNetDVRBase::SetCommandTimeout(int) { return 0; }
int TNetDVRBase::ReservedSlot51() { return 0; }

TDVRChannel* TNetDVRBase::GetChannel(int index) {
  if (index < 0 || index >= ChannelCount) return nullptr;
  auto list = channels_.LockList();
  // ChannelCount and the list can differ in size, so both limits are checked. The pointer is used
  // after the lock is released and is valid only until ClearChannels.
  if (index >= static_cast<int>(list->size())) return nullptr;
  return (*list)[static_cast<std::size_t>(index)];
}

void TNetDVRBase::SetHost(const std::string& text) {
  Host = text;
  IPValue = static_cast<std::int32_t>(IPToInt(text, false));
  // -1 from IPToInt marks text that is no numeric address. TypeCode must be set before the host,
  // as a P2P device is never marked for resolving.
  NeedsDNS = (TypeCode != P2PTypeCode) && (IPValue == -1);
}

void TNetDVRBase::SetQuality(int value) {
  Quality = value;
  OnQualityChange(this);
}

void TNetDVRBase::RefreshAddress() {
  if (!NeedsDNS) return;
  bool resolved = false;
  const std::string address = ResolveHost(Host, &resolved);
  if (!resolved) return;
  const auto v = static_cast<std::int32_t>(IPToInt(address, false));
  if (v != -1 && v != IPValue) IPValue = v;
}

void TNetDVRBase::ClearChannels() {
  // The list is emptied under its lock, the channels are freed after it: a
  // channel's destructor takes the channel lock, under which an opening
  // stream looks channels up, and the two locks must never nest the other way.
  std::vector<TDVRChannel*> freed;
  {
    auto list = channels_.LockList();
    freed.swap(*list);
    ChannelCount = 0;
  }
  for (TDVRChannel* ch : freed) {
    // The handler gets a channel that is still whole but that GetChannel no longer finds.
    OnChannelFree(ch);
    delete ch;
  }
}

void TNetDVRBase::SwitchLogin(bool value) {
  if (value == Active) return;
  if (value) {
    Active = Login(Host, User, Port, Password);
    if (Active) LoginTime = Now();
  } else {
    // Cleared before Logout, so that with the default AcceptsStreamData blocks arriving during the
    // log-out are dropped.
    Active = false;
    Logout();
  }
}

bool TNetDVRBase::TalkTimedOut(TDateTime lastSent, TDateTime lastReceived) {
  // TDateTime counts days, so 15 seconds is about 0.000174. Silence on either side is enough, and
  // it must be longer than the limit.
  constexpr double kTalkTimeoutDays = 15.0 / compat::kSecondsPerDay;
  const TDateTime now = Now();
  return now - lastSent > kTalkTimeoutDays || now - lastReceived > kTalkTimeoutDays;
}

void TNetDVRBase::StopCruises() {
  // Not under the list lock: freeing a tour waits for its step.
  for (TDVRChannel* ch : channels_.Snapshot()) ch->Cruise.reset();
}

void TNetDVRBase::ClearStreams() {
  openStreams_.Clear();
  // The whole list, not just ChannelCount channels: a later login may have
  // told a smaller count while the list kept its channels.
  auto list = channels_.LockList();
  for (TDVRChannel* ch : *list) {
    // With -1 a later CloseStream makes no library call and just resets the stream's state.
    ch->Streams[0]->Handle = -1;
    ch->Streams[1]->Handle = -1;
  }
}

int TNetDVRBase::RemoveOpenStream(int handle) {
  auto list = openStreams_.LockList();
  for (auto it = list->begin(); it != list->end(); ++it)
    if (it->Handle == handle) {
      const int stream = it->Stream;
      list->erase(it);
      return stream;
    }
  return -1;
}

void TNetDVRBase::CloseOpenStreams() {
  // Walks a copy, so a CloseChannel that takes its entry off the list does not disturb the loop.
  const auto streams = OpenStreams();
  for (auto it = streams.rbegin(); it != streams.rend(); ++it) CloseChannel(it->Handle);
}

void TNetDVRBase::AddOpenStream(int channel, int stream, int handle) {
  openStreams_.Add(TOpenStream{channel, stream, handle});
}

void TNetDVRBase::BuildChannels(int count,
                                const std::function<std::string(int index)>& readName) {
  ClearChannels();
  for (int i = 0; i < count; ++i) {
    auto* ch = new TDVRChannel(i, this);
    channels_.Add(ch);
    if (readName) ch->Name = readName(i);
  }
  // Set last, after ClearChannels made it 0, so GetChannel hands out nothing from a half-built
  // list. The count must fit in a BYTE.
  ChannelCount = static_cast<BYTE>(count);
}

void TNetDVRBase::DispatchHeader(TSubChannel* stream, const BYTE* buffer, int length) {
  if (!stream) return;
  TDVRChannel* channel = stream->Owner;
  TNetDVRBase* device = channel->Device;
  if (!device->AcceptsStreamData()) return;
  channel->SetHeader(buffer, length, stream->Kind);
  device->OnHeader(device);
}

void TNetDVRBase::DispatchData(TSubChannel* stream, const BYTE* buffer, int length) {
  if (!stream) return;
  TDVRChannel* channel = stream->Owner;
  TNetDVRBase* device = channel->Device;
  if (!device->AcceptsStreamData()) return;
  // The buffer is passed on uncopied and the handlers run on the calling thread, so a slow one
  // holds up the stream. LastData is stamped between the device's handler and the channel's.
  device->OnData(device, channel, stream->Kind, buffer, length);
  stream->LastData = Now();
  channel->OnData(device, channel, stream->Kind, buffer, length);
}

std::string LoginFailureText(int failure) {
  switch (failure) {
    case kLoginWrongPassword:
      return Translate("Login failed: wrong user name or password");
    case kLoginNoAnswer:
      return Translate("Login failed: the device does not answer");
    case kLoginRefused:
      return Translate("Login failed: the device refused the login");
    default:
      return {};
  }
}

int HikLoginFailure(DWORD error) {
  switch (error) {
    case 0:
      return kLoginOk;
    case 1:  // user or password refused
      return kLoginWrongPassword;
    case 7:   // no connection
    case 9:   // nothing received
    case 10:  // no answer in time
      return kLoginNoAnswer;
    // Any other code lands here, 3 for example, so an unlisted error is never taken for success.
    default:
      return kLoginRefused;
  }
}
