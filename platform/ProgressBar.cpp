/*
 * The progress bar keeps its maximum, value and indeterminate flag in its own fields. Every setter
 * calls Refresh, which pushes those fields to a Qt progress bar inside the owner window. When
 * there is no display and the owner is visible, Mirror also draws the progress on the terminal.
 * Its property table chains widget properties onto Control's, and the names Maximum and
 * MaximumValue share one applier.
 */
#include "platform/ProgressBar.h"

#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "platform/Runtime.h"

#include "qt/NativeWindow.h"
#include "qt/Terminal.h"

namespace platform {

struct NativeProgressBar {
  // The bar is a child of the owner window's content widget, and its percentage text is hidden.
  explicit NativeProgressBar(Window* owner) : bar(new QProgressBar(ContentOf(owner))) {
    bar->setTextVisible(false);
    bar->show();
  }
  // If the window's widget has already deleted the bar, the QPointer is null and this delete does
  // nothing.
  ~NativeProgressBar() { delete bar; }
  // The window's widget deletes its children when it goes first.
  QPointer<QProgressBar> bar;
  terminal::ProgressLine line;
};

namespace {

// For example, -5 becomes 0 and 3e10 becomes INT32_MAX.
int ClampToInt(double v) { return static_cast<int>(std::clamp(v, 0.0, double{INT32_MAX})); }

}  // namespace

ProgressBar::ProgressBar(Window* owner)
    : Control(owner), native_(std::make_unique<NativeProgressBar>(owner)) {
  Refresh();
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::Maximum(int64 maximum) {
  CheckUIThread();
  // A negative maximum is stored as 0.
  maximum_ = std::max<int64>(maximum, 0);
  Refresh();
}

void ProgressBar::Value(double value) {
  CheckUIThread();
  // A value given while the bar is indeterminate is dropped, not kept for later.
  if (indeterminate_ || !std::isfinite(value)) return;
  value_ = value;
  Refresh();
}

void ProgressBar::Indeterminate(bool indeterminate) {
  CheckUIThread();
  indeterminate_ = indeterminate;
  Refresh();
}

void ProgressBar::WindowShown() { Mirror(); }

const PropertyTable& ProgressBar::KnownProperties() const {
  // The static tables are built once, on the first call, and reused after that.
  static const PropertyTable widget = WidgetProperties(
      Control::KnownProperties(),
      [](Control& control) -> QWidget* { return static_cast<ProgressBar&>(control).native_->bar; });
  const auto maximum = [](ProgressBar& bar, const PropertyValue& value) {
    bar.Maximum(AsInteger(value));
  };
  static const PropertyTable table = PropertyTable::Of<ProgressBar>(
      &widget, {
                   {"MaximumValue", maximum},
                   {"Maximum", maximum},
                   {"Value", [](ProgressBar& bar,
                                const PropertyValue& value) { bar.Value(AsDouble(value)); }},
                   {"Indeterminate",
                    [](ProgressBar& bar, const PropertyValue& value) {
                      bar.Indeterminate(AsBoolean(value));
                    }},
               });
  return table;
}

void ProgressBar::Refresh() {
  if (QProgressBar* bar = native_->bar) {
    // A range of 0 to 0 is the engine's busy bar, so a determinate bar keeps
    // a maximum of at least 1.
    const int maximum = indeterminate_ ? 0 : std::max(1, ClampToInt(double(maximum_)));
    bar->setRange(0, maximum);
    if (!indeterminate_) bar->setValue(std::min(maximum, ClampToInt(std::round(value_))));
  }
  // A hidden owner skips the terminal line, and WindowShown mirrors it later.
  if (Owner() && Owner()->IsVisible()) Mirror();
}

void ProgressBar::Mirror() {
  // When a display exists, the terminal line is never touched.
  if (!IsHeadless()) return;
  if (indeterminate_) {
    native_->line.Busy();
  } else {
    // A value of 30 against a maximum of 120 reports 0.25. A maximum of 0 reports 0.0 instead of
    // dividing by zero.
    native_->line.Update(maximum_ > 0 ? value_ / double(maximum_) : 0.0);
  }
}

}  // namespace platform
