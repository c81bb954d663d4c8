// Timers: single and repeating modes, the period counted from when the mode
// or the period is set, properties by name, and Action raised from the event
// loop through Dispatch.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "support/Wait.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Fire times in milliseconds since the timer's clock started.
struct Recorder {
  QElapsedTimer clock;
  std::vector<qint64> fires;
  std::vector<Timer*> senders;
  Recorder() { clock.start(); }
  void Watch(Timer& timer) {
    timer.Action.Bind([this](Timer& sender) {
      fires.push_back(clock.elapsed());
      senders.push_back(&sender);
    });
  }
};

// The engine's timers never fire early; late by scheduling only.
constexpr qint64 kLateness = 250;

TEST(Timer, ModeOneFiresOnceAboutOnePeriodLaterThenSwitchesItselfOff) {
  for (int64 period : {30, 120}) {
    SCOPED_TRACE(period);
    auto timer = New<Timer>();
    Recorder r;
    r.Watch(*timer);
    timer->Period(period);
    r.clock.restart();
    timer->Mode(1);
    EXPECT_TRUE(r.fires.empty()) << "Action comes from the event loop, never from the setter";
    ASSERT_TRUE(WaitUntil([&] { return !r.fires.empty(); }));
    EXPECT_GE(r.fires[0], period);
    EXPECT_LT(r.fires[0], period + kLateness);
    EXPECT_EQ(r.senders[0], timer.get());
    EXPECT_EQ(timer->Mode(), 0);
    LetTimePass(std::chrono::milliseconds(3 * period));
    EXPECT_EQ(r.fires.size(), 1u);
  }
}

TEST(Timer, ModeTwoRepeatsUntilItIsSwitchedOff) {
  auto timer = New<Timer>();
  Recorder r;
  r.Watch(*timer);
  // Switched off from inside its own fifth Action.
  int count = 0;
  timer->Action.Bind([&count](Timer& sender) {
    if (++count == 5) sender.Mode(0);
  });
  SetProperties(*timer, {{"Period", int64{20}}, {"RunMode", int64{2}}});
  r.clock.restart();
  ASSERT_TRUE(WaitUntil([&] { return r.fires.size() >= 5; }));
  // The ticks keep the period's cadence: none comes before its time, though
  // one that follows a late tick may come sooner after it.
  for (size_t i = 0; i < r.fires.size(); ++i) {
    EXPECT_GE(r.fires[i], static_cast<qint64>(i + 1) * 20) << i;
  }
  LetTimePass(150ms);
  EXPECT_EQ(r.fires.size(), 5u);
  EXPECT_EQ(timer->Mode(), 0);
}

TEST(Timer, ThePeriodCountsFromWhenTheModeOrThePeriodIsSet) {
  // Three times the first wait, so that a pause of the machine in that wait
  // does not let a timer that was never restarted pass for one that was.
  constexpr int64 kPeriod = 300;
  struct Case {
    const char* what;
    std::function<void(Timer&)> rearm;
  };
  const std::vector<Case> cases = {
      {"mode 1 set again restarts an armed timer", [](Timer& t) { t.Mode(1); }},
      {"the period set again restarts it", [](Timer& t) { t.Period(kPeriod); }},
      {"a period set before the mode counts from the mode", [](Timer& t) { t.Mode(1); }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    auto timer = New<Timer>();
    Recorder r;
    r.Watch(*timer);
    timer->Period(kPeriod);
    if (i < 2) timer->Mode(1);
    LetTimePass(100ms);
    ASSERT_TRUE(r.fires.empty());
    const qint64 rearmedAt = r.clock.elapsed();
    cases[i].rearm(*timer);
    ASSERT_TRUE(WaitUntil([&] { return !r.fires.empty(); }));
    EXPECT_GE(r.fires[0], rearmedAt + kPeriod);
    EXPECT_LT(r.fires[0], rearmedAt + kPeriod + kLateness);
  }
}

TEST(Timer, PropertiesByNameAndTheirReadBack) {
  auto timer = New<Timer>();
  EXPECT_EQ(timer->Mode(), 0);
  SetProperties(*timer, {{"RunMode", int64{2}}, {"Period", int64{1000}}});
  EXPECT_EQ(timer->Mode(), 2);
  EXPECT_EQ(timer->RunMode(), 2);
  EXPECT_EQ(timer->Period(), 1000);
  SetProperties(*timer, {{"Mode", int64{0}}});
  EXPECT_EQ(timer->RunMode(), 0);
  timer->RunMode(1);
  EXPECT_EQ(timer->Mode(), 1);
  EXPECT_THROW(SetProperties(*timer, {{"Period", "soon"}}), RuntimeException);
}

TEST(Timer, ATimerWithoutAWindowStopsWhenItGoesAway) {
  bool fired = false;
  {
    auto timer = New<Timer>();
    timer->Action.Bind([&fired](Timer&) { fired = true; });
    SetProperties(*timer, {{"Period", int64{10}}, {"RunMode", int64{1}}});
  }
  LetTimePass(60ms);
  EXPECT_FALSE(fired);
}

TEST(TimerDeathTest, AnExceptionInActionGoesToTheReportNotThroughTheEngine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto timer = New<Timer>();
        int calls = 0;
        timer->Action.Bind([&calls](Timer&) {
          ++calls;
          throw IOException(5, "read failed");
        });
        SetProperties(*timer, {{"Period", int64{10}}, {"RunMode", int64{2}}});
        RuntimeRun();
        std::exit(calls == 1 ? RuntimeExit() : 80 + calls);
      },
      ::testing::ExitedWithCode(1),
      "Unhandled exception: IOException \\(ErrorNumber 5\\): read failed");
}

}  // namespace
