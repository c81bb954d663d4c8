// Property names: every name the program's windows and controls set is one
// their class knows, and a name the class does not know raises at once,
// naming the class and the property, instead of doing nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "launcher/App.h"
#include "launcher/MainWin.h"
#include "platform/HTTPSocket.h"
#include "platform/Label.h"
#include "platform/Menu.h"
#include "platform/ProgressBar.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "support/TempHome.h"
#include "updater/UpdateWin.h"
#include "updater/versionCheck.h"

using namespace platform;

namespace {

class PropertyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GetAppObject().IsNil()) RuntimeRegisterAppObject(New<App>());
  }
  void TearDown() override {
    if (auto open = GetImplicitWindow("UpdateWin.UpdateWin")) open->Close();
    if (auto main = GetImplicitWindow("MainWin.MainWin")) Cast<MainWin>(main)->Timer1()->Mode(0);
  }

  // Closing the update window saves the settings.
  TempHome home_;
};

// A window whose layout sets whatever the test asks for.
class LayoutWin : public Window {
 public:
  explicit LayoutWin(std::function<void(Window&)> layout)
      : Window("LayoutWin.LayoutWin"), layout_(std::move(layout)) {}

 protected:
  void Layout() override { layout_(*this); }

 private:
  std::function<void(Window&)> layout_;
};

std::string unknown(const std::string& className, const std::string& name) {
  return className + " has no property named \"" + name + "\"";
}

// A class of the test's own with one property, and one built on it that adds
// an applied and an ignored one.
class Swatch : public Object {
 public:
  std::vector<std::string> applied;

 protected:
  const PropertyTable& KnownProperties() const override {
    static const PropertyTable table = PropertyTable::Of<Swatch>(
        nullptr, {{"Colour", [](Swatch& swatch, const PropertyValue& value) {
                     swatch.applied.push_back("Colour " + AsString(value));
                   }}});
    return table;
  }
};

class FramedSwatch : public Swatch {
 protected:
  const PropertyTable& KnownProperties() const override {
    static const PropertyTable table = PropertyTable::Of<FramedSwatch>(
        &Swatch::KnownProperties(),
        {{"Frame",
          [](FramedSwatch& swatch, const PropertyValue& value) {
            swatch.applied.push_back("Frame " + std::to_string(AsInteger(value)));
          }},
         {"Shadow", Ignored{"a swatch casts no shadow"}}});
    return table;
  }
};

// A class's own names and those of the class it builds on each apply their
// own effect; an ignored name is kept without one; a value of the wrong type
// is neither applied nor kept.
TEST_F(PropertyTest, EachNameAppliesItsOwnEffectThroughTheClassChain) {
  FramedSwatch swatch;
  SetProperties(swatch, {{"Frame", int64{3}}, {"Colour", "red"}, {"Shadow", int64{2}}});
  EXPECT_EQ(swatch.applied, (std::vector<std::string>{"Frame 3", "Colour red"}));
  EXPECT_EQ(AsInteger(swatch.Property("Shadow")), 2);

  EXPECT_THROW(swatch.SetProperty("Colour", int64{1}), RuntimeException);
  EXPECT_EQ(AsString(swatch.Property("Colour")), "red");
  EXPECT_EQ(swatch.applied.size(), 2u);

  try {
    swatch.SetProperty("Border", int64{1});
    ADD_FAILURE() << "accepted";
  } catch (const RuntimeException& e) {
    EXPECT_EQ(e.what(), unknown("FramedSwatch", "Border"));
  }
  Swatch plain;
  EXPECT_THROW(plain.SetProperty("Frame", int64{1}), RuntimeException)
      << "a derived class's name is not its base's";
  EXPECT_TRUE(plain.applied.empty());
}

// Building the program's windows applies every property set they have; the
// table names each window and control with the last property of its set,
// which is kept only when every name before it was accepted.
TEST_F(PropertyTest, EveryWindowAndControlOfTheProgramKnowsItsPropertySet) {
  Ref<Window> mainWin, updateWin;
  ASSERT_NO_THROW(mainWin = the::MainWin());
  ASSERT_NO_THROW(updateWin = the::UpdateWin());

  struct Row {
    Ref<Window> window;
    const char* control;  // nullptr: the window itself
    const char* lastProperty;
  };
  const std::vector<Row> rows = {
      {mainWin, nullptr, "LiveResize"},      {mainWin, "Timer1", "Period"},
      {updateWin, nullptr, "LiveResize"},    {updateWin, "ProgressBar1", "MaximumValue"},
      {updateWin, "StaticText1", "TabStop"}, {updateWin, "httpsocket1", "yield"},
      {updateWin, "Timer1", "Period"},       {updateWin, "Timer2", "Period"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.window->FullName() + (row.control ? std::string(" ") + row.control : ""));
    const Ref<Object> target =
        row.control ? Ref<Object>(row.window->ControlByName(row.control)) : Ref<Object>(row.window);
    ASSERT_FALSE(target.IsNil());
    EXPECT_TRUE(target->HasProperty(row.lastProperty));
  }
  // No control of either window is missing from the table.
  for (const Ref<Window>& window : {mainWin, updateWin}) {
    const auto listed = std::count_if(rows.begin(), rows.end(), [&](const Row& row) {
      return row.window == window && row.control;
    });
    EXPECT_EQ(window->Controls().size(), static_cast<std::size_t>(listed)) << window->FullName();
  }
}

// Misspellings, wrong case, and names that belong to another class.
TEST_F(PropertyTest, AnUnknownNameRaisesNamingTheClassAndTheProperty) {
  const auto window = New<Window>("Plain.Plain");
  const auto mainWin = the::MainWin();
  struct Row {
    std::function<Ref<Object>()> make;
    const char* className;
    const char* name;
  };
  const std::vector<Row> rows = {
      {[&] { return window; }, "Window", "Titel"},
      {[&] { return window; }, "Window", "Resizable"},
      {[&] { return window; }, "Window", "title"},
      {[&] { return window; }, "Window", "Period"},
      {[&] { return mainWin; }, "MainWin", "MinimumWidht"},
      {[] { return New<UpdateWin>(); }, "UpdateWin", "Resizable"},
      {[&] { return window->New<Label>(); }, "Label", "Txt"},
      {[&] { return window->New<Label>(); }, "Label", "Maximum"},
      {[&] { return window->New<ProgressBar>(); }, "ProgressBar", "MaxValue"},
      {[&] { return window->New<ProgressBar>(); }, "ProgressBar", "Text"},
      {[&] { return window->New<Timer>(); }, "Timer", "Peroid"},
      {[&] { return window->New<Timer>(); }, "Timer", "RunMode "},
      {[&] { return window->New<Timer>(); }, "Timer", "Visible"},
      {[&] { return window->New<HTTPSocket>(); }, "HTTPSocket", "Prot"},
      {[&] { return window->New<HTTPSocket>(); }, "HTTPSocket", "Left"},
      {[] { return New<versionCheck>(); }, "versionCheck", "httpProxy"},
      // Menu items are set through their own accessors, never by name.
      {[] { return New<MenuItem>(); }, "MenuItem", "Value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.className) + " \"" + row.name + "\"");
    const Ref<Object> target = row.make();
    try {
      target->SetProperty(row.name, int64{1});
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeException& e) {
      EXPECT_EQ(e.what(), unknown(row.className, row.name));
    }
    EXPECT_FALSE(target->HasProperty(row.name));
  }
}

// A misspelt name in a window's layout stops its construction: the window
// never opens half-configured.
TEST_F(PropertyTest, AMisspeltNameInALayoutStopsTheWindow) {
  auto win = New<LayoutWin>([](Window& w) {
    SetProperties(w, {{"Title", "Typo"}, {"Visibel", true}, {"Width", int64{200}}});
  });
  try {
    win->Constructor();
    ADD_FAILURE() << "constructed";
  } catch (const RuntimeException& e) {
    EXPECT_EQ(e.what(), unknown("LayoutWin", "Visibel"));
  }
  EXPECT_TRUE(GetImplicitWindow("LayoutWin.LayoutWin").IsNil());
  EXPECT_FALSE(win->HasProperty("Width")) << "nothing after the typo was applied";
}

}  // namespace
