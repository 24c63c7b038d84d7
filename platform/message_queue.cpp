/*
 * Gives each thread its own message queue, pending quit code and window procedures, so posting,
 * peeking and dispatching affect the calling thread alone. A loop takes a message with PeekMessage
 * and hands it to DispatchMessage, which looks up the procedure by window. The host pump and the
 * registered message numbers are shared by the whole process.
 */
#include "platform/message_queue.h"

#include "platform/text_case.h"

#include <deque>
#include <mutex>
#include <string>
#include <optional>
#include <unordered_map>

namespace {

struct ThreadQueue {
    std::deque<TMsg> Messages;
    std::optional<int> QuitCode;
    std::unordered_map<HWND, TWindowProc> Procs;
};

ThreadQueue& Queue() {
    thread_local ThreadQueue queue;
    return queue;
}

THostEventPump gHostPump;

}  // namespace

void SetWindowProc(HWND window, TWindowProc proc) {
    if (proc)
        Queue().Procs[window] = std::move(proc);
    else
        Queue().Procs.erase(window);
}

void PostMessage(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam) {
    Queue().Messages.push_back({window, message, wParam, lParam});
}

// A second request before the first is taken replaces its exit code.
void PostQuitMessage(int exitCode) { Queue().QuitCode = exitCode; }

bool PeekMessage(TMsg& msg, uint32_t removeFlags) {
    ThreadQueue& q = Queue();
    if (!q.Messages.empty()) {
        msg = q.Messages.front();
        // Without PM_REMOVE the message stays in front, and the next call returns it again.
        if (removeFlags & PM_REMOVE) q.Messages.pop_front();
        return true;
    }
    // Reached only with no message queued, which is what makes WM_QUIT come last.
    if (!q.QuitCode) return false;
    msg = {0, WM_QUIT, *q.QuitCode, 0};
    if (removeFlags & PM_REMOVE) q.QuitCode.reset();
    return true;
}

void DispatchMessage(const TMsg& msg) {
    ThreadQueue& q = Queue();
    auto it = q.Procs.find(msg.hwnd);
    if (it == q.Procs.end()) return;
    // A copy: the procedure may run a nested loop that changes the registrations.
    const TWindowProc proc = it->second;
    proc(msg);
}

THostEventPump SetHostEventPump(THostEventPump pump) {
    std::swap(gHostPump, pump);
    return pump;
}

bool QuitRequested() { return Queue().QuitCode.has_value(); }

void RunHostEventPump(bool withInput) {
    if (!gHostPump) return;
    // The copy keeps the pump alive if it installs another one while running.
    const THostEventPump pump = gHostPump;
    pump(withInput);
}

uint32_t RegisterWindowMessage(std::string_view name) {
    if (name.empty()) return 0;
    static std::mutex guard;
    static std::unordered_map<std::string, uint32_t> numbers;
    std::lock_guard<std::mutex> lock(guard);
    auto [it, added] = numbers.try_emplace(UpperCaseAscii(name), 0);
    if (added) {
        // The new entry is already counted, hence the minus 1: the first name gets 0xC000, the
        // second 0xC001.
        const uint32_t next = kFirstRegisteredMessage + static_cast<uint32_t>(numbers.size() - 1);
        if (next > kLastRegisteredMessage) {
            // Without the removal, the failed name would stay in the map and push up the count.
            numbers.erase(it);
            return 0;
        }
        it->second = next;
    }
    return it->second;
}
