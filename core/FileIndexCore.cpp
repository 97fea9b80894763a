#include "core/FileIndexCore.h"

#include <cstdio>

#include "compat/strutil.h"

namespace {

// Characters first..first+count-1 (1-based), cut at the end of text.
std::string Copy(const std::string& text, int first, int count) {
  if (first < 1) first = 1;
  if (count <= 0 || first > static_cast<int>(text.size())) return {};
  return text.substr(first - 1, count);
}

int NumberOr(const std::string& text, int fallback) {
  return compat::StrToIntDef(compat::Trim(text), fallback);
}

}  // namespace

std::string HostFolderName(const std::string& host) {
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c == '\\' || c == '/' || c < 0x20) {
      out += '_';
    } else if (c == '.' && i + 1 < host.size() && host[i + 1] == '.') {
      // ".." would climb out of the disk's folder; a valid host never has it
      out += "__";
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.empty() || out == ".") return "_";
  return out;
}

std::string MakeRecordFileName(const std::string& folder, const TFileNameData& data) {
  std::string path;
  path += data.Disk;
  path += ":\\" + folder + "\\" + HostFolderName(data.Host) + "\\";
  path += std::to_string(data.Type);
  path += compat::Format("%.2d", data.Channel + 1);
  path += FormatDateTime("yymmddhhnnss", data.StartTime);
  path += compat::Format("%.4d", data.Seq);
  path += "." + data.Ext;
  return path;
}

int LastCharPos(const std::string& text, char ch) {
  const auto pos = text.rfind(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos) + 1;
}

TDateTime DecodeFileTime(const std::string& text) {
  const std::string t = "20" + text;
  int year, month, day;
  DecodeDate(Now(), year, month, day);
  year = NumberOr(Copy(t, 1, 4), year);
  month = NumberOr(Copy(t, 5, 2), month) % 13;
  day = NumberOr(Copy(t, 7, 2), day) % 32;
  const int hour = NumberOr(Copy(t, 9, 2), 0) % 25;
  const int minute = NumberOr(Copy(t, 11, 2), 0) % 61;
  const int second = NumberOr(Copy(t, 13, 2), 0) % 61;
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
    return EncodeDateTime(2010, 1, 1, 12, 0, 0);
  return date + time;
}

bool ParseRecordFileName(const std::string& path, TFileNameData& data, bool nameOnly) {
  std::string name;
  if (nameOnly) {
    const auto slash = path.find_last_of("\\/");
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  } else {
    data.Disk = path.empty() ? 0 : path[0];
    const int p = LastCharPos(path, '\\');
    data.Host = Copy(path, 8, p - 8);
    name = p < 0 ? path : path.substr(p);
  }
  const char first = name.empty() ? 0 : name[0];
  data.Type = (first >= '0' && first <= '9') ? static_cast<BYTE>(first - '0') : 1;
  data.Channel = static_cast<BYTE>(NumberOr(Copy(name, 2, 2), 1) - 1);
  data.StartTime = DecodeFileTime(Copy(name, 4, 12));
  data.Seq = NumberOr(Copy(name, 16, 4), 0);
  data.Ext = name.size() > 20 ? name.substr(20) : std::string();
  return true;
}

std::string SetRecordSequence(const std::string& fileName, std::int32_t seq) {
  const int dot = LastCharPos(fileName, '.');
  if (dot < 0) return fileName;
  const std::string digits = compat::Format("%.4u", static_cast<unsigned>(seq)).substr(0, 4);
  const int keep = dot - 5;  // characters before the four being replaced
  return (keep > 0 ? fileName.substr(0, keep) : std::string()) + digits + fileName.substr(dot - 1);
}
