#pragma once

#include <memory>

#include "platform/Window.h"

namespace platform {

struct NativeTimer;

// Mode 0 off, 1 fires once, 2 fires repeatedly; the period is counted from
// when the mode (or the period) is set. Action comes from the event loop.
class Timer : public Control {
 public:
  explicit Timer(Window* owner = nullptr);
  ~Timer() override;

  int64 Mode() const { return mode_; }
  void Mode(int64 mode);
  int64 RunMode() const { return mode_; }
  void RunMode(int64 mode) { Mode(mode); }
  int64 Period() const { return period_; }
  void Period(int64 milliseconds);

  Event<Timer&> Action;

  void WindowClosed() override;

 protected:
  const PropertyTable& KnownProperties() const override;

 private:
  friend struct NativeTimer;
  void Arm();
  void Fire();

  int64 mode_ = 0;
  int64 period_ = 1000;
  std::unique_ptr<NativeTimer> native_;
};

}  // namespace platform
