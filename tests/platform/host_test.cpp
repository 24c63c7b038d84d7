/*
 * Runs message boxes, the application object and the loading of shared libraries. A box goes to
 * the installed presenter, here a Recorder that keeps it and gives back a set answer; with none
 * installed it takes the answer of its default button. ShowMessage and HandleException end in the
 * same presenter, so one recorder sees them all in call order.
 */
#include "platform/application.h"
#include "platform/host.h"
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

class Recorder : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        Boxes.push_back(box);
        return Answer;
    }
    std::vector<TMessageBox> Boxes;
    int Answer = IDOK;
};

}  // namespace

TEST(Host, DefaultAnswersFollowTheDefaultButton) {
    EXPECT_EQ(DefaultAnswer(MB_OK), IDOK);
    EXPECT_EQ(DefaultAnswer(MB_YESNO), IDYES);
    // The default button picks the answer by its place: the second of yes and no is IDNO. The icon
    // flag in the same word does not change the choice.
    EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(DefaultAnswer(MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(DefaultAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    // Without a presenter of its own the box goes to stderr and takes its default answer.
    EXPECT_EQ(MessageBox(0, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

TEST(Host, PresenterSeesBoxesDialogsAndExceptions) {
    auto recorder = std::make_shared<Recorder>();
    auto previous = SetMessagePresenter(recorder);
    recorder->Answer = IDYES;
    EXPECT_EQ(MessageBox(5, "Close?", "NimDataUI", MB_YESNO), IDYES);
    ShowMessage("shown");
    Application().HandleException(std::runtime_error("Access denied"));
    Application().HandleException(std::string("Already ends."));
    // Put back before the checks, because an ASSERT that fails returns from the test at once and
    // would leave the recorder installed for later tests.
    SetMessagePresenter(previous);

    ASSERT_EQ(recorder->Boxes.size(), 4u);
    EXPECT_EQ(recorder->Boxes[0].Owner, 5);
    EXPECT_EQ(recorder->Boxes[0].Caption, "NimDataUI");
    EXPECT_EQ(recorder->Boxes[1].Text, "shown");
    EXPECT_EQ(recorder->Boxes[1].Caption, Application().Title());
    // HandleException adds a full stop where the text has none; "Already ends." below keeps its
    // single one.
    EXPECT_EQ(recorder->Boxes[2].Text, "Access denied.");
    EXPECT_EQ(recorder->Boxes[2].Flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(recorder->Boxes[3].Text, "Already ends.");
}

TEST(Application, OwnWindowIsKeptWhenAnotherIsAdopted) {
    TApplication app;
    EXPECT_EQ(app.Handle(), 0);
    app.SetHandle(42);
    EXPECT_EQ(app.Handle(), 42);
    app.CreateHandle(7);
    app.SetHandle(42);
    // The handle from CreateHandle replaced the adopted 42, and SetHandle no longer has an effect.
    // Only after DestroyHandle is 42 adopted again.
    EXPECT_EQ(app.Handle(), 7);
    EXPECT_TRUE(app.HandleCreated());
    app.DestroyHandle();
    app.SetHandle(42);
    EXPECT_EQ(app.Handle(), 42);
}

TEST(Application, OwnExecutable) {
    EXPECT_EQ(std::filesystem::path(GetModuleFileName()).filename(), "test_platform");
    EXPECT_EQ(Application().ExeName(), GetModuleFileName());
}

TEST(SharedLibrary, LoadsResolvesAndReportsTheSystemText) {
    HMODULE libm = LoadLibrary("libm.so.6");
    ASSERT_NE(libm, nullptr) << LastLibraryErrorText();
    auto cosine = GetProc<double (*)(double)>(libm, "cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(libm, "no_such_export"), nullptr);
    EXPECT_NE(LastLibraryErrorText().find("no_such_export"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(libm));

    // A text file, so the load fails on what the file holds, not on a path that is missing as in
    // the case after it. The error text has to name the file both times.
    const std::string notALibrary = std::string(NIM_FIXTURES_DIR) + "/resources/strings.txt";
    EXPECT_EQ(LoadLibrary(notALibrary), nullptr);
    EXPECT_NE(LastLibraryErrorText().find(notALibrary), std::string::npos) << LastLibraryErrorText();
    EXPECT_EQ(LoadLibrary("/nonexistent/lib.so"), nullptr);
    EXPECT_NE(LastLibraryErrorText().find("/nonexistent/lib.so"), std::string::npos);
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}
