#pragma once
// The pump that long operations run to keep the windows painted while no user input can start
// another action.

#include "platform/message_queue.h"

// Removes the next message of the thread's queue: keyboard and mouse messages and clicks on a
// window frame are dropped, others dispatched. A quit request is left in the queue for the program's
// loop. True when a message was removed.
bool ProcessPendingMessages(TMsg& msg);
// Lets the host process its events without input, serves the descriptor watches that no host loop
// carries (platform/descriptor_watch.h), then pumps the queue until it is empty or only the quit
// request is left.
void ProcessMessagesNoInput();
// Application.ProcessMessages: lets the host process its events, input included, serves the
// descriptor watches as above, then dispatches every queued message until only the quit request is
// left.
void ProcessMessages();
