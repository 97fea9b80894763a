#include "core/RecordCore_c.h"

#include <algorithm>
#include <cmath>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DataFile.h"
#include "core/Language.h"
#include "core/ParamStore.h"

namespace {

constexpr const char* kPlanComment = "注意，不能自行修改内容！";
constexpr int kDefaultPort = 8000;
// FloatToStr's general format.
constexpr int kSectionDigits = 15;

TDateTime TimeOfDay(TDateTime t) { return t - std::floor(t); }

double ReadTime(const pugi::xml_node& node, const char* name) {
  double value = 0;
  return TextToFloat(compat::AttrStr(node, name), value) ? value : 0;
}

}  // namespace

std::string RecordTypeName(BYTE kind) {
  switch (kind & 0x7F) {
    case RecordKindPlan: return Translate("Plan");
    case RecordKindHandle: return Translate("Handle");
    case RecordKindMotionRec: return Translate("Motion");
    case RecordKindAlarmRec: return Translate("Alarm");
    case RecordKindBackup: return Translate("Backup");
    default: return Translate("unKnow");
  }
}

std::string RecordTaskFilePath() {
  const std::string folder = compat::FindFileNoCase(compat::AppPath(), "data");
  return compat::FindFileNoCase(folder, "RecordTask.xml");
}

// ------------------------------------------------------------------ TWorkTime

void TWorkTime::GetCells(int& startCell, int& endCell) const {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(StartTime, h, m, s, ms);
  startCell = h * 2 + (m > 29 ? 1 : 0);
  DecodeTime(EndTime, h, m, s, ms);
  endCell = h * 2 + (m > 30 ? 1 : 0);
}

void TWorkTime::SetCells(int startCell, int endCell) {
  StartTime = EncodeTime(startCell / 2, startCell % 2 ? 30 : 0, 0, 0);
  EndTime = EncodeTime(endCell / 2, endCell % 2 ? 59 : 29, 59, 0);
}

bool TWorkTime::IsNow() const { return Contains(TimeOfDay(Now())); }

// ------------------------------------------------------------------ TWeekTask

TWorkTime* TWeekTask::AddWorkTime() {
  Sections_.push_back(std::make_unique<TWorkTime>());
  return Sections_.back().get();
}

TWorkTime* TWeekTask::GetWorkTime(int index) const {
  return index >= 0 && index < GetCount() ? Sections_[index].get() : nullptr;
}

TWorkTime* TWeekTask::FindActive() const { return FindAt(TimeOfDay(Now())); }

TWorkTime* TWeekTask::FindAt(TDateTime timeOfDay) const {
  for (const auto& section : Sections_)
    if (section->Contains(timeOfDay)) return section.get();
  return nullptr;
}

bool TWeekTask::CopyFrom(const TWeekTask* other) {
  if (other == nullptr) return false;
  Clear();
  for (int i = 0; i < other->GetCount(); ++i) *AddWorkTime() = *other->GetWorkTime(i);
  return GetCount() == other->GetCount();
}

bool TWeekTask::LoadFromNode(const pugi::xml_node& node) {
  Clear();
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    TWorkTime* section = AddWorkTime();
    section->StartTime = ReadTime(child, "ST");
    section->EndTime = ReadTime(child, "ET");
  }
  Sort();
  return true;
}

void TWeekTask::Sort() {
  std::stable_sort(Sections_.begin(), Sections_.end(),
                   [](const auto& a, const auto& b) { return a->StartTime < b->StartTime; });
}

TWeekTaskMgr::TWeekTaskMgr() {
  for (int i = 0; i < 7; ++i) Days_[i] = std::make_unique<TWeekTask>(static_cast<BYTE>(i));
}

// ------------------------------------------------------------- TRecordTaskMgr

TRecordTask* TRecordTaskMgr::AddTask() {
  Tasks_.push_back(std::make_unique<TRecordTask>());
  return Tasks_.back().get();
}

TRecordTask* TRecordTaskMgr::GetTask(int index) const {
  return index >= 0 && index < GetCount() ? Tasks_[index].get() : nullptr;
}

TRecordTask* TRecordTaskMgr::FindTask(const std::string& host, WORD port, WORD channel, BYTE kind) const {
  for (const auto& task : Tasks_)
    if (task->Host == host && task->Port == port && task->Channel == channel && task->Kind == kind)
      return task.get();
  return nullptr;
}

bool TRecordTaskMgr::CopyWeek(TRecordTask* to, TRecordTask* from) {
  bool all = true;
  for (int day = 0; day < 7; ++day) all = to->Week.GetDay(day)->CopyFrom(from->Week.GetDay(day)) && all;
  return all;
}

bool TRecordTaskMgr::LoadFromFile() {
  Clear();
  Damaged = false;
  const std::string path = RecordTaskFilePath();
  if (!compat::FileExists(path)) return true;
  pugi::xml_document doc;
  Damaged = !compat::LoadXmlFile(doc, path).ok;
  const std::string key = DesKey();
  for (auto element : doc.document_element().children()) {
    if (element.type() != pugi::node_element) continue;
    TRecordTask* task = AddTask();
    task->Host = compat::AttrStr(element, "HOST");
    task->Port = static_cast<WORD>(compat::AttrInt(element, "PORT", kDefaultPort));
    task->Channel = static_cast<WORD>(compat::AttrInt(element, "CHANNEL", 0));
    task->User = compat::AttrStr(element, "USER", kDefaultDeviceUser);
    task->Password = ReadStoredPassword(compat::AttrStr(element, "PWD"), key);
    task->SubStream = static_cast<BYTE>(compat::AttrInt(element, "SUB", 0));
    task->Vendor = static_cast<BYTE>(compat::AttrInt(element, "VENDOR", 0));
    int day = 0;
    for (auto dayNode : element.children()) {
      if (dayNode.type() != pugi::node_element) continue;
      if (day >= 7) break;
      task->Week.GetDay(day++)->LoadFromNode(dayNode);
    }
  }
  return true;
}

bool TRecordTaskMgr::SaveToFile() {
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kPlanComment);
  AppendAttr(root, "Ver", 1);
  const std::string key = DesKey();
  try {
    for (int i = 0; i < GetCount(); ++i) {
      TRecordTask& task = *Tasks_[i];
      auto element = root.append_child(("R" + std::to_string(i + 1)).c_str());
      AppendAttr(element, "HOST", task.Host);
      AppendAttr(element, "PORT", task.Port);
      AppendAttr(element, "CHANNEL", task.Channel);
      AppendAttr(element, "USER", task.User);
      AppendAttr(element, "PWD", StorePassword(task.Password, key));
      AppendAttr(element, "SUB", task.SubStream);
      AppendAttr(element, "VENDOR", task.Vendor);
      for (int d = 0; d < 7; ++d) {
        TWeekTask* day = task.Week.GetDay(d);
        auto dayNode = element.append_child(("W" + std::to_string(d + 1)).c_str());
        AppendAttr(dayNode, "WEEK", d);
        for (int s = 0; s < day->GetCount(); ++s) {
          auto sectionNode = dayNode.append_child(("T" + std::to_string(s + 1)).c_str());
          AppendAttr(sectionNode, "ST", FloatToTextDigits(day->GetWorkTime(s)->StartTime, kSectionDigits));
          AppendAttr(sectionNode, "ET", FloatToTextDigits(day->GetWorkTime(s)->EndTime, kSectionDigits));
        }
      }
    }
  } catch (const std::exception&) {
    return false;  // a password the cipher refuses: keep the file as it was
  }
  const std::string path = RecordTaskFilePath();
  compat::ForceDirectories(compat::ExtractFilePath(path));
  return ReplaceXmlFile(doc, path, Damaged);
}

// ---------------------------------------------------------------- TRecWorkMgr

TRecWorkWeek* TRecWorkMgr::Add() {
  Entries_.push_back(std::make_unique<TRecWorkWeek>());
  return Entries_.back().get();
}

bool TRecWorkMgr::LoadToday(int dayIndex) {
  Clear();
  const std::string path = RecordTaskFilePath();
  if (!compat::FileExists(path)) return true;
  pugi::xml_document doc;
  compat::LoadXmlFile(doc, path);  // what parsed of a damaged file is used
  const std::string dayName = "W" + std::to_string(dayIndex + 1);
  for (auto element : doc.document_element().children()) {
    if (element.type() != pugi::node_element) continue;
    TRecWorkWeek* entry = Add();
    entry->Kind = RecordKindPlan;
    entry->Host = compat::AttrStr(element, "HOST");
    entry->Port = static_cast<WORD>(compat::AttrInt(element, "PORT", kDefaultPort));
    entry->Channel = static_cast<WORD>(compat::AttrInt(element, "CHANNEL", 0));
    entry->Today.Weekday = static_cast<BYTE>(dayIndex);
    if (auto day = compat::FindChild(element, dayName)) entry->Today.LoadFromNode(day);
  }
  return true;
}
