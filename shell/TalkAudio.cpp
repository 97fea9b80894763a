/*
 * Wraps the COM objects for talk sound in two owning classes, one for capture and one for
 * playback. Create gets the object from a factory, and the wrapper keeps that reference until its
 * destructor releases it. Captured blocks come through the sink to OnWaveData; blocks to play go
 * out through Write.
 */
#include "shell/TalkAudio.h"

#include "core/ComObjectAPI.h"

namespace {

VARIANT I4(LONG v) { return VariantFromLong(v); }

}  // namespace

TTalkObjectFactory DefaultTalkObjectFactory() {
  return [](const GUID& clsid, const GUID& iid, void** object) {
    return CreateComObject("VUzez.dll", clsid, iid, object);
  };
}

std::unique_ptr<TWaveIn> TWaveIn::Create(const TTalkObjectFactory& factory) {
  void* object = nullptr;
  // A success code with a null object counts as failure too, so the constructor can call Advise
  // unchecked.
  if (!factory || FAILED(factory(vuzez::CLSID_VUzezIn, vuzez::IID_VUzezIn, &object)) || object == nullptr)
    return nullptr;
  return std::unique_ptr<TWaveIn>(new TWaveIn(static_cast<vuzez::VUzezIn*>(object)));
}

TWaveIn::TWaveIn(vuzez::VUzezIn* in) : in_(in) {
  sink_.Owner = this;
  in_->Advise(&sink_);
}

TWaveIn::~TWaveIn() {
  // The sink is a member of this object, so it is detached before the reference goes.
  in_->Stop();
  in_->Unadvise();
  in_->Release();
}

// Only S_OK counts: S_FALSE, a COM success code, gives false.
bool TWaveIn::Start(LONG a, LONG b, LONG c, LONG d) { return in_->Start(I4(a), I4(b), I4(c), I4(d)) == S_OK; }

void TWaveIn::Stop() { in_->Stop(); }

HRESULT TWaveIn::Sink::OnWaveData(const VARIANT& data, LONG size) {
  // Without a callback the block is dropped and still answered with S_OK.
  if (Owner->OnWaveData) Owner->OnWaveData(data, size);
  return S_OK;
}

std::unique_ptr<TWaveOut> TWaveOut::Create(const TTalkObjectFactory& factory) {
  void* object = nullptr;
  if (!factory || FAILED(factory(vuzez::CLSID_VUzezOut, vuzez::IID_VUzezOut, &object)) || object == nullptr)
    return nullptr;
  return std::unique_ptr<TWaveOut>(new TWaveOut(static_cast<vuzez::VUzezOut*>(object)));
}

TWaveOut::~TWaveOut() {
  out_->Close();
  out_->Release();
}

bool TWaveOut::Open(LONG a, LONG b, LONG c, LONG d, LONG e) {
  return out_->Open(I4(a), I4(b), I4(c), I4(d), I4(e)) == S_OK;
}

void TWaveOut::Close() { out_->Close(); }

void TWaveOut::Write(const VARIANT& data, LONG size) { out_->Write(data, I4(size)); }
