#include "core/CruiseCore.h"

#include <atomic>

#include "compat/debuglog.h"
#include "compat/strutil.h"

namespace {
std::atomic<int> nextCruiseId{1};
constexpr int kGroupLength = 6;
constexpr int kDefaultDwell = 3;
}  // namespace

TCruise::TCruise()
    : shared_(std::make_shared<TShared>()),
      timer_(std::make_unique<TMSTimer>()),
      id_(nextCruiseId++) {
  timer_->SetEnabled(false);
  timer_->SetInterval(1000);
  timer_->SetOnTimer([this](TMSTimer*) { Step(); });
}

TCruise::~TCruise() {
  // Taking the lock waits for a step running on the timer thread; on that
  // thread the lock is ours already and the step learns it must stop.
  std::lock_guard g(shared_->lock);
  shared_->destroyed = true;
  timer_->SetEnabled(false);
  timer_.reset();
}

std::vector<TCruisePoint> TCruise::ParseDefinition(const std::string& definition) {
  std::vector<TCruisePoint> points;
  for (std::size_t at = 0; at + kGroupLength <= definition.size(); at += kGroupLength) {
    TCruisePoint p;
    p.Preset = compat::StrToIntDef(definition.substr(at, 3), 0);
    if (p.Preset < 0) p.Preset = 0;
    p.Dwell = compat::StrToIntDef(definition.substr(at + 3, 3), kDefaultDwell);
    // no dwell at all would stop the timer for good while the tour still
    // counts as running
    if (p.Dwell <= 0) p.Dwell = kDefaultDwell;
    points.push_back(p);
  }
  return points;
}

bool TCruise::Start(const std::string& definition) {
  std::lock_guard g(shared_->lock);
  timer_->SetEnabled(false);
  if (definition.size() > 5) {
    points_ = ParseDefinition(definition);
    timer_->SetEnabled(true);
  }
  return true;
}

void TCruise::ClearPoints() {
  std::lock_guard g(shared_->lock);
  points_.clear();
}

std::vector<TCruisePoint> TCruise::Points() {
  std::lock_guard g(shared_->lock);
  return points_;
}

int TCruise::Position() {
  std::lock_guard g(shared_->lock);
  return position_;
}

void TCruise::Step() {
  const auto shared = shared_;
  // Start and the destructor hold the lock while they stop the timer and wait
  // for this tick: give way instead of waiting for them.
  std::unique_lock g(shared->lock, std::try_to_lock);
  if (!g.owns_lock()) return;
  if (points_.empty()) return;
  timer_->SetEnabled(false);
  if (position_ >= static_cast<int>(points_.size())) position_ = 0;
  const TCruisePoint point = points_[position_++];

  // The handler may free the tour: call a copy, then look before going on.
  const TCruiseEvent handler = OnCruise;
  if (handler) handler(this, point.Preset);
  if (shared->destroyed) return;

  timer_->SetInterval(point.Dwell * 1000);
  timer_->SetEnabled(true);
  compat::OutputDebugString(compat::Format("CRUISE SITE: %d, %d", id_, point.Preset));
}
