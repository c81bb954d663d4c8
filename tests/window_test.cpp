// Windows and their controls: construction, lookup by name, the implicit
// instance, closing (by the program and by the close button), the native
// widgets behind labels and progress bars, the terminal mirror without a
// display, and the refusal of every UI operation off the main thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Label.h"
#include "platform/Menu.h"
#include "platform/ProgressBar.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "support/Wait.h"

using namespace platform;
using namespace std::chrono_literals;

// Readable failures for the engine's values (found by argument lookup, so
// in the engine's namespace).
static void PrintTo(const QSize& size, std::ostream* os) {
  *os << size.width() << "x" << size.height();
}
// Printed in quotes so that an empty text shows as "" in a failure message instead of as nothing.
static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// A window whose three hooks record their calls in order and then hand off to optional callbacks,
// so each test builds, fills and closes a window its own way without a new class; the default full
// name is the key that GetImplicitWindow looks the instance up by.
class TestWin : public Window {
 public:
  explicit TestWin(std::string fullName = "TestWin.TestWin") : Window(std::move(fullName)) {}

  // Names of the hooks in the order they ran; tests compare it with sequences such as Layout,
  // CreateControls, Close.
  std::vector<std::string> log;
  // Each callback may stay empty: the hooks test it before calling, so a test sets only the ones
  // it needs.
  std::function<void(TestWin&)> layout, createControls, onClose;
  // What GetImplicitWindow answered while the window was being built.
  bool registeredDuringLayout = true;

 protected:
  void Layout() override {
    log.push_back("Layout");
    // Asks the registry for this window's own name while it is still being built; the tests expect
    // nil, because registration follows CreateControls.
    registeredDuringLayout = !GetImplicitWindow(FullName()).IsNil();
    if (layout) layout(*this);
  }
  void CreateControls() override {
    log.push_back("CreateControls");
    if (createControls) createControls(*this);
  }
  // The callback may throw; the tests below require Close to finish closing the window even then,
  // and the throw still leaves this hook.
  void Event_Close() override {
    log.push_back("Close");
    if (onClose) onClose(*this);
  }
};

// The top-level widget of a window, found by its title.
QMainWindow* widgetTitled(const std::string& title) {
  // Scans every top-level widget and returns the first main window with exactly this title, or
  // nullptr, so callers assert on the result before using it; each test gives its window a title
  // of its own so the match is unambiguous.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // qobject_cast yields null for top-level widgets that are not main windows, so those are
    // skipped.
    auto* main = qobject_cast<QMainWindow*>(w);
    if (main && main->windowTitle() == QString::fromStdString(title)) return main;
  }
  return nullptr;
}

// The texts a label had each time it was painted.
class PaintWatch : public QObject {
 public:
  // Watching begins at construction; the filter sees every event sent to the label.
  explicit PaintWatch(QLabel* label) : label_(label) { label->installEventFilter(this); }
  // The QPointer turns null if the label has been destroyed, so removing the filter is skipped for
  // a widget that is already gone.
  ~PaintWatch() override {
    if (label_) label_->removeEventFilter(this);
  }
  QStringList painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Reads the label's text at the moment it is painted, so each entry is the text the user would
    // have seen.
    if (event->type() == QEvent::Paint) painted << label_->text();
    // Returning false lets the paint go on to the label; the watcher only observes.
    return false;
  }

 private:
  QPointer<QLabel> label_;
};

// Used as a createControls callback; the names are the ones the lookup and off-thread tests ask
// for, and New is called on the window so the window is the owner.
void addOneControlOfEachKind(TestWin& w) {
  w.AddControl("Timer1", w.New<Timer>());
  w.AddControl("StaticText1", w.New<Label>());
  w.AddControl("ProgressBar1", w.New<ProgressBar>());
}

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Closes whatever a test left open, including after a failed ASSERT, so the implicit-window
    // lookups of the next test start from an empty registry.
    for (const Ref<Window>& w : OpenWindows()) w->Close();
  }
};

TEST_F(WindowTest, ConstructorRaisesLayoutThenCreateControlsThenRegistersTheImplicitWindow) {
  auto win = New<TestWin>();
  // Creating the object registers nothing; only Constructor does.
  EXPECT_TRUE(GetImplicitWindow("TestWin.TestWin").IsNil());
  win->Constructor();
  EXPECT_EQ(win->log, (std::vector<std::string>{"Layout", "CreateControls"}));
  // During Layout the window could not yet be found by its name.
  EXPECT_FALSE(win->registeredDuringLayout);
  EXPECT_EQ(GetImplicitWindow("TestWin.TestWin"), Ref<Window>(win));
  EXPECT_TRUE(GetImplicitWindow("OtherWin.OtherWin").IsNil());
  EXPECT_FALSE(win->IsVisible()) << "Visible was never set";

  win->Close();
  // Close removes the window from the registry again.
  EXPECT_TRUE(GetImplicitWindow("TestWin.TestWin").IsNil());
}

TEST_F(WindowTest, AnOpenWindowLivesWithoutAReferenceOfTheProgramUntilItCloses) {
  std::weak_ptr<Window> watch;
  {
    auto win = New<TestWin>();
    win->Constructor();
    // A weak_ptr watches the window without keeping it alive; once this block ends the registry is
    // the only holder.
    watch = win.shared();
  }
  ASSERT_FALSE(watch.expired());
  Ref<Window> found = GetImplicitWindow("TestWin.TestWin");
  ASSERT_FALSE(found.IsNil());
  EXPECT_EQ(found.get(), watch.lock().get());
  found->Close();
  // Drops the test's last strong reference; only then can the watch expire, which proves that
  // Close released the registry's reference.
  found = nullptr;
  EXPECT_TRUE(watch.expired());
}

TEST_F(WindowTest, TheImplicitWindowIsTheNewestOpenWindowOfItsClass) {
  auto first = New<TestWin>();
  first->Constructor();
  auto second = New<TestWin>();
  second->Constructor();
  EXPECT_EQ(GetImplicitWindow("TestWin.TestWin"), Ref<Window>(second));
  second->Close();
  // Closing the newest window makes the older one of the same class the implicit window again.
  EXPECT_EQ(GetImplicitWindow("TestWin.TestWin"), Ref<Window>(first));
  EXPECT_EQ(OpenWindows(), std::vector<Ref<Window>>{first});
}

TEST_F(WindowTest, ControlsAreRegisteredUnderTheirNamesAndFoundByName) {
  auto win = New<TestWin>();
  win->createControls = addOneControlOfEachKind;
  win->Constructor();
  struct Case {
    const char* name;
    // A plain function pointer: the capture-free lambdas below convert to it.
    bool (*isRightClass)(const Ref<Control>&);
  };
  const Case cases[] = {
      {"Timer1", [](const Ref<Control>& c) { return !Cast<Timer>(c).IsNil(); }},
      {"StaticText1", [](const Ref<Control>& c) { return !Cast<Label>(c).IsNil(); }},
      {"ProgressBar1", [](const Ref<Control>& c) { return !Cast<ProgressBar>(c).IsNil(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<Control> control = win->ControlByName(c.name);
    ASSERT_FALSE(control.IsNil());
    EXPECT_EQ(control->Name(), c.name);
    // The window is the owner because the controls were made with its New.
    EXPECT_EQ(control->Owner(), win.get());
    EXPECT_TRUE(c.isRightClass(control));
  }
  EXPECT_TRUE(win->ControlByName("Timer2").IsNil());
  EXPECT_TRUE(win->ControlByName("timer1").IsNil()) << "names are compared exactly";
  // Casting to the wrong class yields nil rather than throwing.
  EXPECT_TRUE(Cast<Label>(win->ControlByName("Timer1")).IsNil());
  // The throw comes from using the nil result, not from the lookup or the cast.
  EXPECT_THROW(Cast<Timer>(win->ControlByName("Timer2"))->Mode(1), NilObjectException);
}

TEST_F(WindowTest, CloseRaisesCloseOnceStopsTheTimersAndForgetsTheWindow) {
  auto win = New<TestWin>();
  int fired = 0;
  win->createControls = [&fired](TestWin& w) {
    w.AddControl("Timer1", w.New<Timer>());
    auto timer = Cast<Timer>(w.ControlByName("Timer1"));
    timer->Action.Bind([&fired](Timer&) { ++fired; });
    // A 10 ms period with RunMode 2, under which the timer keeps firing: the wait below for two
    // firings needs that.
    SetProperties(*timer, {{"Period", int64{10}}, {"RunMode", int64{2}}});
  };
  win->Constructor();
  ASSERT_TRUE(WaitUntil([&] { return fired >= 2; }));

  win->Close();
  EXPECT_EQ(win->log.back(), "Close");
  EXPECT_TRUE(win->IsClosed());
  // Close sets the window's timer to mode 0.
  EXPECT_EQ(Cast<Timer>(win->ControlByName("Timer1"))->Mode(), 0);
  EXPECT_TRUE(GetImplicitWindow("TestWin.TestWin").IsNil());
  const int firedAtClose = fired;
  // A timer of the same period, started after the close, fires twice: the
  // window's, had it gone on, would have fired meanwhile.
  int markerFired = 0;
  QTimer marker;
  marker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&marker, &QTimer::timeout, [&] { ++markerFired; });
  // The marker is started after the close with the same 10 ms period; by the time it has fired
  // twice, the window's timer, had it still run, would have fired as well, so an unchanged count
  // shows it stopped.
  marker.start(10);
  ASSERT_TRUE(WaitUntil([&] { return markerFired >= 2; }));
  EXPECT_EQ(fired, firedAtClose);

  // A second Close is accepted but does not raise Event_Close again, as the count of one below
  // checks.
  win->Close();
  EXPECT_EQ(std::count(win->log.begin(), win->log.end(), "Close"), 1);
}

TEST_F(WindowTest, TheCloseButtonClosesTheWindowAndItsCloseHandlerRuns) {
  std::weak_ptr<Window> watch;
  std::vector<std::string>* log = nullptr;
  std::vector<std::string> seen;
  {
    auto win = New<TestWin>();
    win->layout = [](TestWin& w) {
      SetProperties(w, {{"Title", "Close button"}, {"Visible", true}});
    };
    // Copies the log at close time, because once the close is over the window is gone and log
    // would dangle.
    win->onClose = [&seen](TestWin& w) { seen = w.log; };
    win->Constructor();
    watch = win.shared();
    log = &win->log;
  }
  QMainWindow* widget = widgetTitled("Close button");
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible());
  (void)log;

  // The user's click: only the framework holds the window, and its handler
  // runs with the window alive.
  widget->close();
  EXPECT_EQ(seen, (std::vector<std::string>{"Layout", "CreateControls", "Close"}));
  EXPECT_TRUE(GetImplicitWindow("TestWin.TestWin").IsNil());
  EXPECT_TRUE(watch.expired());
}

TEST_F(WindowTest, AWindowClosedByItsOwnTimerGoesAwayAfterTheHandler) {
  std::weak_ptr<Window> watch;
  bool handlerFinished = false;
  {
    auto win = New<TestWin>();
    win->createControls = [&handlerFinished](TestWin& w) {
      w.AddControl("Timer1", w.New<Timer>());
      auto timer = Cast<Timer>(w.ControlByName("Timer1"));
      // The handler closes its own window; handlerFinished becomes true only if the timer has
      // already been stopped and the window is marked closed, while both are still usable after
      // Close returns.
      timer->Action.Bind([&handlerFinished, &w](Timer& sender) {
        w.Close();
        // The sender and its window are still usable here.
        handlerFinished = sender.Mode() == 0 && w.IsClosed();
      });
      // The timer is built in CreateControls; the test holds no reference after the block, so only
      // the timer's firing can close and free the window.
      SetProperties(*timer, {{"Period", int64{5}}, {"RunMode", int64{1}}});
    };
    win->Constructor();
    watch = win.shared();
  }
  // The window expiring shows that it was released after the handler returned and not during it.
  ASSERT_TRUE(WaitUntil([&] { return watch.expired(); }));
  EXPECT_TRUE(handlerFinished);
}

TEST_F(WindowTest, AFailingCloseHandlerStillClosesTheWindow) {
  auto win = New<TestWin>();
  win->createControls = [](TestWin& w) {
    w.AddControl("Timer1", w.New<Timer>());
    // A running 50 ms timer, so the checks below can see that Close stopped it despite the throw.
    SetProperties(*w.ControlByName("Timer1"), {{"RunMode", int64{2}}, {"Period", int64{50}}});
  };
  win->onClose = [](TestWin&) { throw IOException(28, "disk full"); };
  win->Constructor();
  // The handler's exception reaches the caller of Close, yet the window is closed, its timer
  // stopped and its name unregistered.
  EXPECT_THROW(win->Close(), IOException);
  EXPECT_TRUE(win->IsClosed());
  EXPECT_EQ(Cast<Timer>(win->ControlByName("Timer1"))->Mode(), 0);
  EXPECT_TRUE(GetImplicitWindow("TestWin.TestWin").IsNil());
}

TEST(WindowDeathTest, AFailingCloseHandlerBehindTheCloseButtonGoesToTheReport) {
  // The threadsafe style runs the statement in a freshly started copy of the test binary, so the
  // child does not inherit the state of a parent that already has threads and windows.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with RuntimeExit's code only if the window ended up closed, and with 90
  // otherwise; the expectation wants code 1 and the runtime's report of the handler's exception on
  // stderr.
  EXPECT_EXIT(
      {
        auto win = New<TestWin>();
        win->layout = [](TestWin& w) {
          SetProperties(w, {{"Title", "Failing"}, {"Visible", true}});
        };
        win->onClose = [](TestWin&) { throw IOException(28, "disk full"); };
        win->Constructor();
        widgetTitled("Failing")->close();
        const bool closed = win->IsClosed();
        std::exit(closed ? RuntimeExit() : 90);
      },
      ::testing::ExitedWithCode(1),
      "Unhandled exception: IOException \\(ErrorNumber 28\\): disk full");
}

TEST_F(WindowTest, WindowPropertiesReachTheNativeWindow) {
  auto win = New<TestWin>();
  win->layout = [](TestWin& w) {
    SetProperties(w, {
                         {"Width", int64{492}},
                         {"Height", int64{106}},
                         {"Title", "Properties"},
                         {"HasCloseButton", true},
                         {"HasMaximizeButton", false},
                         {"HasMinimizeButton", true},
                         {"Resizeable", false},
                         {"Composite", false},
                         {"DefaultLocation", int64{2}},
                         {"Visible", true},
                     });
  };
  win->Constructor();
  EXPECT_TRUE(win->IsVisible());
  EXPECT_EQ(win->Title(), "Properties");
  QMainWindow* widget = widgetTitled("Properties");
  ASSERT_NE(widget, nullptr);
  QWidget* content = widget->centralWidget();
  // The size properties apply to the central widget, the content area; the frame and title bar
  // come on top of it.
  EXPECT_EQ(content->size(), QSize(492, 106));
  // With Resizeable false the minimum and maximum are both pinned to the window's own size.
  EXPECT_EQ(content->minimumSize(), QSize(492, 106)) << "not resizeable";
  EXPECT_EQ(content->maximumSize(), QSize(492, 106)) << "not resizeable";
  const Qt::WindowFlags flags = widget->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The frame's centre must lie within 4 pixels, measured as a Manhattan distance, of the centre
  // of the primary screen's available area, which leaves room for rounding by the window manager.
  EXPECT_LE((widget->frameGeometry().center() - screenCentre).manhattanLength(), 4);
  // A name the window knows but does not apply is kept for reading back.
  EXPECT_FALSE(AsBoolean(win->Property("Composite")));
  EXPECT_EQ(AsInteger(win->Property("DefaultLocation")), 2);
}

TEST_F(WindowTest, AResizeableWindowKeepsItsLimits) {
  auto win = New<TestWin>();
  win->layout = [](TestWin& w) {
    SetProperties(w, {{"Width", int64{372}},
                      {"Height", int64{171}},
                      {"MinimumWidth", int64{64}},
                      {"MinimumHeight", int64{64}},
                      {"MaximumWidth", int64{32000}},
                      {"MaximumHeight", int64{32000}},
                      {"Title", "Resizeable"},
                      {"Resizeable", true},
                      {"Visible", true}});
  };
  win->Constructor();
  QWidget* content = widgetTitled("Resizeable")->centralWidget();
  EXPECT_EQ(content->size(), QSize(372, 171));
  EXPECT_EQ(content->minimumSize(), QSize(64, 64));
  // A resizeable window applies its limits as given instead of pinning them to its size.
  EXPECT_EQ(content->maximumSize(), QSize(32000, 32000));
}

// What the window manager is told: a window that is not resizeable has one
// outer size, its menu bar included, and no maximise button, whatever the
// property set asks for; a resizeable one keeps its limits around the menu bar.
TEST_F(WindowTest, TheOuterWindowCarriesTheSizeLimitsAndTheMaximiseButton) {
  // A menu bar with a single File menu on an Application object; a window picks the bar up while
  // it is being built.
  auto bar = New<MenuBar>();
  auto file = New<MenuItem>();
  file->Name("FileMenu");
  file->Value("&File");
  bar->AddMenu(file);
  auto app = New<Application>();
  app->MenuBar(bar);

  struct Case {
    const char* title;
    bool resizeable, maximizeButton, menuBar;
  };
  const Case cases[] = {
      {"fixed", false, false, false},
      {"fixed with menu bar", false, false, true},
      {"fixed, maximise asked for", false, true, true},
      {"resizeable", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The application is registered only around each Constructor call and removed right after, so
    // no later window or test picks up this menu bar.
    RuntimeRegisterAppObject(app);
    auto win = New<TestWin>();
    win->layout = [&c](TestWin& w) {
      SetProperties(w, {{"Width", int64{492}},
                        {"Height", int64{106}},
                        {"MinimumWidth", int64{64}},
                        {"MinimumHeight", int64{64}},
                        {"MaximumWidth", int64{32000}},
                        {"MaximumHeight", int64{32000}},
                        {"Title", c.title},
                        {"HasMaximizeButton", c.maximizeButton},
                        {"Resizeable", c.resizeable},
                        {"Visible", true},
                        {"MenuBarVisible", c.menuBar}});
    };
    win->Constructor();
    RuntimeRegisterAppObject(nullptr);
    QMainWindow* widget = widgetTitled(c.title);
    ASSERT_NE(widget, nullptr);
    // Waits until the window is shown on screen, so that the window manager has taken the sizes
    // and flags before they are read.
    ASSERT_TRUE(WaitUntil([&] { return widget->windowHandle()->isExposed(); }));

    const QWidget* menuBar = widget->menuWidget();
    ASSERT_EQ(menuBar != nullptr, c.menuBar);
    // Zero without a menu bar, so the same formulas cover every case; for example, a fixed 492×106
    // window with a bar h pixels high gets 492×(106+h) as both its outer minimum and its outer
    // maximum.
    const int barHeight = menuBar ? menuBar->height() : 0;
    if (menuBar) {
      EXPECT_GT(barHeight, 0);
    }
    EXPECT_EQ(widget->centralWidget()->size(), QSize(492, 106));
    EXPECT_EQ(widget->size(), QSize(492, 106 + barHeight));
    const QWindow* window = widget->windowHandle();
    if (c.resizeable) {
      // A resizeable window's limits are widened by the bar's height too: a 64-pixel minimum
      // content height gives an outer minimum of 64+h.
      EXPECT_EQ(window->minimumSize(), QSize(64, 64 + barHeight));
      EXPECT_EQ(window->maximumSize(), QSize(32000, 32000 + barHeight));
    } else {
      EXPECT_EQ(window->minimumSize(), QSize(492, 106 + barHeight));
      EXPECT_EQ(window->maximumSize(), QSize(492, 106 + barHeight));
    }
    // The maximise button appears only when the window is resizeable and the button was asked for;
    // the "fixed, maximise asked for" row expects none.
    EXPECT_EQ(window->flags().testFlag(Qt::WindowMaximizeButtonHint),
              c.resizeable && c.maximizeButton);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowCloseButtonHint));
    win->Close();
  }
}

// Visible and MenuBarVisible act as last set, whatever came before; once the
// window is built, Visible shows and hides it at once.
TEST_F(WindowTest, VisibleAndMenuBarVisibleTakeTheirLastValue) {
  auto bar = New<MenuBar>();
  // An unnamed item is enough for a menu bar to exist.
  bar->AddMenu(New<MenuItem>());
  auto app = New<Application>();
  app->MenuBar(bar);
  struct Case {
    const char* title;
    bool visible, menuBar;
  };
  const Case cases[] = {
      {"shown with menu bar", true, true},
      {"shown without menu bar", true, false},
      {"hidden with menu bar", false, true},
      {"hidden without menu bar", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RuntimeRegisterAppObject(app);
    auto win = New<TestWin>();
    win->layout = [&c](TestWin& w) {
      // Each property is set twice, the opposite value first; the window must follow the second
      // setting regardless of the first.
      SetProperties(w, {{"Title", c.title},
                        {"Visible", !c.visible},
                        {"MenuBarVisible", !c.menuBar},
                        {"Visible", c.visible},
                        {"MenuBarVisible", c.menuBar}});
    };
    win->Constructor();
    RuntimeRegisterAppObject(nullptr);
    QMainWindow* widget = widgetTitled(c.title);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(win->IsVisible(), c.visible);
    EXPECT_EQ(widget->menuWidget() != nullptr, c.menuBar);

    // After construction, Visible shows or hides the window immediately, in both directions.
    SetProperties(*win, {{"Visible", !c.visible}});
    EXPECT_EQ(win->IsVisible(), !c.visible);
    SetProperties(*win, {{"Visible", c.visible}});
    EXPECT_EQ(win->IsVisible(), c.visible);
    win->Close();
  }
}

// Every visual control takes its place, size, visibility and enabled state
// from its properties, and ignores the layout locks and transparency.
TEST_F(WindowTest, VisualControlsTakeTheSharedWidgetProperties) {
  struct Kind {
    const char* title;
    std::function<Ref<Control>(TestWin&)> make;
  };
  const Kind kinds[] = {
      {"label", [](TestWin& w) -> Ref<Control> { return w.New<Label>(); }},
      {"progress bar", [](TestWin& w) -> Ref<Control> { return w.New<ProgressBar>(); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.title);
    auto win = New<TestWin>();
    win->layout = [&kind](TestWin& w) { SetProperties(w, {{"Title", kind.title}}); };
    win->createControls = [&kind](TestWin& w) {
      w.AddControl("Control1", kind.make(w));
      // A height of -5 must come out as 0; the two locks and Transparent are accepted and kept but
      // leave the widget's geometry and drawing alone.
      SetProperties(*w.ControlByName("Control1"), {{"Left", int64{7}},
                                                   {"Top", int64{9}},
                                                   {"Width", int64{120}},
                                                   {"Height", int64{-5}},
                                                   {"Visible", false},
                                                   {"Enabled", false},
                                                   {"LockLeft", true},
                                                   {"LockBottom", true},
                                                   {"Transparent", true}});
    };
    win->Constructor();
    const QList<QWidget*> children =
        widgetTitled(kind.title)->centralWidget()->findChildren<QWidget*>();
    // Exactly one native child: the control's own widget, with no wrapper around it.
    ASSERT_EQ(children.size(), 1);
    QWidget* native = children.front();
    EXPECT_EQ(native->geometry(), QRect(7, 9, 120, 0)) << "a negative height is none";
    EXPECT_TRUE(native->isHidden());
    EXPECT_FALSE(native->isEnabled());
    // The lock is not applied to the widget but still reads back as set.
    EXPECT_TRUE(AsBoolean(win->ControlByName("Control1")->Property("LockLeft")));

    // Visible and Enabled set after construction reach the same native widget immediately.
    SetProperties(*win->ControlByName("Control1"), {{"Visible", true}, {"Enabled", true}});
    EXPECT_FALSE(native->isHidden());
    EXPECT_TRUE(native->isEnabled());
    win->Close();
  }
}

TEST_F(WindowTest, LabelTakesItsTextFromValueOrTextAndStandsWhereItIsPut) {
  auto win = New<TestWin>();
  win->layout = [](TestWin& w) { SetProperties(w, {{"Title", "Label"}}); };
  win->createControls = [](TestWin& w) {
    w.AddControl("StaticText1", w.New<Label>());
    // Value is what first fills the label's text; Text replaces it later, on both the control and
    // its native QLabel.
    SetProperties(*w.ControlByName("StaticText1"), {{"Name", "StaticText1"},
                                                    {"Left", int64{20}},
                                                    {"Top", int64{14}},
                                                    {"Width", int64{182}},
                                                    {"Height", int64{32}},
                                                    {"Value", "Download Update"},
                                                    {"TextAlignment", int64{0}}});
  };
  win->Constructor();
  auto label = Cast<Label>(win->ControlByName("StaticText1"));
  EXPECT_EQ(label->Text(), "Download Update");
  auto* native = widgetTitled("Label")->findChild<QLabel*>();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->text(), "Download Update");
  EXPECT_EQ(native->geometry(), QRect(20, 14, 182, 32));

  SetProperties(*label, {{"Text", "Launching New Version"}});
  EXPECT_EQ(label->Text(), "Launching New Version");
  EXPECT_EQ(native->text(), "Launching New Version");
}

// The installation sets its label and then holds the event loop until the
// program ends: the new text must be painted before Text returns.
TEST_F(WindowTest, ALabelPaintsItsNewTextBeforeTheHandlerGoesOn) {
  auto win = New<TestWin>();
  win->layout = [](TestWin& w) { SetProperties(w, {{"Title", "Painted"}, {"Visible", true}}); };
  win->createControls = [](TestWin& w) {
    w.AddControl("StaticText1", w.New<Label>());
    SetProperties(*w.ControlByName("StaticText1"), {{"Left", int64{20}},
                                                    {"Top", int64{14}},
                                                    {"Width", int64{182}},
                                                    {"Height", int64{32}},
                                                    {"Value", "Download Update"}});
  };
  win->Constructor();
  QMainWindow* widget = widgetTitled("Painted");
  ASSERT_NE(widget, nullptr);
  auto* native = widget->findChild<QLabel*>();
  ASSERT_NE(native, nullptr);
  {
    // The window's first paint, the label's old text with it, is over.
    PaintWatch first(native);
    ASSERT_TRUE(
        WaitUntil([&] { return widget->windowHandle()->isExposed() && !first.painted.empty(); }));
  }

  PaintWatch watch(native);
  Cast<Label>(win->ControlByName("StaticText1"))->Text("Launching New Version");
  // Exactly one paint, carrying the new text, and no earlier paint of the old one: Text has to
  // repaint the label synchronously before it returns, with no event loop turn in between.
  EXPECT_EQ(watch.painted, QStringList{"Launching New Version"}) << "no event loop ran in between";
}

TEST_F(WindowTest, ProgressBarKeepsItsValueAndNeverHandsTheEngineANonNumber) {
  auto win = New<TestWin>();
  win->layout = [](TestWin& w) { SetProperties(w, {{"Title", "Progress"}}); };
  win->createControls = [](TestWin& w) {
    w.AddControl("ProgressBar1", w.New<ProgressBar>());
    SetProperties(*w.ControlByName("ProgressBar1"), {{"Left", int64{20}},
                                                     {"Top", int64{53}},
                                                     {"Width", int64{452}},
                                                     {"Height", int64{20}},
                                                     {"Indeterminate", false},
                                                     {"Value", int64{0}},
                                                     {"MaximumValue", int64{1000}}});
  };
  win->Constructor();
  // The control keeps its own Value as a double, while the native bar holds an integer; the steps
  // below check both after each action.
  auto bar = Cast<ProgressBar>(win->ControlByName("ProgressBar1"));
  auto* native = widgetTitled("Progress")->findChild<QProgressBar*>();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->geometry(), QRect(20, 53, 452, 20));
  EXPECT_EQ(bar->Maximum(), 1000);
  EXPECT_EQ(native->maximum(), 1000);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Step {
    const char* what;
    std::function<void()> act;
    double value;       // Value() afterwards
    int nativeValue;    // the engine's bar afterwards
    int nativeMaximum;  // 0: the engine's busy bar
  };
  // Worked trace: 250.4 shows as 250; NaN and both infinities are dropped, so Value stays 250.4;
  // Indeterminate sets the native maximum to 0 and a Value set in that state is ignored; going
  // determinate again restores 250; 5000 is kept but shown as 1000; -3 shows as 0; and 999.6 shows
  // as 1000, so fractions are rounded to the nearest integer.
  const std::vector<Step> steps = {
      {"a value", [&] { bar->Value(250.4); }, 250.4, 250, 1000},
      {"not a number", [&] { bar->Value(nan); }, 250.4, 250, 1000},
      {"infinite", [&] { bar->Value(inf); }, 250.4, 250, 1000},
      {"minus infinite", [&] { bar->Value(-inf); }, 250.4, 250, 1000},
      {"indeterminate", [&] { bar->Indeterminate(true); }, 250.4, native->value(), 0},
      {"ignored while indeterminate", [&] { bar->Value(600); }, 250.4, native->value(), 0},
      {"determinate again", [&] { bar->Indeterminate(false); }, 250.4, 250, 1000},
      {"beyond the maximum", [&] { bar->Value(5000); }, 5000, 1000, 1000},
      {"below zero",
       [&] {
         SetProperties(*bar, {{"Value", -3.0}});
       },
       -3, 0, 1000},
      {"by property",
       [&] {
         SetProperties(*bar, {{"Value", 999.6}});
       },
       999.6, 1000, 1000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(bar->Value(), s.value);
    EXPECT_EQ(native->maximum(), s.nativeMaximum);
    // While the native bar is busy its value is not compared.
    if (s.nativeMaximum != 0) {
      EXPECT_EQ(native->value(), s.nativeValue);
    }
  }
}

TEST_F(WindowTest, WithoutADisplayTheWindowTellsItsStoryOnTheTerminal) {
  // The mirror exists only without a display, so the test refuses to run with one.
  ASSERT_TRUE(IsHeadless());
  auto win = New<TestWin>();
  win->layout = [](TestWin& w) { SetProperties(w, {{"Title", "Updating"}, {"Visible", false}}); };
  win->createControls = [](TestWin& w) {
    w.AddControl("StaticText1", w.New<Label>());
    SetProperties(*w.ControlByName("StaticText1"), {{"Value", "Download Update"}});
    w.AddControl("ProgressBar1", w.New<ProgressBar>());
    SetProperties(*w.ControlByName("ProgressBar1"), {{"MaximumValue", int64{1000}}});
  };
  ::testing::internal::CaptureStdout();
  // Nothing is printed while the window is hidden, neither at construction nor for the next two
  // changes; Show then prints the title line, the label's current text and the bar's last value
  // floored to a quarter: 400 of 1000 is 40%, printed as 25%.
  win->Constructor();
  auto label = Cast<Label>(win->ControlByName("StaticText1"));
  auto bar = Cast<ProgressBar>(win->ControlByName("ProgressBar1"));
  label->Text("not shown: the window is hidden");
  bar->Value(400);
  win->Show();
  // Not a terminal here, so the bar speaks at each quarter only.
  for (double v : {100.0, 260.0, 400.0, 500.0, 740.0, 990.0, 1000.0}) bar->Value(v);
  // A label change on a visible window is printed as a line of its own.
  label->Text("Launching New Version");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "== Updating ==\n"
            "not shown: the window is hidden\n"
            "Progress: 25%\n"
            "Progress: 0%\n"
            "Progress: 25%\n"
            "Progress: 50%\n"
            "Progress: 75%\n"
            "Progress: 100%\n"
            "Launching New Version\n");
}

// The user's name for the program, which message boxes and the window class
// carry, is the game's title; the executable keeps its own name.
TEST_F(WindowTest, TheApplicationGoesByTheGamesTitle) {
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quorvane 2");
  EXPECT_EQ(QGuiApplication::applicationName(), "Quorvane 2");
  // Both application names carry the game's title, while the executable file keeps its own binary
  // name.
  EXPECT_EQ(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), "window_test");
}

TEST_F(WindowTest, WithoutADisplayAMessageBoxGoesToStderrAndReturnsAtOnce) {
  ::testing::internal::CaptureStderr();
  // Without a display there is no dialog to wait for: the text plus a newline goes to stderr and
  // the call returns at once.
  MsgBox("Internet connection required!");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Internet connection required!\n");
}

TEST_F(WindowTest, EveryUIOperationOffTheMainThreadRaisesThreadAccessingUIException) {
  auto win = New<TestWin>();
  win->createControls = addOneControlOfEachKind;
  win->Constructor();
  auto timer = Cast<Timer>(win->ControlByName("Timer1"));
  auto label = Cast<Label>(win->ControlByName("StaticText1"));
  auto bar = Cast<ProgressBar>(win->ControlByName("ProgressBar1"));
  auto item = New<MenuItem>();
  // Every call into the UI layer is listed, from creating windows to Beep; each one is run on its
  // own thread below.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"new window", [] { New<TestWin>(); }},
      {"construct", [&] { win->Constructor(); }},
      {"show", [&] { win->Show(); }},
      {"is visible", [&] { win->IsVisible(); }},
      {"title", [&] { win->Title(); }},
      {"close", [&] { win->Close(); }},
      {"window property",
       [&] {
         SetProperties(*win, {{"Title", "x"}});
       }},
      {"new control", [&] { win->New<Timer>(); }},
      {"add control", [&] { win->AddControl("x", timer); }},
      {"control by name", [&] { win->ControlByName("Timer1"); }},
      {"implicit window", [] { GetImplicitWindow("TestWin.TestWin"); }},
      {"timer mode", [&] { timer->Mode(1); }},
      {"timer period", [&] { timer->Period(5); }},
      {"timer property",
       [&] {
         SetProperties(*timer, {{"RunMode", int64{2}}});
       }},
      {"label text", [&] { label->Text("x"); }},
      {"progress value", [&] { bar->Value(1); }},
      {"progress maximum", [&] { bar->Maximum(5); }},
      {"new menu item", [] { New<MenuItem>(); }},
      {"menu item name", [&] { item->Name("x"); }},
      {"menu item value", [&] { item->Value("x"); }},
      {"add menu", [&] { item->AddMenu(New<MenuItem>()); }},
      {"menu child", [&] { item->Child("x"); }},
      {"message box", [] { MsgBox("x"); }},
      {"beep", [] { Beep(); }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    // Stays "nothing" if the operation returns normally, so a refusal that never happened fails
    // the check.
    std::string raised = "nothing";
    // Joined at once, so the references to raised and to the operation remain valid for the
    // thread's whole life.
    std::thread([&raised, &operation] {
      try {
        operation();
      } catch (const RuntimeException& e) {
        raised = e.ClassName();
      }
    }).join();
    EXPECT_EQ(raised, "ThreadAccessingUIException");
  }
  // The refused calls had no effect: the window is still open, the timer is still in mode 0, and
  // the label's text and the item's name are still empty.
  EXPECT_FALSE(win->IsClosed());
  EXPECT_EQ(timer->Mode(), 0);
  EXPECT_EQ(label->Text(), "");
  EXPECT_EQ(item->Name(), "");
}

}  // namespace
