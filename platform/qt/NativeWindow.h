#pragma once
// The engine's side of windows, visual controls and menu bars. Private to
// the framework layer: the program never includes it.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <string>
#include <string_view>

#include "platform/Menu.h"
#include "platform/Window.h"

namespace platform {

// The top-level widget. A click on its close button closes the window it
// belongs to, through Dispatch.
class WindowWidget final : public QMainWindow {
 public:
  explicit WindowWidget(Window* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Window* owner_;
};

struct NativeWindow {
  explicit NativeWindow(Window* owner);
  ~NativeWindow();

  // Sizes the content area and its limits, or fixes it when not resizeable.
  void ApplyGeometry();
  void ApplyButtons();
  void InstallMenuBar(const MenuItem& bar);
  // Places the window as its default location asks, before it is shown.
  void Place();
  // Places and shows the window; activate also raises it and gives it the
  // focus.
  void Show(bool activate);
  void Hide();
  bool IsVisible() const;
  std::string Title() const;
  void SetTitle(const std::string& title);

  // Deleted later: a window may go away inside one of its widget's events.
  QPointer<WindowWidget> widget;
  // Where visual controls stand; Left and Top count from its corner.
  QWidget* content;

  int width = 300, height = 200;
  int minimumWidth = 0, minimumHeight = 0;
  int maximumWidth = QWIDGETSIZE_MAX, maximumHeight = QWIDGETSIZE_MAX;
  bool resizeable = true;
  bool closeButton = true, minimizeButton = true, maximizeButton = true;
  int64 defaultLocation = 0;
};

// Whether the caller runs on the engine's UI thread.
bool OnUIThread();

// A size property's value as a widget takes it.
int ToPixels(const PropertyValue& value);

// The names every visual control knows, chained to those of every control
// (base). Their values go to the widget widgetOf finds for the control, and
// nowhere once the window has deleted it.
PropertyTable WidgetProperties(const PropertyTable& base, QWidget* (*widgetOf)(Control&));

// A widget for a visual control of this window, standing on its content.
QWidget* ContentOf(Window* owner);

// Fills a window's menu bar from a menu tree: the bar's children are its menus.
void PopulateMenuBar(QMenuBar& target, const MenuItem& bar);

// The exit step: lets go of the open windows without raising their events.
void ReleaseOpenWindows();

}  // namespace platform
