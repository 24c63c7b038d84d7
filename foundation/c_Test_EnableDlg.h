#pragma once
// The check-list dialog of the developer test harness: which tests to run, which tables to dump.
// Shown through the host's check-list presenter.

#include <string>
#include <vector>

using TVXTestSelection = std::vector<bool>;

class TTestEnableDialog {
public:
    static constexpr const char* kCaption = "Enable";
    static constexpr const char* kOkCaption = "OK";
    static constexpr const char* kCancelCaption = "Abbrechen";

    // Lists the entries, every one unchecked, and shows the dialog modally: True only for OK.
    bool Execute(const std::vector<std::string>& items);
    // One flag per entry, True where checked.
    void GetEnables(TVXTestSelection& enables) const { enables = FChecked; }

private:
    TVXTestSelection FChecked;
};
