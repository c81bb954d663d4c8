#pragma once
// Windows and the controls they own. A window's controls are registered
// under their names and found by name; no Qt type crosses this header.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

namespace platform {

class Window;
struct NativeWindow;

// Raises ThreadAccessingUIException off the main thread.
void CheckUIThread();

// A control: owned by a window (or, for a socket made on its own, by nobody).
class Control : public Object {
 public:
  explicit Control(Window* owner = nullptr);
  ~Control() override;

  Window* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }

  // Called by the owning window when it is shown.
  virtual void WindowShown() {}
  // Called by the owning window when it closes: the control stops raising events.
  virtual void WindowClosed() {}

 protected:
  const PropertyTable& KnownProperties() const override;
  // Raises one of this control's events through Dispatch. The control and
  // its window stay alive until the handler returns, even when it closes
  // the window.
  void RaiseEvent(const std::function<void()>& handler);

 private:
  friend class Window;
  Window* owner_;
  std::string name_;
};

// A window is made with New<>() and lives while it is open: the framework
// holds it from Constructor until it closes.
class Window : public Object {
 public:
  // fullName is the class's full name, the key of its implicit instance
  // (for example "MainWin.MainWin").
  explicit Window(std::string fullName);
  ~Window() override;

  // Builds the window: raises Layout, then CreateControls, then registers the
  // window as its class's implicit instance. Shows it when Visible is true.
  void Constructor();

  void Show();
  // Closes the window: raises Close, stops its controls and forgets the
  // implicit instance.
  void Close();

  const std::string& FullName() const { return fullName_; }
  bool IsVisible() const;
  bool IsClosed() const { return closed_; }
  std::string Title() const;

  // Window.__New: creates a control object on behalf of this window.
  template <class C>
  Ref<C> New() {
    CheckUIThread();
    return platform::New<C>(this);
  }
  void AddControl(std::string_view name, Ref<Control> control);
  Ref<Control> ControlByName(std::string_view name) const;
  const std::vector<Ref<Control>>& Controls() const { return controls_; }

  // The engine's window, for the controls' implementations.
  NativeWindow& Native();

 protected:
  virtual void Layout() {}
  virtual void CreateControls() {}
  virtual void Event_Close() {}

  const PropertyTable& KnownProperties() const override;

 private:
  void FinishClose();

  std::string fullName_;
  std::vector<Ref<Control>> controls_;
  std::unique_ptr<NativeWindow> native_;
  bool constructed_ = false;
  bool closed_ = false;
  // As the properties last set them; Constructor acts on them once the
  // window is built.
  bool visible_ = false;
  bool menuBarVisible_ = false;
};

// The implicit instance of a window class, or nil when none is open.
Ref<Window> GetImplicitWindow(std::string_view fullName);
// The windows constructed and not closed yet, oldest first.
std::vector<Ref<Window>> OpenWindows();

}  // namespace platform
