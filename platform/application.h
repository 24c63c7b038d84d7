#pragma once
// The application object: its window handle, title, own executable and exception handler.
// An application that created a window of its own keeps that window when asked to adopt another,
// as the server's application object does once the monitor gives it one.

#include "platform/host.h"

#include <exception>
#include <string>

class TApplication {
public:
    HWND Handle() const { return FHandle; }
    // Adopts `handle` as the application's window unless the application created its own.
    void SetHandle(HWND handle);
    // Gives the application a window of its own; later SetHandle calls leave it in place.
    void CreateHandle(HWND own);
    // Gives the own window up (the window is gone); the application adopts handles again.
    void DestroyHandle();
    bool HandleCreated() const { return FHandleCreated; }

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string title) { FTitle = std::move(title); }

    // The full path of the running executable; empty when it can't be read.
    std::string ExeName() const;

    // The window of the calling thread that has the focus; 0 when there is none. The program
    // with a user interface keeps it current.
    HWND ActiveWindow() const { return FActiveWindow; }
    void SetActiveWindow(HWND window) { FActiveWindow = window; }

    // Shows an exception that the program survives: its message in an error box.
    void HandleException(const std::exception& e);
    void HandleException(const std::string& message);

private:
    HWND FHandle = 0;
    bool FHandleCreated = false;
    HWND FActiveWindow = 0;
    std::string FTitle = "NimDataUiCom";
};

// The process-wide application object.
TApplication& Application();

// GetModuleFileName of the executable: /proc/self/exe resolved; empty when it can't be read.
std::string GetModuleFileName();
