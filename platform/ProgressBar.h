#pragma once

#include <memory>

#include "platform/Window.h"

namespace platform {

struct NativeProgressBar;

class ProgressBar : public Control {
 public:
  explicit ProgressBar(Window* owner);
  ~ProgressBar() override;

  int64 Maximum() const { return maximum_; }
  void Maximum(int64 maximum);
  double Value() const { return value_; }
  // Ignored while the bar is indeterminate; a value that is not a finite
  // number leaves the bar as it is.
  void Value(double value);
  bool Indeterminate() const { return indeterminate_; }
  void Indeterminate(bool indeterminate);

  void WindowShown() override;

 protected:
  const PropertyTable& KnownProperties() const override;

 private:
  // Brings the engine's bar (and, without a display, the terminal) up to date.
  void Refresh();
  void Mirror();

  int64 maximum_ = 100;
  double value_ = 0;
  bool indeterminate_ = false;
  std::unique_ptr<NativeProgressBar> native_;
};

}  // namespace platform
