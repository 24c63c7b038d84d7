/*
 * Loads the branding record from a resource library and spreads it over the host's record object
 * and the program globals. The constructor first makes sure the library has a readable version,
 * the program's major version and at least one resource. Load then deciphers the record text,
 * splits it into lines and works in a fixed order: the module name comes first, because the
 * program kind found from it decides the mutex, the current product name and the logo. Product
 * names, the remaining lines, pictures and defaults follow. A wrong line count is raised before
 * the record or the globals are touched.
 */
#include "dbaccess/c_OemRecordHandlerImpl.h"

#include "dbkernel/YTypen.h"
#include "foundation/AesEnvelope.h"
#include "foundation/FileVersion.h"
#include "foundation/YGlobals.h"
#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/delphi_format.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <cstdlib>

namespace {

constexpr int kModulNameLine = 32;
constexpr int kModulTextLine = 31;
constexpr int kWebAddressLine = 12;
constexpr int kNoAssignmentLine = 15;  // stored only without ":="
constexpr int kTrimmedLine = 19;
constexpr int kFlaggedLine = 10;
constexpr int kIniNameLine = 20;
// SetProgramIdentity uses this value as an index into kModulNames, so it must stay inside that
// table.
constexpr uint8_t kUnknownProgramKind = static_cast<uint8_t>(t_Modul::NimbraC);

// Lines stored as short strings; the others are texts.
bool IsShortStringLine(int line) {
    return (line >= 1 && line <= 23) || (line >= 25 && line <= 28) || line == 34;
}

std::string Short(std::string_view text, size_t length = kOemShortStringLength) {
    return std::string(text.substr(0, length));
}

// Without the characters up to ' ' at both ends.
std::string Trim(std::string_view text) {
    // The casts to unsigned char keep bytes above 127 from comparing as negative numbers and being
    // trimmed as blanks.
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return std::string(text.substr(first, last - first));
}

// Lines ended by CR LF, LF or CR; a last line without an ending counts, an ending at the very end
// adds none.
TStrings SplitLines(std::string_view text) {
    TStrings lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // CR LF is skipped as one ending: in "a\r\nb" the first line ends at 1 and the next starts
        // at 3. Empty lines are kept, so "a\n\nb" gives three lines; Load relies on this because
        // it addresses lines by number.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

uint8_t ProgramKindOf(std::string_view name) {
    // The position in kModulNames is the program kind, so reordering that table changes the kinds;
    // letter case does not matter.
    for (size_t i = 0; i < kModulNames.size(); ++i)
        if (SameTextAscii(kModulNames[i], name)) return static_cast<uint8_t>(i);
    return kUnknownProgramKind;
}

const char* LogoNameFor(uint8_t kind) {
    switch (static_cast<t_Modul>(kind)) {
        case t_Modul::Calbry: return "32005";
        case t_Modul::Feldoran:
        case t_Modul::SolmaBrowser: return "32007";
        default: return "32004";
    }
}

// The program's identity and its named mutex.
void SetProgramIdentity(uint8_t kind) {
    // Closed before the new one is created, so that a repeated Load does not take this process's
    // own mutex for another instance.
    InstanceMutex.Close();
    InstanceCount = 1;
    DoubleInstance = true;
    ShowMessageId = 0;
    ProgramKind = kind;
    ProgramModulName = std::string(kModulNames[kind]);
    bool existed = false;
    // A mutex that cannot be created counts as no other instance.
    InstanceExists = InstanceMutex.Create(ProgramModulName, existed) && existed;
}

void SetSingleInstanceData() {
    // With this switch the values from SetProgramIdentity stay: a count of 1, DoubleInstance true
    // and message id 0. FamilyProgramRunning is not touched.
    if (FindCmdLineSwitch(kSkipInstanceCheckSwitch, "-/", true)) {
        InstanceExists = false;
        return;
    }
    if (InstanceExists) ++InstanceCount;
    DoubleInstance = HasDoubleInstanceParam;
    // Windows gives equal message names the same number in every process, so instances with the
    // same module name share this id.
    ShowMessageId = static_cast<int>(RegisterWindowMessage(ProgramModulName + "_show"));
    // When another instance exists the search is skipped and RunningFamilyProgram is not updated.
    FamilyProgramRunning = InstanceExists || FindRunningFamilyProgram(RunningFamilyProgram);
}

}  // namespace

std::string InfoServiceUrl() {
    const char* value = std::getenv(kInfoServiceUrlVariable);
    // A variable that is set but empty counts as not set.
    return value && *value ? value : kDefaultInfoServiceUrl;
}

std::string TOemRecordHandler::GetFileName() { return ExtractFilePath(GetModuleFileName()) + kBraxFileName; }

TOemRecordHandler::TOemRecordHandler(std::string braxName) : FBraxName(std::move(braxName)) {
    TNimVersion version;
    if (!ReadFileVersion(version, FBraxName)) throw EBRAXException(Format("Cannot open file %s", {FBraxName}));
    if (version.FMajor != ProgramVersion.FMajor)
        throw EBRAXException(Format("Invalid file version: %s", {FBraxName}));
    FResourceCollection = std::make_unique<TResourceCollection>();
    FResourceCollection->LoadFromFile(FBraxName);
    if (FResourceCollection->Count() == 0) throw EBRAXException(Format("Resource %s not found", {FBraxName}));
}

std::optional<std::string> TOemRecordHandler::ReadResource(const std::string& type, const std::string& name) {
    TResourceItem* item = FResourceCollection->FindResource(type, name, kOemResourceLanguage);
    if (!item) return std::nullopt;
    TResourceData* data = item->ResourceData();
    if (!data) return std::nullopt;
    // The content is copied out first, because the item's data must not be used after ReleaseData.
    std::string content = data->Content();
    item->ReleaseData();
    TMemoryStream source, plain;
    source.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    // Writing leaves the position at the end, so the stream is rewound for deciphering to start at
    // the first byte.
    source.SetPosition(0);
    try {
        // A false result falls through to the stored content just as an exception does, so a
        // resource that is not enciphered is returned unchanged.
        if (AesDecryptStream(&source, &plain, 0)) return std::string(plain.View());
    } catch (Exception&) {
        // An envelope that cannot be deciphered is kept as stored.
    }
    return content;
}

TStrings TOemRecordHandler::ReadRecordLines() {
    std::optional<std::string> text = ReadResource(kOemRecordType, kOemRecordName);
    if (!text) throw EBRAXException(Format("Resource %s not found", {kOemRecordName}));
    return SplitLines(*text);
}

// Raises on a null list, where Load returns false for a null record, and returns the lines without
// checking their number.
bool TOemRecordHandler::LoadAsStrings(TStrings* strings) {
    if (!FResourceCollection || !strings) throw EBRAXException(Format("Resource %s not found", {kOemRecordName}));
    *strings = ReadRecordLines();
    return true;
}

bool TOemRecordHandler::Load(const std::shared_ptr<INimOemRecord>& record) {
    if (!FResourceCollection || !record) return false;
    const TStrings lines = ReadRecordLines();
    // The fixed line numbers used below, up to 42, are valid only after this check.
    if (lines.size() != static_cast<size_t>(kOemRecordLineCount))
        throw EBRAXException(Format("List count out of bounds (%d)", {static_cast<int>(lines.size())}));

    record->SetModulName(Short(lines[kModulNameLine]));
    const uint8_t kind = ProgramKindOf(record->GetModulName());
    record->SetProgramKind(kind);
    SetProgramIdentity(kind);
    SetSingleInstanceData();

    record->SetLineField(kModulTextLine, lines[kModulTextLine]);

    std::string_view products = lines[0];
    // A name counts only when a ';' ends it: "A;B;" gives A and B, while "A;B" gives A and an
    // empty second name. Names that are left over are set to empty texts.
    for (int i = 1; i <= kOemProductNameCount; ++i) {
        const size_t end = products.find(';');
        std::string part;
        if (end != std::string_view::npos) {
            part = std::string(products.substr(0, end));
            products.remove_prefix(end + 1);
        } else {
            products = {};
        }
        record->SetProductName(i, Short(part));
    }
    // The globals take names 1 and 3 with their own length limit; the record keeps the longer
    // form.
    OemProductName1 = Short(record->GetProductName(1), kOemProductNameLength);
    OemProductName2 = Short(record->GetProductName(3), kOemProductNameLength);
    record->SetCurrentProductName(record->GetProductName(kind == static_cast<uint8_t>(t_Modul::Calbry) ? 3 : 1));
    record->SetMaker(kOemMaker);

    for (int line = 1; line < kOemRecordLineCount; ++line) {
        if (line == kModulTextLine || line == kModulNameLine || line == 40 || line == 41) continue;
        std::string value = line == kTrimmedLine ? Trim(lines[line]) : lines[line];
        // Skipping leaves the field as the record object had it, rather than emptying it.
        if (line == kNoAssignmentLine && value.find(":=") != std::string::npos) continue;
        record->SetLineField(line, IsShortStringLine(line) ? Short(value) : value);
        if (line == kWebAddressLine) {
            const std::string stored = record->GetLineField(line);
            if (stored.starts_with("www.")) record->SetLineField(line, stored.substr(4));
        }
        if (line == kFlaggedLine) record->SetLine10Stored(true);
    }

    if (std::optional<std::string> picture = ReadResource(kOemPictureType, kOemStartupPictureName))
        record->SetStartupPicture(*picture);
    // A missing picture or logo is no error, unlike a missing branding record, which raises in
    // ReadRecordLines.
    if (std::optional<std::string> logo = ReadResource(kOemPictureType, LogoNameFor(kind))) {
        if (record->HasLogoPicture()) {
            try {
                record->LoadLogoBitmap(*logo);
            } catch (...) {
                // A logo that does not load leaves the record without it.
            }
        }
    }

    if (record->GetLineField(kTrimmedLine).empty()) record->SetLineField(kTrimmedLine, Short(InfoServiceUrl()));
    if (record->GetLineField(kIniNameLine).empty()) record->SetLineField(kIniNameLine, kOemDefaultIniName);
    return true;
}

std::shared_ptr<IOemRecordHandler> CoCreateOemRecordHandler() { return std::make_shared<TOemRecordHandler>(); }
