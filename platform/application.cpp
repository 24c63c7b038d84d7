/*
 * Keeps the state of the process-wide application object and finds the executable's path. A window
 * made by CreateHandle blocks SetHandle until DestroyHandle clears the flag.
 */
#include "platform/application.h"

#include <unistd.h>

#include <climits>

void TApplication::SetHandle(HWND handle) {
    if (!FHandleCreated) FHandle = handle;
}

void TApplication::CreateHandle(HWND own) {
    FHandle = own;
    FHandleCreated = true;
}

void TApplication::DestroyHandle() {
    FHandle = 0;
    FHandleCreated = false;
}

std::string TApplication::ExeName() const { return GetModuleFileName(); }

void TApplication::HandleException(const std::exception& e) { HandleException(std::string(e.what())); }

void TApplication::HandleException(const std::string& message) {
    std::string text = message;
    // Compares character codes: "failed" gets a full stop, "failed!" does not, since '!' sorts
    // before '.'.
    if (!text.empty() && text.back() > '.') text += '.';
    MessageBox(FHandle, text, FTitle, MB_OK | MB_ICONERROR);
}

TApplication& Application() {
    static TApplication application;
    return application;
}

std::string GetModuleFileName() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
    // counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
}
