/*
 * Fills one table of function pointers from the device library and hands it to the rest of the
 * program. BindTANet loads the module and runs LookUpAll on a fresh table, which replaces the
 * shared one only after the whole lookup succeeds. TANet then reads that shared table, and
 * FreeTANet empties it, so bind before calling through an entry.
 */
#include "platform/TADVRsdk.h"

#include "platform/NetLibraryBinding.h"

namespace {

// Looks the entries up in the binding order; the line of a required entry
// is the one its assertion report names.
void LookUpAll(TPrefixBinder& b, TTANetApi& a) {
  // The line is passed in because __LINE__ written inside the lambda would give the same number
  // for each entry. The binder adds the prefix, so "Startup" is looked up as "TANet_Startup".
  auto req = [&](auto& slot, const char* op, int line) { b.Required(slot, op, line); };
  auto opt = [&](auto& slot, const char* op) { b.Optional(slot, op); };
  req(a.Startup, "Startup", __LINE__);
  req(a.Cleanup, "Cleanup", __LINE__);
  req(a.GetLastError, "GetLastError", __LINE__);
  req(a.GetSDKVersion, "GetSDKVersion", __LINE__);
  req(a.FindClose, "FindClose", __LINE__);
  req(a.FindGetData, "FindGetData", __LINE__);
  req(a.FilePlayStop, "FilePlayStop", __LINE__);
  req(a.FindFile, "FindFile", __LINE__);
  req(a.FilePlay, "FilePlay", __LINE__);
  req(a.FilePlaySeek, "FilePlaySeek", __LINE__);
  req(a.FilePlayGetTotalFrame, "FilePlayGetTotalFrame", __LINE__);
  req(a.FilePlayGetTotalTime, "FilePlayGetTotalTime", __LINE__);
  req(a.FilePlayControl, "FilePlayControl", __LINE__);
  req(a.FilePlayCapturePicture, "FilePlayCapturePicture", __LINE__);
  req(a.FilePlayByTime, "FilePlayByTime", __LINE__);
  req(a.PTZControl, "PTZControl", __LINE__);
  req(a.PTZStopControl, "PTZStopControl", __LINE__);
  req(a.Login, "Login", __LINE__);
  req(a.Logout, "Logout", __LINE__);
  req(a.OpenChannel, "OpenChannel", __LINE__);
  req(a.CloseChannel, "CloseChannel", __LINE__);
  req(a.SetDataCallback, "SetDataCallback", __LINE__);
  req(a.SetVolume, "SetVolume", __LINE__);
  req(a.MakeIFrame, "MakeIFrame", __LINE__);
  req(a.GetChannelCount, "GetChannelCount", __LINE__);
  req(a.CaptureImage, "CaptureImage", __LINE__);
  req(a.OpenSound, "OpenSound", __LINE__);
  req(a.CloseSound, "CloseSound", __LINE__);
  // Optional entries carry no line, and their slots start as nullptr, so test the pointer before
  // calling.
  opt(a.SetColor, "SetColor");
  opt(a.GetColor, "GetColor");
  req(a.SetupRecord, "SetupRecord", __LINE__);
  req(a.QueryRecord, "QueryRecord", __LINE__);
  req(a.VoiceComStart, "VoiceComStart", __LINE__);
  req(a.VoiceComStop, "VoiceComStop", __LINE__);
  req(a.SetVoiceComVolume, "SetVoiceComVolume", __LINE__);
  req(a.SetVoiceComData, "SetVoiceComData", __LINE__);
  req(a.SetDVRConfig, "SetDVRConfig", __LINE__);
  req(a.GetDVRConfig, "GetDVRConfig", __LINE__);
  opt(a.GetChannelName, "GetChannelName");
  req(a.StartAlarm, "StartAlarm", __LINE__);
  req(a.SetAlarmCallback, "SetAlarmCallback", __LINE__);
  req(a.StopAlarm, "StopAlarm", __LINE__);
  req(a.SetExceptMessage, "SetExceptMessage", __LINE__);
  req(a.DeviceControl, "DeviceControl", __LINE__);
  req(a.SetTimer, "SetTimer", __LINE__);
  opt(a.SearchSetIPData, "SearchSetIPData");
  opt(a.SearchInit, "SearchInit");
  opt(a.SearchDeInit, "SearchDeInit");
  opt(a.SearchOpen, "SearchOpen");
  opt(a.SearchClose, "SearchClose");
  opt(a.SearchGetIPData, "SearchGetIPData");
}

// Built on the first call and shared by the four functions below. Its destructor does not unload
// the module; only FreeTANet does.
TNetLibrary<TTANetApi>& Library() {
  static TNetLibrary<TTANetApi> library("TADVRsdk", "TANet_", &LookUpAll);
  return library;
}

}  // namespace

bool BindTANet() { return Library().Bind("TANet.dll"); }

bool TANetBound() { return Library().Bound(); }

// Returns the live table, not a copy, and takes no lock. FreeTANet nulls the entries in place, so
// finish calls through them first.
const TTANetApi& TANet() { return Library().Entries(); }

void FreeTANet() { Library().Free(); }
