#include "standins/playengine/AvLog.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "compat/debuglog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace playengine {
namespace {

void ToDebugOutput(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_ERROR || level > av_log_get_level()) return;
  // Whether the next piece starts a line and so gets the "[h264 @ ...]" prefix.
  thread_local int printPrefix = 1;
  char line[1024];
  av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) compat::OutputDebugString("[VRS] " + text);
}

}  // namespace

void RouteLibavLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(ToDebugOutput); });
}

}  // namespace playengine
