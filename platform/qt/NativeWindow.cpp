/*
 * Backs an engine Window with a Qt main window whose central widget holds the controls.
 * ApplyGeometry and ApplyButtons copy the engine's size limits and buttons onto that widget. A
 * close from the window manager goes back to the owner through Dispatch. The file also tells
 * whether the caller is on the UI thread and maps shared control properties onto each control's
 * widget.
 */
#include "qt/NativeWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <thread>

#include "platform/Runtime.h"

namespace platform {

namespace {

// Before the engine's application exists, the UI thread is the one that ran
// the program's static initialisation: the process's main thread.
const std::thread::id kInitialThread = std::this_thread::get_id();

}  // namespace

void WindowWidget::closeEvent(QCloseEvent* event) {
  // Accepted in every case, so Qt closes the widget at once; the owner's Close runs later, and not
  // at all without an owner or once it is closed.
  event->accept();
  if (!owner_ || owner_->IsClosed()) return;
  // Close keeps the window alive through its Close handler, though only the
  // list of open windows held it.
  Dispatch([owner = owner_] { owner->Close(); });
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
  // deleteLater defers the deletion until control returns to Qt's event loop.
  widget->deleteLater();
}

// The window manager sizes the outer window, menu bar included: its limits,
// not only the content's, keep a fixed window from being resized or
// maximised into a large empty frame.
void NativeWindow::ApplyGeometry() {
  // A fixed window pins both limits to width and height. A resizeable one uses its own limits, and
  // a maximum below the minimum is raised to it: minimum 300 with maximum 200 gives 300.
  QSize minimum(width, height), maximum(width, height);
  if (resizeable) {
    minimum = QSize(minimumWidth, minimumHeight);
    maximum = QSize(std::max(minimumWidth, maximumWidth), std::max(minimumHeight, maximumHeight));
  }
  content->setMinimumSize(minimum);
  content->setMaximumSize(maximum);

  const QWidget* bar = widget->menuWidget();
  // The bar's height is added to every outer size: content of 400 by 300 under a 25-pixel bar
  // gives a 400 by 325 window.
  const QSize barSize(0, bar ? bar->sizeHint().height() : 0);
  const QSize largest(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  widget->setMinimumSize(minimum + barSize);
  // boundedTo keeps the sum within QWIDGETSIZE_MAX, which an unlimited maximum plus the bar would
  // otherwise pass.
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
  // The new bar's height changes the outer size, so the geometry is applied again.
  ApplyGeometry();
}

void NativeWindow::Place() {
  // 1 (over the parent window) has no parent here, so it centres like 2.
  if (defaultLocation != 1 && defaultLocation != 2) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = widget->frameGeometry().size();
  // The frame is centred in the primary screen's available area; any other location leaves the
  // window where Qt puts it.
  widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void NativeWindow::Show(bool activate) {
  // Placement runs on every Show, so a window shown again is centred again.
  Place();
  widget->show();
  if (activate) {
    widget->raise();
    widget->activateWindow();
  }
}

void NativeWindow::Hide() { widget->hide(); }

bool NativeWindow::IsVisible() const { return widget->isVisible(); }

std::string NativeWindow::Title() const { return widget->windowTitle().toStdString(); }

void NativeWindow::SetTitle(const std::string& title) {
  widget->setWindowTitle(QString::fromStdString(title));
}

bool OnUIThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app ? QThread::currentThread() == app->thread()
             : std::this_thread::get_id() == kInitialThread;
}

int ToPixels(const PropertyValue& value) {
  // The value is clamped before it is narrowed to int: -5 gives 0, and anything past
  // QWIDGETSIZE_MAX gives that limit.
  return static_cast<int>(std::clamp<int64>(AsInteger(value), 0, QWIDGETSIZE_MAX));
}

// Extends base with the properties every widget-backed control shares; when widgetOf yields no
// widget, the setter does nothing.
PropertyTable WidgetProperties(const PropertyTable& base, QWidget* (*widgetOf)(Control&)) {
  using Rule = PropertyRule<Control>;
  const auto onWidget = [widgetOf](void (*apply)(QWidget&, const PropertyValue&)) {
    return Rule::Applier([widgetOf, apply](Control& control, const PropertyValue& value) {
      if (QWidget* widget = widgetOf(control)) apply(*widget, value);
    });
  };
  static constexpr Ignored kLocks{
      "nothing lays the controls out again when their window is resized, so each keeps its place "
      "and size"};
  return PropertyTable::Of<Control>(
      &base, {
                 {"Left", onWidget([](QWidget& widget, const PropertyValue& value) {
                    // Left and Top are not clamped, so unlike Width and Height they may be
                    // negative.
                    widget.move(static_cast<int>(AsInteger(value)), widget.y());
                  })},
                 {"Top", onWidget([](QWidget& widget, const PropertyValue& value) {
                    widget.move(widget.x(), static_cast<int>(AsInteger(value)));
                  })},
                 {"Width", onWidget([](QWidget& widget, const PropertyValue& value) {
                    widget.resize(ToPixels(value), widget.height());
                  })},
                 {"Height", onWidget([](QWidget& widget, const PropertyValue& value) {
                    widget.resize(widget.width(), ToPixels(value));
                  })},
                 {"Visible", onWidget([](QWidget& widget, const PropertyValue& value) {
                    widget.setVisible(AsBoolean(value));
                  })},
                 {"Enabled", onWidget([](QWidget& widget, const PropertyValue& value) {
                    widget.setEnabled(AsBoolean(value));
                  })},
                 {"LockLeft", kLocks},
                 {"LockTop", kLocks},
                 {"LockRight", kLocks},
                 {"LockBottom", kLocks},
                 {"Transparent", Ignored{"the controls paint as the desktop style paints them"}},
             });
}

// A null owner yields null rather than a widget.
QWidget* ContentOf(Window* owner) { return owner ? owner->Native().content : nullptr; }

}  // namespace platform
