/*
 * Fetches one page from its own loopback server while the event loop runs, and reports whether it
 * came back.
 */
#include "support/RoundTrip.h"

#include "platform/HTTPSocket.h"
#include "support/LoopbackServer.h"
#include "support/Wait.h"

bool RoundTrip() {
  LoopbackServer server;
  server.Route("/round-trip", loopback::Response(200, "back"));
  const platform::Ref<platform::HTTPSocket> socket = platform::New<platform::HTTPSocket>();
  bool answered = false, failed = false;
  socket->PageReceived.Bind([&](auto&&...) { answered = true; });
  socket->Error.Bind([&](auto&&...) { failed = true; });
  socket->Get(server.Url("/round-trip"));
  // Either event ends the wait. The result is true only when the page arrived, and false on error
  // or timeout.
  return WaitUntil([&] { return answered || failed; }) && answered;
}
