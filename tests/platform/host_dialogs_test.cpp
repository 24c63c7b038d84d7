/*
 * Checks the check list dialog, the clipboard and the debug output, with and without something
 * installed to serve them. The presenter and the sink outlive the test that installs them, so each
 * such test passes nullptr to take its own out again.
 */
#include "platform/host_dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(HostDialogs, WithoutAProgramTheCheckListIsCancelledAndTheClipboardRefuses) {
    std::vector<bool> checked{true};
    EXPECT_FALSE(ExecuteCheckListDialog({"Enable", {"a", "b"}, "OK", "Abbrechen"}, checked));
    // One flag went in, set, and two come back, both clear: a cancelled dialog still leaves one
    // flag per entry.
    EXPECT_EQ(checked, (std::vector<bool>{false, false}));
    EXPECT_THROW(SetClipboardText("x"), EClipboardException);
}

TEST(HostDialogs, PresenterAnswersArePaddedToTheEntries) {
    class Short : public ICheckListPresenter {
    public:
        bool Execute(const TCheckListDialog&, std::vector<bool>& checked) override {
            checked = {true};  // answers fewer flags than entries
            return true;
        }
    };
    SetCheckListPresenter(std::make_shared<Short>());
    std::vector<bool> checked;
    EXPECT_TRUE(ExecuteCheckListDialog({"Enable", {"a", "b", "c"}, "OK", "Abbrechen"}, checked));
    // One flag answered for three entries; the other two are filled with false.
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false}));
    SetCheckListPresenter(nullptr);
}

TEST(HostDialogs, DebugOutputGoesToTheInstalledSink) {
    std::vector<std::string> seen;
    SetDebugOutputSink([&](const std::string& text) { seen.push_back(text); });
    OutputDebugString("one");
    OutputDebugString("two");
    SetDebugOutputSink(nullptr);
    OutputDebugString("dropped without a debugger");
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
