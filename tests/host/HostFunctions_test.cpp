// What the host answers the library: packed dates and times, key texts, numbers, texts and the
// dialogs it shows through the platform's message boxes.

#include "host/HostTestEnvironment.h"

#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "host/HostFunctions.h"
#include "host/HostTexts.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "tables/HostChoices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HostFunctionsTest : public HostTest {
protected:
    // The framework builds the fixture anew for every test, so no test sees an object another one
    // has used. The tests call this object directly and start the library only where its own free
    // functions are needed.
    THostFunctions Host;
};

// A date is packed as year * 10000 + month * 100 + day and a time as hour * 10000 + minute * 100 +
// second, so 08:05:09 becomes 80509 and loses its leading zero. Text that is empty, incomplete or
// out of range gives 0 and no exception.
TEST_F(HostFunctionsTest, DatesAndTimesArePackedAsDigits) {
    const struct {
        const char* Text;
        int Date;
    } dates[] = {{"13.12.2025", 20251213}, {"01/02/1999", 19990201}, {"2025-12-13", 20251213}, {"", 0},
                 {"13.12.", 0},           {"32.01.2025", 0},         {"abc", 0}};
    for (const auto& c : dates) EXPECT_EQ(Host.DateStrToInt(c.Text), c.Date) << c.Text;
    const struct {
        const char* Text;
        int Time;
    } times[] = {{"08:05:09", 80509}, {"23:59", 235900}, {"24:00:00", 0}, {"7", 0}};
    for (const auto& c : times) EXPECT_EQ(Host.TimeStrToInt(c.Text), c.Time) << c.Text;
}

TEST_F(HostFunctionsTest, TheLibrarysTwoKeyFormsAreOne) {
    StartLibrary();
    // The texts are shorter and longer than the widths: "Bau 7" has five characters, so it is cut
    // at 4 and has room to spare at 20. The last text starts with a single byte above 127. The two
    // functions take their arguments in opposite order.
    for (const char* text : {"", "  ", "Bau 7", "Mauerwerk aus Kalksandstein", "\xC4rger"})
        for (int width : {1, 4, 20})
            EXPECT_EQ(StrToKey(width, text), HostStrToKey(text, width)) << text << " " << width;
}

TEST_F(HostFunctionsTest, NumbersAreReadWithoutTheLocaleAndNormalisedTo15Digits) {
    EXPECT_EQ(Host.ModulStrToInt("-42"), -42);
    EXPECT_THROW(Host.ModulStrToInt("4x"), EConvertError);
    // The sum is 0.30000000000000004 as a double and EXPECT_EQ compares exactly, so this passes
    // only if the noise behind the 15th digit is removed.
    EXPECT_EQ(Host.NormalizeFloat(0.1 + 0.2, 1E-13), 0.3);
    // The second argument is a threshold: 1E-14 lies below 1E-13 and becomes zero.
    EXPECT_EQ(Host.NormalizeFloat(1E-14, 1E-13), 0.0);
    EXPECT_EQ(Host.NormalizeFloat(2.5, 1E-13), 2.5);
    EXPECT_EQ(Host.AdjustCaptionText("&Datei && Ordner"), "Datei & Ordner");
}

TEST_F(HostFunctionsTest, EveryTextTheLibraryAsksIsThereAndTakesItsArguments) {
    // Number and the arguments its callers format it with.
    const struct {
        int Id;
        int Arguments;
    } texts[] = {{1020, 0},  {1100, 0},  {1101, 0},  {1105, 0},  {1195, 0},  {1389, 0},  {1455, 0},  {1674, 0},
                 {1675, 0},  {1688, 0},  {5724, 0},  {5827, 1},  {5828, 1},  {5829, 0},  {10598, 0}, {10599, 0},
                 {43944, 0}, {46217, 0}, {46218, 2}, {46224, 2}, {46225, 1}, {46226, 1}, {46227, 0}, {46234, 1},
                 {46235, 1}, {46236, 0}, {50430, 0}, {61601, 0}, {61602, 0}, {61603, 0}, {61604, 0}, {61605, 0}, {61606, 0},
                 {61608, 0}, {61609, 0}, {62044, 0}, {62600, 0}, {62601, 2}, {62918, 1}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.Id);
        const std::string text = Host.cLoadStr(t.Id, 0);
        ASSERT_FALSE(text.empty());
        size_t specifiers = 0;
        // The search goes on two characters later, behind the percent sign and the character after
        // it.
        for (size_t p = text.find('%'); p != std::string::npos; p = text.find('%', p + 2)) ++specifiers;
        EXPECT_EQ(specifiers, static_cast<size_t>(t.Arguments));
    }
    EXPECT_THROW(Host.cLoadStr(4711, 0), Exception);
    StartLibrary();
    // For an unknown number the host object throws, while the library's free function returns a
    // text naming the number.
    EXPECT_EQ(cLoadStr(4711), "cLoadStr(4711) failed");
    EXPECT_EQ(cLoadStr(10598), "Jahre");
}

TEST_F(HostFunctionsTest, DialogsAreMessageBoxesAndQuestionsDefaultToNo) {
    Presenter->Answer = 0;
    EXPECT_EQ(Host.ModulMessageDlg("Weiter?", 0, "F"), mrNo);
    EXPECT_EQ(Host.ModulMessageDlg("Fehler", 0, "E"), mrOk);
    Presenter->Answer = IDYES;
    EXPECT_EQ(Host.ModulMessageDlg("Weiter?", 0, "F"), mrYes);
    EXPECT_EQ(Host.ModulMessageDlgEx("Speichern?", mtConfirmation, mbYes | mbNo | mbCancel, 0), mrYes);
    // The boxes are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(Presenter->Boxes.size(), 4u);
    EXPECT_EQ(Presenter->Boxes[0].Flags, static_cast<uint32_t>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(Presenter->Boxes[1].Flags, static_cast<uint32_t>(MB_OK | MB_ICONERROR));
    // The mask keeps only the button set, so icon and default button are not compared for this
    // box.
    EXPECT_EQ(Presenter->Boxes[3].Flags & MB_TYPEMASK, static_cast<uint32_t>(MB_YESNOCANCEL));
    EXPECT_EQ(Presenter->Boxes[3].Text, "Speichern?");
}

}  // namespace
