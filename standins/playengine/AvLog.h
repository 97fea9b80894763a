#pragma once
// libav* report their errors through one process-wide log callback, which by
// default writes to the host program's standard error. The engine sends them
// to the system debug output instead ("[VRS] ..."), errors only: warnings and
// notices of the codecs are noise to an operator.

namespace playengine {

// Installs the callback once per library; safe to call from every Library.
void RouteLibavLog();

}  // namespace playengine
