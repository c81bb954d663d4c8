/*
 * Drives a Timer with a Qt precise timer. Setting Mode or Period re-arms it through Arm, which
 * stops it for mode 0 and otherwise restarts it: single-shot for mode 1, repeating for mode 2.
 * Each timeout calls Fire, which turns a one-shot timer's mode back to 0 and then raises Action
 * through RaiseEvent.
 */
#include "platform/Timer.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace platform {

struct NativeTimer {
  explicit NativeTimer(Timer* owner) : timer(new QTimer) {
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, [owner] { owner->Fire(); });
  }
  ~NativeTimer() {
    timer->stop();
    // Disconnected before its deletion, which waits for the event loop, so the timer can no longer
    // call Fire on the Timer being destroyed.
    timer->disconnect();
    // The timer may go away inside its own timeout.
    timer->deleteLater();
  }
  QPointer<QTimer> timer;
};

Timer::Timer(Window* owner) : Control(owner), native_(std::make_unique<NativeTimer>(this)) {}

Timer::~Timer() = default;

void Timer::Mode(int64 mode) {
  CheckUIThread();
  // Any other value counts as 0: Mode(5) stops the timer.
  mode_ = (mode == 1 || mode == 2) ? mode : 0;
  Arm();
}

void Timer::Period(int64 milliseconds) {
  CheckUIThread();
  period_ = std::max<int64>(milliseconds, 0);
  Arm();
}

void Timer::WindowClosed() { Mode(0); }

const PropertyTable& Timer::KnownProperties() const {
  const auto mode = [](Timer& timer, const PropertyValue& value) { timer.Mode(AsInteger(value)); };
  static const PropertyTable table = PropertyTable::Of<Timer>(
      &Control::KnownProperties(),
      {
          {"Mode", mode},
          {"RunMode", mode},
          {"Period",
           [](Timer& timer, const PropertyValue& value) { timer.Period(AsInteger(value)); }},
      });
  return table;
}

void Timer::Arm() {
  QTimer& timer = *native_->timer;
  if (mode_ == 0) {
    timer.stop();
    return;
  }
  // With period 0, mode 1 fires at the next turn of the event loop, while mode 2 is raised to 1
  // ms. A period above INT32_MAX ms is cut to it, since QTimer takes an int.
  timer.setSingleShot(mode_ == 1);
  // A repeating timer of period 0 would starve the event loop.
  timer.start(static_cast<int>(std::clamp<int64>(period_, mode_ == 2 ? 1 : 0, INT32_MAX)));
}

void Timer::Fire() {
  // Cleared before Action runs, so a handler reading Mode sees 0 and may set 1 again to re-arm.
  if (mode_ == 1) mode_ = 0;
  RaiseEvent([this] { Action(*this); });
}

}  // namespace platform
