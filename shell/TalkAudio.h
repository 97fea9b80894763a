#pragma once
// The main window's side of the talk-audio server: the wave input, whose
// captured blocks go to a handler, and the wave output, which plays the
// device's sound. Both are made through one factory, so that tests can hand
// in recording fakes; by default the server library "VUzez.dll" beside the
// program makes them.
#include <functional>
#include <memory>

#include "compat/automation.h"
#include "standins/vuzez/VUzez.h"

// Makes an object of the talk-audio server (CreateComObject's contract).
using TTalkObjectFactory = std::function<HRESULT(const GUID& clsid, const GUID& iid, void** object)>;

class TWaveIn {
 public:
  // nullptr when the server cannot make the object.
  static std::unique_ptr<TWaveIn> Create(const TTalkObjectFactory& factory);
  ~TWaveIn();
  TWaveIn(const TWaveIn&) = delete;
  TWaveIn& operator=(const TWaveIn&) = delete;

  // The four integer arguments of the server's Start, in order.
  bool Start(LONG a, LONG b, LONG c, LONG d);
  void Stop();
  // Called on the thread that delivers the captured blocks.
  std::function<void(const VARIANT& data, LONG size)> OnWaveData;

 private:
  struct Sink : vuzez::VUzezInEvents {
    TWaveIn* Owner = nullptr;
    HRESULT OnWaveData(const VARIANT& data, LONG size) override;
  };
  explicit TWaveIn(vuzez::VUzezIn* in);
  vuzez::VUzezIn* in_;
  Sink sink_;
};

class TWaveOut {
 public:
  static std::unique_ptr<TWaveOut> Create(const TTalkObjectFactory& factory);
  ~TWaveOut();
  TWaveOut(const TWaveOut&) = delete;
  TWaveOut& operator=(const TWaveOut&) = delete;

  // The five integer arguments of the server's Open, in order.
  bool Open(LONG a, LONG b, LONG c, LONG d, LONG e);
  void Close();
  // Callable from any thread.
  void Write(const VARIANT& data, LONG size);

 private:
  explicit TWaveOut(vuzez::VUzezOut* out) : out_(out) {}
  vuzez::VUzezOut* out_;
};

// The factory over the server library beside the program.
TTalkObjectFactory DefaultTalkObjectFactory();
