/*
 * Events posted by other threads wait in a queue until the engine thread takes them. Each pass of
 * its loop marks matching rules active, carries out and clears those marks, then arms or disarms
 * devices according to the rules left. The active flag in a rule is the handover between matching
 * and dispatching, so those steps must keep their order. The manager owns the tasks and the
 * thread, and stops the thread before it frees the tasks the thread walks. Loading and saving go
 * through the same rule objects.
 */
#include "core/AlarmClass.h"

#include <algorithm>
#include <cstdlib>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/AllDVRMgr.h"
#include "core/DataFile.h"
#include "core/MainServices.h"
#include "core/Utilities.h"

const char* const AlarmKindNames[4] = {"External Alarm", "Video Motion", "Video Lost",
                                       "Exception"};
const char* const AlarmKindHints[4] = {
    "When an alarm is generated when the trigger probe",
    "When the video area is produced while moving", "When no video production",
    "When the device is abnormal, such as network connection"};
const char* const AlarmActionNames[7] = {"Show Alarm Word", "Show Video", "Show EMap",
                                         "Play Aduio",      "Make Record", "Up to FTP",
                                         "Send Mail"};

namespace {

constexpr const char* kFileComment = "注意，不能自行修改内容！";
// A rule left active this long without being dispatched is reset.
constexpr double kActiveExpiryDays = 10.0 / compat::kSecondsPerDay;
// GetDef answers nil past this index, so loops that walk until nil visit at most 256 rules of a
// task.
constexpr int kMaxRuleIndex = 255;

// TDateTime counts in days, so the difference is scaled: half a day gives 43200.
double SecondsSince(TDateTime then) { return (Now() - then) * compat::kSecondsPerDay; }

// Keeps the low 8 bits only, so a stored 300 reads as 44; a missing attribute reads as 0.
BYTE AttrByte(const pugi::xml_node& node, const char* name) {
  return static_cast<BYTE>(compat::AttrInt(node, name, 0));
}

// The alarm output mask is written as an unsigned decimal.
DWORD AttrMask(const pugi::xml_node& node, const char* name) {
  const std::string text = compat::AttrStr(node, name, "0");
  // Parsed wider than 32 bits and unsigned, so a mask with its top bit set, such as 4294967295,
  // survives.
  return static_cast<DWORD>(std::strtoull(text.c_str(), nullptr, 10));
}

}  // namespace

// ---------------------------------------------------------------- rules

void TAlarmIn::Assign(const TAlarmIn& source) {
  // Active, LastTime and Sub are run state and stay as they are, so a copy into a new rule starts
  // untriggered.
  IsAnd = source.IsAnd;
  Interval = source.Interval;
  Type = source.Type;
}

// A LastTime of 0 means no trigger to wait for. With Interval 5, a trigger 3 seconds ago still
// blocks and one 5 seconds ago does not.
bool TAlarmIn::CanTrigger() const { return LastTime == 0 || SecondsSince(LastTime) >= Interval; }

// Dispatch dereferences the player unchecked, so every rule gets one here, even a rule without a
// sound.
TAlarmOut::TAlarmOut() : Player(std::make_unique<TPlayWav>()) {}

void TAlarmOut::Reset() {
  RecordCam = 0;
  EMap = ShowVideo = Speek = PlayWav = ShowWord = PrePoint = UpToFTP = SendMail = 0;
  AlarmOut = 0;
  // Back to the default of 3 seconds, not 0. Alert, Type and the player are left untouched.
  PlayWavLen = 3;
}

void TAlarmOut::Assign(const TAlarmOut& source) {
  RecordCam = source.RecordCam;
  EMap = source.EMap;
  ShowVideo = source.ShowVideo;
  Speek = source.Speek;
  PlayWav = source.PlayWav;
  ShowWord = source.ShowWord;
  PrePoint = source.PrePoint;
  AlarmOut = source.AlarmOut;
  Alert = source.Alert;
  Type = source.Type;
  PlayWavLen = source.PlayWavLen;
  UpToFTP = source.UpToFTP;
  SendMail = source.SendMail;
}

// Decides whether a rule is kept: LoadFromFile drops and SaveToFile leaves out a rule that answers
// false.
bool TAlarmOut::HasAction() const {
  return EMap || PlayWav || RecordCam || ShowVideo || Speek || ShowWord || PrePoint || SendMail ||
         UpToFTP;
}

// The fresh ID is for tasks made in the program; LoadFromFile overwrites it with the stored one.
TAlarmTask::TAlarmTask() : TaskID(NewGuidString()) {}

void TAlarmTask::AppendDef(std::unique_ptr<TAlarmDef> def) {
  if (!def) return;
  std::lock_guard g(lock_);
  rules_.push_back(std::move(def));
}

TAlarmDef* TAlarmTask::AddDef() {
  std::lock_guard g(lock_);
  rules_.push_back(std::make_unique<TAlarmDef>());
  // The rule lives on the heap, so this pointer survives later growth of the list, but not
  // ClearDefs.
  return rules_.back().get();
}

TAlarmDef* TAlarmTask::FindDef(int kind) {
  std::lock_guard g(lock_);
  for (auto& r : rules_)
    if (r->In.Type == kind) return r.get();
  return nullptr;
}

int TAlarmTask::GetRuleCount() {
  if (Empty) return 0;
  std::lock_guard g(lock_);
  return static_cast<int>(rules_.size());
}

TAlarmDef* TAlarmTask::GetDef(int index) {
  std::lock_guard g(lock_);
  // Answering nil past the end is what stops the callers' loops. The lock covers the lookup only,
  // not later use of the rule.
  if (index < 0 || index > kMaxRuleIndex || index >= static_cast<int>(rules_.size()))
    return nullptr;
  return rules_[static_cast<std::size_t>(index)].get();
}

void TAlarmTask::ClearDefs() {
  std::lock_guard g(lock_);
  rules_.clear();
}

void TAlarmTask::ExpireActive() {
  std::lock_guard g(lock_);
  for (auto& r : rules_)
    if (r->In.Active && Now() - r->In.LastTime > kActiveExpiryDays) {
      // Clearing LastTime as well lifts the Interval wait, so the next event can trigger the rule
      // at once.
      r->In.Active = false;
      r->In.LastTime = 0;
    }
}

// ---------------------------------------------------------------- rule manager

TAlarmTaskMgr::TAlarmTaskMgr(TDVRMgr* dvrMgr) : dvrMgr_(dvrMgr) {}

TAlarmTaskMgr::~TAlarmTaskMgr() {
  // The engine thread walks the tasks and holds plain pointers to them, so it must have ended
  // before they are freed.
  StopThread();
  Clear();
}

TAlarmTask* TAlarmTaskMgr::AddTask() {
  tasks_.push_back(std::make_unique<TAlarmTask>());
  return tasks_.back().get();
}

void TAlarmTaskMgr::Clear() { tasks_.clear(); }

TAlarmTask* TAlarmTaskMgr::GetTask(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return tasks_[static_cast<std::size_t>(index)].get();
}

TAlarmTask* TAlarmTaskMgr::FindTask(const std::string& host, WORD port, int channel) const {
  for (auto& t : tasks_)
    if (t->Host == host && t->Port == port && t->AlarmChannel == channel) return t.get();
  return nullptr;
}

TAlarmDef* TAlarmTaskMgr::FindRule(const std::string& host, WORD port, int channel,
                                   int kind) const {
  TAlarmTask* task = FindTask(host, port, channel);
  return task ? task->FindDef(kind) : nullptr;
}

bool TAlarmTaskMgr::CopyTask(TAlarmTask* from, TAlarmTask* to) {
  if (!from || !to) return false;
  // The two tasks must differ, since clearing the target first would also empty the source. The
  // target keeps its own host, port, channel and ID.
  to->ClearDefs();
  for (int i = 0; TAlarmDef* rule = from->GetDef(i); ++i) {
    TAlarmDef* copy = to->AddDef();
    copy->In.Assign(rule->In);
    copy->Out.Assign(rule->Out);
  }
  return true;
}

// Keeps the order of the tasks. Channels 0 and 1 of host A plus channel 0 of host B give two
// entries, A with its channel 0 task and B.
int TAlarmTaskMgr::ListHosts(std::vector<std::pair<std::string, TAlarmTask*>>& list) const {
  list.clear();
  for (auto& t : tasks_)
    if (std::none_of(list.begin(), list.end(), [&](auto& e) { return e.first == t->Host; }))
      list.emplace_back(t->Host, t.get());
  return static_cast<int>(list.size());
}

int TAlarmTaskMgr::HostRuleCount(const std::string& host) const {
  int count = 0;
  // Port and channel are ignored, and a task marked Empty adds 0. ArmDevices disarms the device
  // when the sum is 0.
  for (auto& t : tasks_)
    if (t->Host == host) count += t->GetRuleCount();
  return count;
}

int TAlarmTaskMgr::LoadFromFile() {
  // Done before reading, so a failed load leaves no tasks rather than the previous ones.
  Clear();
  damaged_ = false;
  const std::string path = compat::LocalPath(FileName);
  pugi::xml_document doc;
  const compat::XmlLoadResult loaded = compat::LoadXmlDataFile(doc, path);
  if (!loaded.ok) {
    // Nothing of a damaged file is trusted; it is kept aside at the next save.
    damaged_ = loaded.damaged();
    return 1;
  }
  for (auto element : doc.document_element().children()) {
    // Comments and text between elements are nodes too and must not become tasks.
    if (element.type() != pugi::node_element) continue;
    TAlarmTask* task = AddTask();
    task->TaskID = IdOfElement(element);
    task->Host = compat::AttrStr(element, "HOST");
    task->Port = static_cast<WORD>(compat::AttrInt(element, "PORT", 8000));
    task->AlarmChannel = AttrByte(element, "ALARMCH");
    for (auto child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      // Interval is not in the file, so a loaded rule has the default of 5 seconds. Without an IN
      // element it also keeps alarm kind 0.
      auto rule = std::make_unique<TAlarmDef>();
      if (auto in = child.child("IN")) {
        rule->In.Type = AttrByte(in, "Type");
        rule->In.IsAnd = compat::AttrInt(in, "IsAnd", 0) == 1;
      }
      if (auto out = child.child("OUT")) {
        TAlarmOut& o = rule->Out;
        o.Type = AttrByte(out, "Type");
        o.ShowWord = AttrByte(out, "ShowWord");
        o.PlayWav = AttrByte(out, "PlayWav");
        // A missing attribute gives 0 here, not the default of 3.
        o.PlayWavLen = AttrByte(out, "PlayWavLen");
        o.AlarmOut = AttrMask(out, "AlarmOut");
        o.EMap = AttrByte(out, "EMap");
        o.Speek = AttrByte(out, "Speek");
        o.ShowVideo = AttrByte(out, "ShowVideo");
        o.PrePoint = AttrByte(out, "PrePoint");
        o.RecordCam = compat::AttrInt(out, "RecordCam", 0);
        o.UpToFTP = AttrByte(out, "UpToFTP");
        o.SendMail = AttrByte(out, "SendMail");
        // Written with every rule: read back, so that a load and save keep it.
        o.Alert = compat::AttrStr(out, "Alert");
      }
      // The check comes before the move, while the rule is still held here. A task can thus end up
      // loaded with no rules.
      if (rule->Out.HasAction()) task->AppendDef(std::move(rule));
    }
  }
  return 1;
}

int TAlarmTaskMgr::SaveToFile() {
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kFileComment);
  AppendAttr(root, "Ver", 1);
  for (auto& task : tasks_) {
    // Tasks without rules are not written, so they are gone after the next load.
    if (task->GetRuleCount() <= 0) continue;
    auto element = AddObjectElement(root, task->TaskID);
    AppendAttr(element, "HOST", task->Host);
    AppendAttr(element, "PORT", task->Port);
    AppendAttr(element, "ALARMCH", task->AlarmChannel);
    bool written = false;
    for (int k = 0; TAlarmDef* rule = task->GetDef(k); ++k) {
      if (!rule->Out.HasAction()) continue;
      written = true;
      // The number comes from the rule's place, so leaving out the second of three gives A1 and
      // A3. Loading ignores these names and goes by order.
      auto a = element.append_child(("A" + std::to_string(k + 1)).c_str());
      auto in = a.append_child("IN");
      AppendAttr(in, "Type", rule->In.Type);
      AppendAttr(in, "IsAnd", rule->In.IsAnd ? 1 : 0);
      auto out = a.append_child("OUT");
      const TAlarmOut& o = rule->Out;
      AppendAttr(out, "Type", o.Type);
      AppendAttr(out, "ShowWord", o.ShowWord);
      AppendAttr(out, "PlayWav", o.PlayWav);
      AppendAttr(out, "PlayWavLen", o.PlayWavLen);
      AppendAttr(out, "EMap", o.EMap);
      AppendAttr(out, "ShowVideo", o.ShowVideo);
      AppendAttr(out, "PrePoint", o.PrePoint);
      AppendAttr(out, "Speek", o.Speek);
      AppendAttr(out, "UpToFTP", o.UpToFTP);
      AppendAttr(out, "SendMail", o.SendMail);
      // Widened so that the mask is written as a positive number, the form AttrMask reads back.
      AppendAttr(out, "AlarmOut", static_cast<long long>(o.AlarmOut));
      AppendAttr(out, "RecordCam", o.RecordCam);
      AppendAttr(out, "Alert", o.Alert);
    }
    // The task's element is already in this document, without rules. From now on GetRuleCount
    // answers 0, so the next save skips the task and its rules no longer keep the device armed.
    if (!written) task->Empty = true;
  }
  const std::string path = compat::LocalPath(FileName);
  compat::ForceDirectories(compat::ExtractFilePath(path));
  return ReplaceXmlFile(doc, path, damaged_) ? 1 : 0;
}

void TAlarmTaskMgr::SetActive(bool value) {
  // Setting the current state again must not replace a running engine, which would lose its queue
  // and its event handlers.
  if (value == Active()) return;
  StopThread();
  if (value) {
    thread_ = std::make_unique<TAlarmThread>(this, dvrMgr_);
    thread_->Start();
  }
}

void TAlarmTaskMgr::StopThread() {
  if (!thread_) return;
  // Returns after Execute has ended, which includes disarming the devices; only then is the object
  // freed.
  thread_->TerminateAndWait();
  thread_.reset();
}

void TAlarmTaskMgr::ExpireActive() {
  for (auto& t : tasks_) t->ExpireActive();
}

// ---------------------------------------------------------------- engine

TAlarmThread::TAlarmThread(TAlarmTaskMgr* taskMgr, TDVRMgr* dvrMgr)
    : taskMgr_(taskMgr), dvrMgr_(dvrMgr) {}

// The thread must end here, while the queue and the other members Execute uses still exist.
TAlarmThread::~TAlarmThread() { TerminateAndWait(); }

void TAlarmThread::PostAlarm(int kind, const std::string& host, WORD port, int channel,
                             int sub) {
  TAlarmItem item;
  item.Kind = static_cast<BYTE>(kind);
  item.Sub = static_cast<BYTE>(sub);
  item.Host = host;
  item.Port = port;
  item.Channel = channel;
  // Taken only for the push, with the item built beforehand, so posting threads hold up the engine
  // as little as possible.
  std::lock_guard g(queueLock_);
  queue_.push_back(std::move(item));
}

void TAlarmThread::PostDeviceAlarm(TNetDVRBase* device, int alarmType, int length,
                                   const BYTE* flags) {
  if (!device) return;
  ForEachAlarmItem(*device, alarmType, length, flags, [&](int kind, int channel, int sub) {
    // The device's host text and port become the key for FindRule, so a task must hold exactly the
    // same values.
    PostAlarm(kind, device->Host, device->Port, channel, sub);
  });
}

std::string TAlarmThread::SoundFile(int number) {
  // Both looked up whatever the case of the folder and the name.
  const std::string stored = "alarmwave\\" + std::to_string(number) + ".wav";
  const std::string own = compat::LocalPath(stored);
  return compat::FileExists(own) ? own : compat::ShippedPath(stored);
}

void TAlarmThread::Execute() {
  while (!Terminated()) {
    // Matching comes before dispatching, so an event already queued is acted on in the same pass.
    ProcessQueue();
    DispatchAll();
    ArmDevices();
    taskMgr_->ExpireActive();
    SleepUnlessTerminated(10);
  }
  // Runs on this thread after the loop, so nothing can arm a device again afterwards.
  DisarmAll();
}

void TAlarmThread::ProcessQueue() {
  std::vector<TAlarmItem> items;
  {
    std::lock_guard g(queueLock_);
    // Swapping empties the queue in one short step; events posted during the matching wait for the
    // next pass.
    items.swap(queue_);
  }
  for (const TAlarmItem& item : items) {
    TAlarmDef* rule = taskMgr_->FindRule(item.Host, item.Port, item.Channel, item.Kind);
    // An event that finds its rule active or within its interval is dropped, not kept for later.
    // With Interval 5, events at 0, 3 and 6 seconds trigger at 0 and 6, as the dropped one does
    // not restart the wait.
    if (!rule || rule->In.Active || !rule->In.CanTrigger()) continue;
    rule->In.LastTime = Now();
    rule->In.Active = true;
    rule->In.Sub = item.Sub;
  }
}

// Idle rules are visited too, because Dispatch also ends sounds that have run their time.
void TAlarmThread::DispatchAll() {
  for (int t = 0; TAlarmTask* task = taskMgr_->GetTask(t); ++t)
    for (int r = 0; TAlarmDef* rule = task->GetDef(r); ++r)
      Dispatch(task->Host, task->Port, task->AlarmChannel, *rule);
}

void TAlarmThread::Dispatch(const std::string& host, WORD port, int channel, TAlarmDef& rule) {
  TAlarmOut& out = rule.Out;
  TPlayWav& player = *out.Player;
  bool fired = false;
  if (rule.In.Active) {
    if (out.PlayWav > 0) {
      // A sound still playing is not restarted; the new trigger only moves LastTime, which extends
      // it.
      if (!player.Playing) {
        player.FileName = SoundFile(out.PlayWav);
        player.Start(true, 0);
      }
      if (player.StartTime == 0) player.StartTime = Now();
      // The stop time counts from here. With PlayWavLen 10, triggers at 0 and 6 seconds let the
      // sound run until the first pass after 16.
      player.LastTime = Now();
      fired = true;
    }
    // Without a listener no action counts as fired, and only a sound can lead to OnAlarmEvent.
    if (OnAction.Assigned()) {
      auto act = [&](int action, int ch) {
        OnAction(action, host, port, ch, rule.In.Type);
        fired = true;
      };
      if (out.EMap) act(AlarmActionShowEMap, channel);
      if (out.ShowVideo) act(AlarmActionShowVideo, channel);
      // RecordCam counts from 1 and the event's channel from 0, so a stored 3 is sent as 2.
      if (out.RecordCam > 0) act(AlarmActionMakeRecord, out.RecordCam - 1);
      if (out.ShowWord) act(AlarmActionShowWord, channel);
      if (out.UpToFTP) act(AlarmActionUpToFTP, channel);
      if (out.SendMail) act(AlarmActionSendMail, channel);
    }
  } else if (out.PlayWav > 0 && player.LastTime != 0 &&
             SecondsSince(player.LastTime) > out.PlayWavLen) {
    // The sound outlasts the last trigger by PlayWavLen seconds.
    player.Start(false, 0);
    // Zero marks the sound as ended, so the stop is not repeated on each later pass.
    player.LastTime = 0;
  }
  // Raised once per trigger, however many actions fired.
  if (fired) OnAlarmEvent(rule.In.Type, host, port, channel, rule.In.Sub);
  // Cleared last, so one trigger is dispatched once and the rule can take its next event.
  rule.In.Active = false;
}

bool TAlarmThread::MayTryArming(TNetDVRBase* adapter) {
  const DWORD now = GetTickCount();
  auto it = lastArmTry_.find(adapter);
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms, still too early.
  if (it != lastArmTry_.end() && now - it->second < ArmRetryMs) return false;
  // Noted before the attempt and whatever its outcome, so refusals are spaced out as well.
  lastArmTry_[adapter] = now;
  return true;
}

void TAlarmThread::ArmDevices() {
  std::vector<std::pair<std::string, TAlarmTask*>> hosts;
  taskMgr_->ListHosts(hosts);
  for (auto& [host, task] : hosts) {
    // Arming can take time, so a stop request is looked for before each host.
    if (Terminated()) return;
    const int ruleCount = taskMgr_->HostRuleCount(host);
    // The port is that of the host's first task.
    TNetDVRBase* device = dvrMgr_->FindDVR(host, task->Port);
    if (!device) continue;
    TNetDVRBase* adapter = GetAlarmAdapter(device);
    if (!adapter->AlarmArmed && ruleCount > 0) {
      if (!MayTryArming(adapter)) continue;
      // The alarm-only adapter has no other login: it logs in to arm, on the
      // connection manager's thread, and is armed on a loop after that. A
      // device slow to answer never holds up the alarms of the others.
      if (adapter->AlarmOnly && !adapter->Active) {
        dvrMgr_->PostConnect(adapter);
        continue;
      }
      if (adapter->StartAlarm()) OnArmed(adapter);
    } else if (adapter->AlarmArmed && ruleCount == 0) {
      // The host's last rule is gone, so its alarm channel is closed.
      adapter->StopAlarm();
    }
  }
}

TNetDVRBase* TAlarmThread::GetAlarmAdapter(TNetDVRBase* device) {
  if (device->TypeCode != HXTypeCode) return device;
  // Reusing the adapter keeps repeated passes from adding another login for the same device.
  if (TNetDVRBase* existing = dvrMgr_->FindAlarmAdapter(device)) return existing;
  // The setup runs before AddDVR puts the adapter in the list, so other threads do not find it
  // half filled. The alarm handler keeps the device pointer, so the device must outlive the
  // adapter.
  return dvrMgr_->AddDVR(HXTypeCode, 1, [device](TNetDVRBase& a) {
    a.SetHost(device->Host);
    a.Port = device->Port;
    a.User = device->User;
    a.Password = device->Password;
    a.UseDataCallback = true;
    // Its alarms go where the device's go.
    a.OnAlarm.Set([device](TNetDVRBase* d, int type, int length, const BYTE* flags) {
      device->OnAlarm(d, type, length, flags);
    });
    // FindAlarmAdapter looks for this mark; without it each pass would add a new adapter.
    a.AlarmOnly = 1;
  });
}

void TAlarmThread::DisarmAll() {
  std::vector<std::pair<std::string, TAlarmTask*>> hosts;
  taskMgr_->ListHosts(hosts);
  for (auto& [host, task] : hosts) {
    // Port 0 matches any port of the host.
    TNetDVRBase* device = dvrMgr_->FindDVR(host, 0);
    if (!device) continue;
    // Only looks up an existing adapter, where GetAlarmAdapter would create one during shutdown.
    TNetDVRBase* adapter =
        device->TypeCode == HXTypeCode ? dvrMgr_->FindAlarmAdapter(device) : device;
    if (adapter && adapter->AlarmArmed) adapter->StopAlarm();
  }
}
