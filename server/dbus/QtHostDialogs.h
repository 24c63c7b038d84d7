#pragma once
// The check-list dialog and the clipboard as Qt Widgets, for the program started by hand with a
// display.

#include "platform/host_dialogs.h"

class TQtCheckListPresenter : public ICheckListPresenter {
public:
    bool Execute(const TCheckListDialog& dialog, std::vector<bool>& checked) override;
};

class TQtClipboard : public IClipboard {
public:
    void SetText(const std::string& text) override;
};
