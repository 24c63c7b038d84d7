/*
 * Keeps one replaceable check-list presenter, clipboard and debug sink, and forwards calls to
 * whichever is installed. Each setter swaps the new handler in and returns the old one, so a
 * caller can reinstall it later. A null argument selects the built-in fallback, so the globals are
 * never empty and the forwarders need no null check. Forwarders call through a local copy, which
 * keeps a handler alive if it is replaced during its own call.
 */
#include "platform/host_dialogs.h"

#include "platform/debugger.h"

#include <cstdio>

namespace {

class TNoCheckListPresenter : public ICheckListPresenter {
public:
    bool Execute(const TCheckListDialog&, std::vector<bool>&) override { return false; }
};

class TNoClipboard : public IClipboard {
public:
    void SetText(const std::string&) override { throw EClipboardException("Cannot open clipboard"); }
};

std::shared_ptr<ICheckListPresenter> gCheckList = std::make_shared<TNoCheckListPresenter>();
std::shared_ptr<IClipboard> gClipboard = std::make_shared<TNoClipboard>();

void StderrWhenDebugged(const std::string& text) {
    // Asked at each call, so a debugger attached later starts to receive texts.
    if (!IsDebuggerPresent()) return;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

TDebugOutputSink gDebugSink = StderrWhenDebugged;

}  // namespace

std::shared_ptr<ICheckListPresenter> SetCheckListPresenter(std::shared_ptr<ICheckListPresenter> presenter) {
    if (!presenter) presenter = std::make_shared<TNoCheckListPresenter>();
    std::swap(gCheckList, presenter);
    return presenter;
}

bool ExecuteCheckListDialog(const TCheckListDialog& dialog, std::vector<bool>& checked) {
    checked.assign(dialog.Items.size(), false);
    // Held by value: the dialog runs a nested event loop that may replace the presenter.
    const std::shared_ptr<ICheckListPresenter> presenter = gCheckList;
    const bool ok = presenter->Execute(dialog, checked);
    // A presenter may have resized the vector: with 3 items and 2 flags left, the third becomes
    // false; surplus flags are cut.
    checked.resize(dialog.Items.size(), false);
    return ok;
}

std::shared_ptr<IClipboard> SetClipboard(std::shared_ptr<IClipboard> clipboard) {
    if (!clipboard) clipboard = std::make_shared<TNoClipboard>();
    std::swap(gClipboard, clipboard);
    return clipboard;
}

void SetClipboardText(const std::string& text) {
    const std::shared_ptr<IClipboard> clipboard = gClipboard;
    clipboard->SetText(text);
}

TDebugOutputSink SetDebugOutputSink(TDebugOutputSink sink) {
    if (!sink) sink = StderrWhenDebugged;
    std::swap(gDebugSink, sink);
    return sink;
}

void OutputDebugString(const std::string& text) {
    const TDebugOutputSink sink = gDebugSink;
    sink(text);
}
