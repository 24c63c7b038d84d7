#pragma once
// Dialogs beyond message boxes, and the clipboard: the program with a user interface fills them in
// (the server with Qt Widgets); tests install scripted ones. Without a display nothing is shown: a
// check-list dialog is cancelled and the clipboard refuses.

#include "platform/exception.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A modal dialog with a list of check boxes above two buttons.
struct TCheckListDialog {
    std::string Caption;
    std::vector<std::string> Items;
    std::string OkCaption;
    std::string CancelCaption;
};

class ICheckListPresenter {
public:
    virtual ~ICheckListPresenter() = default;
    // Shows the dialog with every entry unchecked. True for OK with `checked` holding one flag per
    // entry; False when cancelled.
    virtual bool Execute(const TCheckListDialog& dialog, std::vector<bool>& checked) = 0;
};

// Installs `presenter`; nullptr restores the one that cancels. Returns the previous one.
std::shared_ptr<ICheckListPresenter> SetCheckListPresenter(std::shared_ptr<ICheckListPresenter> presenter);
bool ExecuteCheckListDialog(const TCheckListDialog& dialog, std::vector<bool>& checked);

// The clipboard refused the text (another program holds it, or there is none).
class EClipboardException : public Exception {
public:
    using Exception::Exception;
};

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Puts the text on the clipboard or raises EClipboardException.
    virtual void SetText(const std::string& text) = 0;
};

// Installs `clipboard`; nullptr restores the one that refuses. Returns the previous one.
std::shared_ptr<IClipboard> SetClipboard(std::shared_ptr<IClipboard> clipboard);
void SetClipboardText(const std::string& text);

// OutputDebugString: a text for an attached debugger. The default sink writes it to stderr while a
// debugger is attached and drops it otherwise; tests install their own. Returns the previous sink.
using TDebugOutputSink = std::function<void(const std::string& text)>;
TDebugOutputSink SetDebugOutputSink(TDebugOutputSink sink);
void OutputDebugString(const std::string& text);
