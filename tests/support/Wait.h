#pragma once
// The tests' one way to wait: for a condition, with a limit. On the thread
// that owns the engine's application object it runs the event loop while it
// waits, since the condition may hang on this process's own events; on any
// other thread, or before the application exists, no loop is this thread's
// to run, and it sleeps a little between looks. It never depends on the
// runtime's own loop, so a test can wait whatever a previous Quit left behind.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

// True when done() held before the limit.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && app->thread() == QThread::currentThread()) {
    // Wakes the loop below even when nothing else is due.
    QTimer heartbeat;
    heartbeat.start(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Lets the time pass with the event loop running, for the tests whose
// subject is time itself: a timer's period, a rate of retries.
inline void LetTimePass(std::chrono::milliseconds span) {
  WaitUntil([] { return false; }, span);
}

// Runs the event loop until a call queued now has come: what the loop held
// before, it has delivered by then. On the application object's thread.
inline bool DeliverQueued() {
  bool reached = false;
  QObject context;
  QTimer::singleShot(0, &context, [&] { reached = true; });
  return WaitUntil([&] { return reached; });
}
