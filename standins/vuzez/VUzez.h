#pragma once
// The talk-audio automation server's types, as its clients see them: the
// wave input (capture from the sound card, handed out in blocks through an
// event) and the wave output (blocks written to the sound card). The objects
// are made by the server's DllGetClassObject (CreateComObject in
// core/ComObjectAPI.h). Every integer argument crosses as a VT_I4 variant.
//
// Sound is 16-bit (or 8-bit) linear PCM, mono unless told otherwise:
// - VUzezIn::Start(blocksPerSecond, channels, sixteenBit, rate): a block of
//   rate / blocksPerSecond frames is handed to OnWaveData as soon as it is
//   captured; rate 0 is 8000 Hz, 1 is 11025 Hz, 2 is 16000 Hz.
// - VUzezOut::Open(channels, rate, sixteenBit, bufferBytes, buffers): rate as
//   for Start; at most buffers * bufferBytes bytes wait for the sound card,
//   beyond that the oldest go.
// Start and Open answer E_FAIL when there is no sound device for them.
#include "compat/automation.h"

namespace vuzez {

constexpr GUID CLSID_VUzezIn = {0x5B1C62A0, 0x7E41, 0x4C2B, {0x9A, 0x11, 0x30, 0x6D, 0x52, 0x80, 0x41, 0x01}};
constexpr GUID CLSID_VUzezOut = {0x5B1C62A0, 0x7E41, 0x4C2B, {0x9A, 0x11, 0x30, 0x6D, 0x52, 0x80, 0x41, 0x02}};
constexpr GUID IID_VUzezIn = {0x5B1C62A1, 0x7E41, 0x4C2B, {0x9A, 0x11, 0x30, 0x6D, 0x52, 0x80, 0x41, 0x01}};
constexpr GUID IID_VUzezOut = {0x5B1C62A1, 0x7E41, 0x4C2B, {0x9A, 0x11, 0x30, 0x6D, 0x52, 0x80, 0x41, 0x02}};

// The sample rate of a rate code; 0 for an unknown one.
constexpr int RateOfCode(LONG code) { return code == 0 ? 8000 : code == 1 ? 11025 : code == 2 ? 16000 : 0; }

// Raised on the thread that owns the capture (the one that called Start).
class VUzezInEvents {
 public:
  // data: a byte array of size bytes; the handler copies what it keeps.
  virtual HRESULT OnWaveData(const VARIANT& data, LONG size) = 0;

 protected:
  ~VUzezInEvents() = default;
};

class VUzezIn : public IAutoObject, public IEventSource<VUzezInEvents> {
 public:
  virtual HRESULT Start(VARIANT blocksPerSecond, VARIANT channels, VARIANT sixteenBit, VARIANT rate) = 0;
  // Nothing happens when no capture runs.
  virtual HRESULT Stop() = 0;

 protected:
  ~VUzezIn() = default;
};

class VUzezOut : public IAutoObject {
 public:
  virtual HRESULT Open(VARIANT channels, VARIANT rate, VARIANT sixteenBit, VARIANT bufferBytes,
                       VARIANT buffers) = 0;
  // data: a byte array holding at least size bytes. S_FALSE when the output
  // is not open.
  virtual HRESULT Write(const VARIANT& data, VARIANT size) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~VUzezOut() = default;
};

}  // namespace vuzez
