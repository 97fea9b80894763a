#pragma once
// The texts of a log's entries, as the log viewer lists them.
#include <string>
#include <vector>

#include "core/LogCore.h"

namespace testsupport {

inline std::vector<std::string> LogTexts(TLogClass& log) {
  log.Flush();
  TLogQuery all;
  all.EndTime = 1e6;
  int count = 0;
  auto result = log.Query(all, count);
  std::vector<std::string> texts;
  for (TLogRecord entry{}; log.Next(result.get(), entry);) texts.push_back(GetLogText(entry.DESC));
  log.FreeResult(result);
  return texts;
}

}  // namespace testsupport
