#pragma once
// The thread's message queue, as Windows keeps one per thread: messages posted to a window are
// removed in order and dispatched to the procedure registered for that window. A quit request is
// held apart and comes out as WM_QUIT only once no other message is queued, so a loop that drains
// the queue sees it last and never loses it.
//
// The program's own event loop (Qt in the server) runs beside this queue; a pump that keeps the
// windows painted lets it process its pending events through the host event pump.

#include "platform/host.h"

#include <cstdint>
#include <functional>
#include <string_view>

struct TMsg {
    HWND hwnd = 0;
    uint32_t message = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

enum : uint32_t {
    WM_QUIT = 18,
    WM_NCLBUTTONDOWN = 161,
    WM_KEYFIRST = 256,
    WM_KEYLAST = 265,
    WM_MOUSEFIRST = 512,
    WM_MOUSELAST = 526,
};
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };

using TWindowProc = std::function<void(const TMsg&)>;
// Registers the procedure of `window` on the calling thread; an empty one removes it.
void SetWindowProc(HWND window, TWindowProc proc);

void PostMessage(HWND window, uint32_t message, intptr_t wParam, intptr_t lParam);
// Asks the thread's loop to end with `exitCode` (WM_QUIT's wParam).
void PostQuitMessage(int exitCode);
// The next message, removed with PM_REMOVE; False when the queue is empty.
bool PeekMessage(TMsg& msg, uint32_t removeFlags);
// Calls the window's procedure; a message for a window without one is dropped.
void DispatchMessage(const TMsg& msg);

// Message numbers registered by name, as Windows gives them from 0xC000 up: the same name (letter
// case ignored) gives the same number for the life of the process; 0 when the range is used up.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;
uint32_t RegisterWindowMessage(std::string_view name);

// A quit request is waiting in the calling thread's queue.
bool QuitRequested();

// Processes the program's own pending events, with or without user input; installed by the program
// that has an event loop (nullptr: none). Returns the previous pump.
using THostEventPump = std::function<void(bool withInput)>;
THostEventPump SetHostEventPump(THostEventPump pump);
void RunHostEventPump(bool withInput);
