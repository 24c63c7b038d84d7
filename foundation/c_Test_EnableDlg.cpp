/*
 * Runs the host's check list and keeps the resulting flags until GetEnables hands them out.
 */
#include "foundation/c_Test_EnableDlg.h"

#include "platform/host_dialogs.h"

bool TTestEnableDialog::Execute(const std::vector<std::string>& items) {
    const TCheckListDialog dialog{kCaption, items, kOkCaption, kCancelCaption};
    std::vector<bool> checked;
    const bool ok = ExecuteCheckListDialog(dialog, checked);
    // A cancel leaves one false flag per entry.
    FChecked = ok ? checked : TVXTestSelection(items.size(), false);
    return ok;
}
