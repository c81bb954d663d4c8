/*
 * Keeps windows and their controls together. A window made with New runs Constructor, which lays
 * it out, creates its controls and adds it to a static list of open windows; that list holds it
 * alive until Close removes it. Controls are registered and found by name, and the window tells
 * them when it is shown and when it closes. Property setters write straight into the NativeWindow
 * and reapply its geometry or buttons. Most entry points refuse to run off the UI thread.
 */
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
  // A control with no Top property sorts as 0, ahead of any control placed lower.
  return control.HasProperty("Top") ? AsInteger(control.Property("Top")) : 0;
}

// Open windows hold themselves alive here: the program keeps no reference to
// a window it has opened.
std::vector<Ref<Window>>& OpenWindowList() {
  // Kept in order of construction, so OpenWindows reports the oldest first and GetImplicitWindow
  // can search from the newest.
  static std::vector<Ref<Window>> windows;
  return windows;
}

Ref<Window> Self(Window& window) {
  // A window built on the stack or with plain new has no owning shared pointer, so lock() yields
  // null and the window is refused.
  auto shared = std::static_pointer_cast<Window>(window.weak_from_this().lock());
  if (!shared) throw RuntimeException("a window must be made with New");
  return Ref<Window>(std::move(shared));
}

std::unique_ptr<NativeWindow> MakeNative(Window* owner) {
  CheckUIThread();
  return std::make_unique<NativeWindow>(owner);
}

}  // namespace

void CheckUIThread() {
  if (!OnUIThread()) throw ThreadAccessingUIException();
}

// Control

Control::Control(Window* owner) : owner_(owner) { CheckUIThread(); }

Control::~Control() = default;

const PropertyTable& Control::KnownProperties() const {
  static const PropertyTable table = PropertyTable::Of<Control>(
      nullptr, {{"Name", [](Control& control, const PropertyValue& value) {
                   control.name_ = AsString(value);
                 }}});
  return table;
}

void Control::RaiseEvent(const std::function<void()>& handler) {
  // These strong references last until Dispatch returns. A handler that closes the window removes
  // it from the open list, which may hold its last reference.
  const std::shared_ptr<Object> keepControl = weak_from_this().lock();
  const std::shared_ptr<Object> keepWindow = owner_ ? owner_->weak_from_this().lock() : nullptr;
  Dispatch(handler);
}

// Window

Window::Window(std::string fullName) : fullName_(std::move(fullName)), native_(MakeNative(this)) {}

Window::~Window() {
  // Controls can outlive their window through other references; clearing owner_ keeps RaiseEvent
  // from reaching a destroyed window.
  for (const Ref<Control>& control : controls_) control->owner_ = nullptr;
}

void Window::Constructor() {
  CheckUIThread();
  // Taken first, so a window not made with New is refused before Layout runs. This is also the
  // reference the open list stores.
  Ref<Window> keep = Self(*this);
  Layout();
  CreateControls();
  // Listed only after its controls exist; if Layout or CreateControls throws, the window is never
  // listed and nothing holds it open.
  OpenWindowList().push_back(keep);
  // Set before showing, so that from now on the Visible setter shows or hides the window directly.
  constructed_ = true;
  Ref<Application> app = GetAppObject();
  // The menu bar is installed only here, so MenuBarVisible set after construction has no effect.
  if (app && app->MenuBar() && menuBarVisible_) native_->InstallMenuBar(*app->MenuBar());
  if (visible_) Show();
}

void Window::Show() {
  CheckUIThread();
  // A closed window is gone: its controls no longer work.
  if (closed_ || native_->IsVisible()) return;
  native_->Show(!IsHeadless());
  // In headless mode the window announces itself as "== title ==", before its controls report in
  // top-to-bottom order.
  if (IsHeadless()) terminal::Print("== " + Title() + " ==");
  // The terminal tells the controls top to bottom, as the eye reads them.
  std::vector<Ref<Control>> shown(controls_);
  // stable_sort keeps controls with equal Top in AddControl order; for example, two controls both
  // at Top 20 keep the order they were added.
  std::stable_sort(shown.begin(), shown.end(), [](const Ref<Control>& a, const Ref<Control>& b) {
    return TopOf(*a) < TopOf(*b);
  });
  for (const Ref<Control>& control : shown) control->WindowShown();
}

void Window::Close() {
  CheckUIThread();
  if (closed_) return;
  // Set before the handler runs, so a Close called from inside Event_Close returns at once instead
  // of recursing.
  closed_ = true;
  // FinishClose erases the list's reference; keep holds the window alive until Close returns.
  Ref<Window> keep = Self(*this);
  // The window closes whatever its Close handler does.
  try {
    Event_Close();
  } catch (...) {
    // Hides the window and drops it from the list even when the handler throws; the exception
    // still reaches the caller.
    FinishClose();
    throw;
  }
  FinishClose();
}

void Window::FinishClose() {
  native_->Hide();
  // Iterates over a copy, so a control's WindowClosed that changes the window's controls cannot
  // disturb the loop.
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
  // Controls made through Window::New already have this owner; only an ownerless control is
  // adopted.
  if (!control->owner_) control->owner_ = this;
  // Duplicate names are all kept, and ControlByName returns the earliest one added.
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

const PropertyTable& Window::KnownProperties() const {
  using Rule = PropertyRule<Window>;
  // Each size property writes its one field and then reapplies the whole geometry.
  const auto size = [](int NativeWindow::*field) {
    return Rule::Applier([field](Window& window, const PropertyValue& value) {
      window.native_.get()->*field = ToPixels(value);
      window.native_->ApplyGeometry();
    });
  };
  const auto button = [](bool NativeWindow::*field) {
    return Rule::Applier([field](Window& window, const PropertyValue& value) {
      window.native_.get()->*field = AsBoolean(value);
      window.native_->ApplyButtons();
    });
  };
  static constexpr Ignored kWindowType{
      "every window here is a document window with a title bar, the framework's type 0"};
  static constexpr Ignored kFullScreen{
      "a window opens in its normal state, and the desktop's title bars have no full-screen "
      "button"};
  static constexpr Ignored kPainting{
      "the engine always paints a window double-buffered and lays its content out live while it "
      "is resized"};
  static constexpr Ignored kBackground{"windows keep the desktop theme's background"};
  static const PropertyTable table = PropertyTable::Of<Window>(
      nullptr,
      {
          {"Width", size(&NativeWindow::width)},
          {"Height", size(&NativeWindow::height)},
          {"MinimumWidth", size(&NativeWindow::minimumWidth)},
          {"MinimumHeight", size(&NativeWindow::minimumHeight)},
          {"MaximumWidth", size(&NativeWindow::maximumWidth)},
          {"MaximumHeight", size(&NativeWindow::maximumHeight)},
          {"HasCloseButton", button(&NativeWindow::closeButton)},
          {"HasMinimizeButton", button(&NativeWindow::minimizeButton)},
          {"HasMaximizeButton", button(&NativeWindow::maximizeButton)},
          {"Resizeable",
           [](Window& window, const PropertyValue& value) {
             window.native_->resizeable = AsBoolean(value);
             window.native_->ApplyGeometry();
             window.native_->ApplyButtons();
           }},
          {"Title", [](Window& window,
                       const PropertyValue& value) { window.native_->SetTitle(AsString(value)); }},
          {"DefaultLocation",
           [](Window& window, const PropertyValue& value) {
             window.native_->defaultLocation = AsInteger(value);
           }},
          {"Visible",
           [](Window& window, const PropertyValue& value) {
             window.visible_ = AsBoolean(value);
             // Until it is built, Constructor shows the window.
             if (!window.constructed_) return;
             // Show itself returns at once for a closed or already visible window.
             if (window.visible_) {
               window.Show();
             } else {
               // Hiding does not close: the window stays in the open list and remains the implicit
               // instance.
               window.native_->Hide();
             }
           }},
          {"MenuBarVisible",
           [](Window& window, const PropertyValue& value) {
             // The menu bar is installed as the window is built.
             window.menuBarVisible_ = AsBoolean(value);
           }},
          {"Type", kWindowType},
          {"FullScreen", kFullScreen},
          {"HasFullScreenButton", kFullScreen},
          {"Composite", kPainting},
          {"LiveResize", kPainting},
          {"MacProcID", Ignored{"picks a classic macOS window definition"}},
          {"HasBackgroundColor", kBackground},
          {"BackgroundColor", kBackground},
      });
  return table;
}

Ref<Window> GetImplicitWindow(std::string_view fullName) {
  CheckUIThread();
  const auto& windows = OpenWindowList();
  // Searched from the newest, so when two windows of one class are open, the later one is the
  // implicit instance.
  auto it = std::find_if(windows.rbegin(), windows.rend(),
                         [&](const Ref<Window>& w) { return w->FullName() == fullName; });
  return it == windows.rend() ? Ref<Window>() : *it;
}

std::vector<Ref<Window>> OpenWindows() {
  CheckUIThread();
  // Returns a copy, so callers can close windows while iterating over it.
  return OpenWindowList();
}

// Drops the list's references without raising Close; a window held nowhere else is destroyed here.
void ReleaseOpenWindows() { OpenWindowList().clear(); }

}  // namespace platform
