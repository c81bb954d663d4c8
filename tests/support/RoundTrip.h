#pragma once
// Proves that something did not happen without waiting a while: one request
// of its own, to a server of its own and back, on the event loop the test
// runs. By the time its answer has come, the loop has delivered what it held
// before: an event due to another socket has arrived, a request another
// socket started has been sent. Called on the thread of the engine's
// application object.

// True when the answer came.
bool RoundTrip();
