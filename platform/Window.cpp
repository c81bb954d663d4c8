#include "platform/Window.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/Runtime.h"

#include "qt/NativeWindow.h"
#include "qt/Terminal.h"

namespace platform {

namespace {

// A control's distance from the window's top; non-visual controls have none.
int64 TopOf(const Control& control) {
  return control.HasProperty("Top") ? AsInteger(control.Property("Top")) : 0;
}

// Open windows hold themselves alive here: the program keeps no reference to
// a window it has opened.
std::vector<Ref<Window>>& OpenWindowList() {
  static std::vector<Ref<Window>> windows;
  return windows;
}

Ref<Window> Self(Window& window) {
  auto shared = std::static_pointer_cast<Window>(window.weak_from_this().lock());
  if (!shared) throw RuntimeException("a window must be made with New");
  return Ref<Window>(std::move(shared));
}

std::unique_ptr<NativeWindow> MakeNative(Window* owner) {
  CheckUIThread();
  return std::make_unique<NativeWindow>(owner);
}

const PropertyNames& ControlProperties() {
  static const PropertyNames names{nullptr, {"Name"}};
  return names;
}

}  // namespace

void CheckUIThread() {
  if (!OnUIThread()) throw ThreadAccessingUIException();
}

// Control

Control::Control(Window* owner) : owner_(owner) { CheckUIThread(); }

Control::~Control() = default;

const PropertyNames& Control::KnownProperties() const { return ControlProperties(); }

void Control::ApplyProperty(std::string_view name, const PropertyValue& value) {
  CheckUIThread();
  if (name == "Name") name_ = AsString(value);
}

void Control::RaiseEvent(const std::function<void()>& handler) {
  const std::shared_ptr<Object> keepControl = weak_from_this().lock();
  const std::shared_ptr<Object> keepWindow = owner_ ? owner_->weak_from_this().lock() : nullptr;
  Dispatch(handler);
}

const PropertyNames& WidgetProperties() {
  static const PropertyNames names{
      &ControlProperties(),
      {"Left", "Top", "Width", "Height", "Visible", "Enabled",
       // Not applied: nothing lays the controls out again when their
       // window is resized, so each keeps its place and size.
       "LockLeft", "LockTop", "LockRight", "LockBottom",
       // Not applied: the controls paint as the desktop style paints them.
       "Transparent"}};
  return names;
}

// Window

Window::Window(std::string fullName) : fullName_(std::move(fullName)), native_(MakeNative(this)) {}

Window::~Window() {
  for (const Ref<Control>& control : controls_) control->owner_ = nullptr;
}

void Window::Constructor() {
  CheckUIThread();
  Ref<Window> keep = Self(*this);
  Layout();
  CreateControls();
  OpenWindowList().push_back(keep);
  constructed_ = true;
  Ref<Application> app = GetAppObject();
  if (app && app->MenuBar() && HasProperty("MenuBarVisible") &&
      AsBoolean(Property("MenuBarVisible"))) {
    native_->InstallMenuBar(*app->MenuBar());
  }
  if (HasProperty("Visible") && AsBoolean(Property("Visible"))) Show();
}

void Window::Show() {
  CheckUIThread();
  // A closed window is gone: its controls no longer work.
  if (closed_ || native_->IsVisible()) return;
  native_->Show(!IsHeadless());
  if (IsHeadless()) terminal::Print("== " + Title() + " ==");
  // The terminal tells the controls top to bottom, as the eye reads them.
  std::vector<Ref<Control>> shown(controls_);
  std::stable_sort(shown.begin(), shown.end(), [](const Ref<Control>& a, const Ref<Control>& b) {
    return TopOf(*a) < TopOf(*b);
  });
  for (const Ref<Control>& control : shown) control->WindowShown();
}

void Window::Close() {
  CheckUIThread();
  if (closed_) return;
  closed_ = true;
  Ref<Window> keep = Self(*this);
  // The window closes whatever its Close handler does.
  try {
    Event_Close();
  } catch (...) {
    FinishClose();
    throw;
  }
  FinishClose();
}

void Window::FinishClose() {
  native_->Hide();
  for (const Ref<Control>& control : std::vector(controls_)) control->WindowClosed();
  auto& windows = OpenWindowList();
  std::erase_if(windows, [this](const Ref<Window>& w) { return w.get() == this; });
}

bool Window::IsVisible() const {
  CheckUIThread();
  return native_->IsVisible();
}

std::string Window::Title() const {
  CheckUIThread();
  return native_->Title();
}

void Window::AddControl(std::string_view name, Ref<Control> control) {
  CheckUIThread();
  control->name_ = std::string(name);
  if (!control->owner_) control->owner_ = this;
  controls_.push_back(std::move(control));
}

Ref<Control> Window::ControlByName(std::string_view name) const {
  CheckUIThread();
  for (const Ref<Control>& control : controls_) {
    if (control->Name() == name) return control;
  }
  return nullptr;
}

NativeWindow& Window::Native() {
  CheckUIThread();
  return *native_;
}

const PropertyNames& Window::KnownProperties() const {
  static const PropertyNames names{
      nullptr,
      {"Width", "Height", "MinimumWidth", "MinimumHeight", "MaximumWidth", "MaximumHeight",
       "HasCloseButton", "HasMinimizeButton", "HasMaximizeButton", "Resizeable", "Title",
       "DefaultLocation", "Visible",
       // Read by Constructor: the menu bar is installed as the window is built.
       "MenuBarVisible",
       // Not applied: every window here is a document window with a title
       // bar, the framework's type 0.
       "Type",
       // Not applied: a window opens in its normal state, and the desktop's
       // title bars have no full-screen button.
       "FullScreen", "HasFullScreenButton",
       // Not applied: the engine always paints a window double-buffered
       // and lays its content out live while it is resized.
       "Composite", "LiveResize",
       // Not applied: picks a classic macOS window definition.
       "MacProcID",
       // Not applied: windows keep the desktop theme's background.
       "HasBackgroundColor", "BackgroundColor"}};
  return names;
}

void Window::ApplyProperty(std::string_view name, const PropertyValue& value) {
  CheckUIThread();
  NativeWindow& native = *native_;
  struct Size {
    std::string_view name;
    int NativeWindow::*field;
  };
  static constexpr Size kSizes[] = {
      {"Width", &NativeWindow::width},
      {"Height", &NativeWindow::height},
      {"MinimumWidth", &NativeWindow::minimumWidth},
      {"MinimumHeight", &NativeWindow::minimumHeight},
      {"MaximumWidth", &NativeWindow::maximumWidth},
      {"MaximumHeight", &NativeWindow::maximumHeight},
  };
  for (const Size& size : kSizes) {
    if (name == size.name) {
      native.*size.field = ToPixels(value);
      native.ApplyGeometry();
      return;
    }
  }
  struct Button {
    std::string_view name;
    bool NativeWindow::*field;
  };
  static constexpr Button kButtons[] = {
      {"HasCloseButton", &NativeWindow::closeButton},
      {"HasMinimizeButton", &NativeWindow::minimizeButton},
      {"HasMaximizeButton", &NativeWindow::maximizeButton},
  };
  for (const Button& button : kButtons) {
    if (name == button.name) {
      native.*button.field = AsBoolean(value);
      native.ApplyButtons();
      return;
    }
  }
  if (name == "Resizeable") {
    native.resizeable = AsBoolean(value);
    native.ApplyGeometry();
    native.ApplyButtons();
  } else if (name == "Title") {
    native.SetTitle(AsString(value));
  } else if (name == "DefaultLocation") {
    native.defaultLocation = AsInteger(value);
  } else if (name == "Visible" && constructed_) {
    // Before construction ends, Constructor shows the window once it is built.
    if (AsBoolean(value)) {
      Show();
    } else {
      native.Hide();
    }
  }
}

Ref<Window> GetImplicitWindow(std::string_view fullName) {
  CheckUIThread();
  const auto& windows = OpenWindowList();
  auto it = std::find_if(windows.rbegin(), windows.rend(),
                         [&](const Ref<Window>& w) { return w->FullName() == fullName; });
  return it == windows.rend() ? Ref<Window>() : *it;
}

std::vector<Ref<Window>> OpenWindows() {
  CheckUIThread();
  return OpenWindowList();
}

void ReleaseOpenWindows() { OpenWindowList().clear(); }

}  // namespace platform
