/*
 * Implements the host side of the library: packed dates and times, captions, number clean-up,
 * message boxes and lock entries, and the function that installs them. Dates and times share one
 * approach, which collects the runs of digits, ignores whatever separates them and packs the
 * numbers into a decimal integer. InstallHostFunctions has to run before the library uses the
 * hooks it fills.
 */
#include "host/HostFunctions.h"

#include "config/MachineIdentity.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/c_NimSubjectImpl.h"
#include "host/HostTexts.h"
#include "platform/application.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "platform/host.h"
#include "platform/text_case.h"
#include "tables/HostChoices.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The runs of digits of a text, at most `count`.
std::vector<std::string_view> DigitRuns(std::string_view text, size_t count) {
    // The runs are views into `text`, so the caller must keep that text alive while using them.
    std::vector<std::string_view> runs;
    size_t i = 0;
    while (i < text.size() && runs.size() < count) {
        while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i > start) runs.push_back(text.substr(start, i - start));
    }
    return runs;
}

int Number(std::string_view digits) {
    int value = 0;
    // A run too large for int leaves `value` at 0, because from_chars writes nothing when the
    // result is out of range.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}  // namespace

int THostFunctions::DateStrToInt(const std::string& text) {
    const auto runs = DigitRuns(text, 3);
    if (runs.size() < 3) return 0;
    // Only a first run of exactly four digits switches the order, so "2024-03-05" and "5.3.2024"
    // both give 20240305.
    const bool yearFirst = runs[0].size() == 4;
    const int day = Number(yearFirst ? runs[2] : runs[0]);
    const int month = Number(runs[1]);
    const int year = Number(yearFirst ? runs[0] : runs[2]);
    if (day < 1 || day > 31 || month < 1 || month > 12) return 0;
    return year * 10000 + month * 100 + day;
}

int THostFunctions::TimeStrToInt(const std::string& text) {
    const auto runs = DigitRuns(text, 3);
    // A third run is optional: "7:05" gives 70500, the same as "7:05:00". Midnight packs to 0, as
    // does a text that cannot be read.
    if (runs.size() < 2) return 0;
    const int hours = Number(runs[0]), minutes = Number(runs[1]), seconds = runs.size() > 2 ? Number(runs[2]) : 0;
    if (hours > 23 || minutes > 59 || seconds > 59) return 0;
    return hours * 10000 + minutes * 100 + seconds;
}

std::string THostFunctions::StrToKey(int width, const std::string& text, bool) { return HostStrToKey(text, width); }

bool THostFunctions::IsMultiUserProjectPath(const std::string& path) { return !GetUniversalName(path).empty(); }

std::string THostFunctions::cLoadStr(int id, int) {
    // HostText returns no value for an unknown number, which keeps a missing text apart from an
    // empty one.
    if (auto text = HostText(id)) return *text;
    throw Exception("no host text " + std::to_string(id));
}

std::string THostFunctions::AdjustCaptionText(const std::string& caption) {
    std::string shown;
    for (size_t i = 0; i < caption.size(); ++i) {
        // Skips the mark and copies the character after it unexamined, which is how "&&" yields
        // one "&". A lone "&" at the end has nothing to mark and is kept.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

double THostFunctions::NormalizeFloat(double value, double epsilon) {
    // Infinities and NaN have no digits to round and pass through unchanged.
    if (!std::isfinite(value)) return value;
    if (std::fabs(value) < epsilon) return 0;
    char buffer[64];
    // The round trip through text drops binary noise: 0.1 + 0.2 is held as 0.30000000000000004, is
    // written as 0.3 and reads back as the double nearest 0.3. These functions ignore the locale,
    // so the decimal mark is a point both ways.
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    double normalized = value;
    std::from_chars(buffer, written.ptr, normalized);
    return normalized;
}

void THostFunctions::DebugLog(const std::string& text) {
    if (DebugSwitch) std::fprintf(stderr, "%s: %s\n", Application().Title().c_str(), text.c_str());
}

int THostFunctions::ModulStrToInt(const std::string& text) { return StrToInt(text); }

int THostFunctions::ModulMessageDlgEx(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    // Button sets other than Yes with No, or OK with Cancel, show a single OK button. Yes with No
    // is tested first, so a set holding all four buttons becomes Yes, No and Cancel.
    uint32_t flags = MB_OK;
    if ((buttons & mbYes) && (buttons & mbNo))
        flags = (buttons & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
    else if ((buttons & mbOK) && (buttons & mbCancel))
        flags = MB_OKCANCEL;
    switch (type) {
        case mtWarning: flags |= MB_ICONWARNING; break;
        case mtError: flags |= MB_ICONERROR; break;
        case mtInformation: flags |= MB_ICONINFORMATION; break;
        case mtConfirmation: flags |= MB_ICONQUESTION; break;
        case mtCustom: break;
    }
    // The answers share their numbers with the modal results.
    return MessageBox(0, text, Application().Title(), flags);
}

int THostFunctions::ModulMessageDlg(const std::string& text, int, const std::string& kind) {
    // Stays in force for a `kind` other than "E", "F" and "N", including an empty one.
    uint32_t flags = MB_OK | MB_ICONINFORMATION;
    if (kind == "E") flags = MB_OK | MB_ICONERROR;
    else if (kind == "F") flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    else if (kind == "N") flags = MB_OK | MB_ICONWARNING;
    return MessageBox(0, text, Application().Title(), flags);
}

std::string THostFunctions::GetLockUserEntry(const std::string& user) {
    // The names are compared without regard to letter case, while the entry keeps `user` as it was
    // passed.
    const std::string id = SameTextAnsi(user, CurrentUserName()) ? std::to_string(CurrentUserId()) : "0";
    return GetCurrentMachine() + "|" + user + "|" + Application().Title() + "|" + id + "|" +
           std::to_string(getpid());
}

void InstallHostFunctions() {
    ModulDependentFunctions = std::make_shared<THostFunctions>();
    ProductVersionInfo = std::make_shared<THostEdition>();
    // Created only when absent, so a repeated call keeps the existing subject and whatever is
    // attached to it; the other hooks are replaced each time.
    if (!LvTransferSubject) LvTransferSubject = std::make_shared<TNimSubject>(nullptr);
    ExceptionHook = [](Exception& e) { ShowMessage(e.Message()); };
}
