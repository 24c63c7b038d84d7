/*
 * Drains the thread's message queue in two ways, with user input dropped or dispatched. Host
 * events and descriptor watches come first in both, and a quit request ends either loop.
 */
#include "foundation/MessagePump.h"

#include "platform/descriptor_watch.h"

namespace {
bool IsInput(uint32_t message) {
    return message == WM_NCLBUTTONDOWN || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}
}  // namespace

bool ProcessPendingMessages(TMsg& msg) {
    // Peeking without removal comes first because a removing peek would already have taken WM_QUIT
    // from the queue.
    if (!PeekMessage(msg, PM_NOREMOVE) || msg.message == WM_QUIT) return false;
    PeekMessage(msg, PM_REMOVE);
    if (!IsInput(msg.message)) DispatchMessage(msg);
    return true;
}

void ProcessMessagesNoInput() {
    RunHostEventPump(false);
    ServeDescriptorWatches();
    TMsg msg;
    while (ProcessPendingMessages(msg)) {
    }
}

void ProcessMessages() {
    RunHostEventPump(true);
    ServeDescriptorWatches();
    TMsg msg;
    while (PeekMessage(msg, PM_NOREMOVE) && msg.message != WM_QUIT) {
        PeekMessage(msg, PM_REMOVE);
        DispatchMessage(msg);
    }
}
