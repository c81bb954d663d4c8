#include "platform/Window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <thread>

#include "platform/Application.h"
#include "platform/Runtime.h"

#include "qt/NativeWindow.h"
#include "qt/Terminal.h"

namespace platform {

namespace {

// Before the engine's application exists, the UI thread is the one that ran
// the program's static initialisation: the process's main thread.
const std::thread::id kInitialThread = std::this_thread::get_id();

// A control's distance from the window's top; non-visual controls have none.
int64 topOf(const Control& control) {
  return control.HasProperty("Top") ? AsInteger(control.Property("Top")) : 0;
}

// Open windows hold themselves alive here: the program keeps no reference to
// a window it has opened.
std::vector<Ref<Window>>& openWindows() {
  static std::vector<Ref<Window>> windows;
  return windows;
}

Ref<Window> self(Window& window) {
  auto shared = std::static_pointer_cast<Window>(window.weak_from_this().lock());
  if (!shared) throw RuntimeException("a window must be made with New");
  return Ref<Window>(std::move(shared));
}

std::unique_ptr<NativeWindow> makeNative(Window* owner) {
  CheckUIThread();
  return std::make_unique<NativeWindow>(owner);
}

int toPixels(const PropertyValue& value) {
  return static_cast<int>(std::clamp<int64>(AsInteger(value), 0, QWIDGETSIZE_MAX));
}

const PropertyNames& controlProperties() {
  static const PropertyNames names{nullptr, {"Name"}};
  return names;
}

}  // namespace

void CheckUIThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  const bool onUIThread = app ? QThread::currentThread() == app->thread()
                              : std::this_thread::get_id() == kInitialThread;
  if (!onUIThread) throw ThreadAccessingUIException();
}

// Control

Control::Control(Window* owner) : owner_(owner) { CheckUIThread(); }

Control::~Control() = default;

const PropertyNames& Control::KnownProperties() const { return controlProperties(); }

void Control::ApplyProperty(std::string_view name, const PropertyValue& value) {
  CheckUIThread();
  if (name == "Name") name_ = AsString(value);
}

void Control::RaiseEvent(const std::function<void()>& handler) {
  const std::shared_ptr<Object> keepControl = weak_from_this().lock();
  const std::shared_ptr<Object> keepWindow = owner_ ? owner_->weak_from_this().lock() : nullptr;
  Dispatch(handler);
}

// The engine's window

void WindowWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!owner_ || owner_->IsClosed()) return;
  Dispatch([owner = owner_] {
    // The window stays alive through its Close handler, though only the
    // list of open windows held it.
    Ref<Window> keep = self(*owner);
    keep->Close();
  });
}

NativeWindow::NativeWindow(Window* owner)
    : widget(new WindowWidget(owner)), content(new QWidget(widget)) {
  widget->setCentralWidget(content);
  ApplyGeometry();
}

NativeWindow::~NativeWindow() {
  if (!widget) return;
  widget->Detach();
  widget->hide();
  widget->deleteLater();
}

// The window manager sizes the outer window, menu bar included: its limits,
// not only the content's, keep a fixed window from being resized or
// maximised into a large empty frame.
void NativeWindow::ApplyGeometry() {
  QSize minimum(width, height), maximum(width, height);
  if (resizeable) {
    minimum = QSize(minimumWidth, minimumHeight);
    maximum = QSize(std::max(minimumWidth, maximumWidth), std::max(minimumHeight, maximumHeight));
  }
  content->setMinimumSize(minimum);
  content->setMaximumSize(maximum);

  const QWidget* bar = widget->menuWidget();
  const QSize barSize(0, bar ? bar->sizeHint().height() : 0);
  const QSize largest(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  widget->setMinimumSize(minimum + barSize);
  widget->setMaximumSize((maximum + barSize).boundedTo(largest));
  widget->resize(QSize(width, height) + barSize);
}

void NativeWindow::ApplyButtons() {
  Qt::WindowFlags flags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (closeButton) flags |= Qt::WindowCloseButtonHint;
  if (minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  // A window of fixed size has nothing to maximise to.
  if (maximizeButton && resizeable) flags |= Qt::WindowMaximizeButtonHint;
  const bool wasVisible = widget->isVisible();
  widget->setWindowFlags(flags);
  // New flags hide a shown window.
  if (wasVisible) widget->show();
}

void NativeWindow::InstallMenuBar(const MenuItem& bar) {
  PopulateMenuBar(*widget->menuBar(), bar);
  ApplyGeometry();
}

void NativeWindow::Place() {
  // 1 (over the parent window) has no parent here, so it centres like 2.
  if (defaultLocation != 1 && defaultLocation != 2) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = widget->frameGeometry().size();
  widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

bool ApplyWidgetProperty(QWidget& widget, std::string_view name, const PropertyValue& value) {
  if (name == "Left") {
    widget.move(static_cast<int>(AsInteger(value)), widget.y());
  } else if (name == "Top") {
    widget.move(widget.x(), static_cast<int>(AsInteger(value)));
  } else if (name == "Width") {
    widget.resize(toPixels(value), widget.height());
  } else if (name == "Height") {
    widget.resize(widget.width(), toPixels(value));
  } else if (name == "Visible") {
    widget.setVisible(AsBoolean(value));
  } else if (name == "Enabled") {
    widget.setEnabled(AsBoolean(value));
  } else {
    return false;
  }
  return true;
}

const PropertyNames& WidgetProperties() {
  static const PropertyNames names{
      &controlProperties(),
      {"Left", "Top", "Width", "Height", "Visible", "Enabled",
       // Not applied: nothing lays the controls out again when their
       // window is resized, so each keeps its place and size.
       "LockLeft", "LockTop", "LockRight", "LockBottom",
       // Not applied: the controls paint as the desktop style paints them.
       "Transparent"}};
  return names;
}

QWidget* ContentOf(Window* owner) { return owner ? owner->Native().content : nullptr; }

void ReleaseOpenWindows() { openWindows().clear(); }

// Window

Window::Window(std::string fullName) : fullName_(std::move(fullName)), native_(makeNative(this)) {}

Window::~Window() {
  for (const Ref<Control>& control : controls_) control->owner_ = nullptr;
}

void Window::Constructor() {
  CheckUIThread();
  Ref<Window> keep = self(*this);
  Layout();
  CreateControls();
  openWindows().push_back(keep);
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
  if (closed_ || native_->widget->isVisible()) return;
  native_->Place();
  native_->widget->show();
  if (IsHeadless()) {
    terminal::Print("== " + Title() + " ==");
  } else {
    native_->widget->raise();
    native_->widget->activateWindow();
  }
  // The terminal tells the controls top to bottom, as the eye reads them.
  std::vector<Ref<Control>> shown(controls_);
  std::stable_sort(shown.begin(), shown.end(), [](const Ref<Control>& a, const Ref<Control>& b) {
    return topOf(*a) < topOf(*b);
  });
  for (const Ref<Control>& control : shown) control->WindowShown();
}

void Window::Close() {
  CheckUIThread();
  if (closed_) return;
  closed_ = true;
  Ref<Window> keep = self(*this);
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
  native_->widget->hide();
  for (const Ref<Control>& control : std::vector(controls_)) control->WindowClosed();
  auto& windows = openWindows();
  std::erase_if(windows, [this](const Ref<Window>& w) { return w.get() == this; });
}

bool Window::IsVisible() const {
  CheckUIThread();
  return native_->widget->isVisible();
}

std::string Window::Title() const {
  CheckUIThread();
  return native_->widget->windowTitle().toStdString();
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
      native.*size.field = toPixels(value);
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
    native.widget->setWindowTitle(QString::fromStdString(AsString(value)));
  } else if (name == "DefaultLocation") {
    native.defaultLocation = AsInteger(value);
  } else if (name == "Visible" && constructed_) {
    // Before construction ends, Constructor shows the window once it is built.
    if (AsBoolean(value)) {
      Show();
    } else {
      native.widget->hide();
    }
  }
}

Ref<Window> GetImplicitWindow(std::string_view fullName) {
  CheckUIThread();
  const auto& windows = openWindows();
  auto it = std::find_if(windows.rbegin(), windows.rend(),
                         [&](const Ref<Window>& w) { return w->FullName() == fullName; });
  return it == windows.rend() ? Ref<Window>() : *it;
}

std::vector<Ref<Window>> OpenWindows() {
  CheckUIThread();
  return openWindows();
}

}  // namespace platform
