#pragma once
// Runs the engine's event loop from a test until a condition holds or the
// time is up. It never depends on the runtime's own loop, so a test can
// pump events whatever a previous Quit left behind.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

// True when done() held before the limit.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the waiting below even when nothing else is due.
  QTimer heartbeat;
  heartbeat.start(2);
  while (!done()) {
    if (clock.elapsed() >= limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}
