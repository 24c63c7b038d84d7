/*
 * Stores CAD key texts and adds, finds, deletes and renames them by the project name they begin
 * with. Names arrive as UTF-8 while records hold ANSI, so a name is normalised first and then
 * converted before it is compared or stored. Deleting and renaming first collect the matching keys
 * through KeysOfCADProject and change rows only after that walk has ended.
 */
#include "tables/general/tb_CadKey.h"

#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "platform/ansi.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "tables/HostChoices.h"

namespace {
using R = t_CadKey;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Laenge, 0)};
constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, Id), NIM_CHECK_ID(R, Id, "Id")};

constexpr TVarTail kTail{.Form = TVarTailForm::Pointer,
                         .FixedLength = kCadKeyFixedLen,
                         .LengthAt = offsetof(R, Laenge),
                         .PointerAt = offsetof(R, Text),
                         .Terminated = true};
// The stored text begins at the byte where the caller's record keeps its pointer. A field added
// between Laenge and Text without raising kCadKeyFixedLen stops the build here.
static_assert(offsetof(R, Text) == kCadKeyFixedLen);

// A caller's record that frees its text copy when it goes.
struct TOwnRecord {
    TTbCadKey& table;
    R record;
    // InitRec has to come first, because the destructor hands the record to FreeRecord even when
    // nothing was read into it.
    explicit TOwnRecord(TTbCadKey& t) : table(t) { table.InitRec(&record); }
    ~TOwnRecord() { table.FreeRecord(&record); }
    // A copy would hold the same text pointer, and both destructors would free it.
    TOwnRecord(const TOwnRecord&) = delete;
    TOwnRecord& operator=(const TOwnRecord&) = delete;
};
}  // namespace

const TTableSpec& TTbCadKey::Spec() {
    static const TTableSpec spec{.ClassName = "TTbCadKey",
                                 .DbKind = dfTolvy,
                                 .TableLetter = kTableLetterCadKey,
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimCadKeyRecord,
                                 .CheckAsksPredecessor = true,
                                 .VarTail = &kTail};
    return spec;
}

// Returns a copy, so the result stays valid after SetText replaces the record's text;
// ReplaceCADProjectName relies on this.
std::string TextOf(const t_CadKey& key) { return std::string(VarBlock(TTbCadKey::Spec(), &key)); }

void SetText(t_CadKey& key, std::string_view text) { SetVarBlock(TTbCadKey::Spec(), &key, text); }

// "Plan.s12" becomes "Plan", while "Plan.v2" stays whole. One extension is removed per call, so
// "Plan.S12.S12" becomes "Plan.S12".
std::string NormalizeCADProjectName(std::string_view name) {
    const std::string extension = ExtractFileExt(name);
    if (!SameTextAscii(extension, kCadProjectExtension)) return std::string(name);
    return std::string(name.substr(0, name.size() - extension.size()));
}

// Without a separator, find gives npos and substr returns the whole text. The result is a view
// into keyText, so the caller must keep that text alive while using it.
std::string_view CADProjectNameOf(std::string_view keyText) { return keyText.substr(0, keyText.find(kCadNameSeparator)); }

void TTbCadKey::AddCADProjectName(const std::string& cadProjectName) {
    if (cadProjectName.empty()) return;
    TOwnRecord r(*this);
    SetText(r.record, Utf8ToAnsi(NormalizeCADProjectName(cadProjectName)));
    UpDateRec(&r.record, '1', std::string(1, KeyFiller));  // #4: a new id is drawn
}

// The whole name part has to match: "Haus" finds "Haus" and "haus|EG" but not "Haus2|EG".
std::vector<std::string> TTbCadKey::KeysOfCADProject(const std::string& name) {
    const std::string wanted = Utf8ToAnsi(name);
    std::vector<std::string> keys;
    TOwnRecord r(*this);
    // The only index is by Id, so the texts can be searched only by reading through the rows.
    TTableWalk rows(*this, &r.record, '1', '1', std::string());
    while (rows.Next())
        if (SameTextAnsi(CADProjectNameOf(TextOf(r.record)), wanted)) keys.push_back(rows.Key());
    if (rows.Failed()) keys.clear();  // some of the project's keys may be among those not read
    return keys;
}

void TTbCadKey::DeleteCADProjectName(const std::string& cadProjectName) {
    if (cadProjectName.empty()) return;
    for (const std::string& key : KeysOfCADProject(NormalizeCADProjectName(cadProjectName))) DeleteRec('1', key);
}

void TTbCadKey::ReplaceCADProjectName(const std::string& fromName, const std::string& toName) {
    if (fromName.empty() || toName.empty()) return;
    const std::string from = NormalizeCADProjectName(fromName);
    const std::string to = Utf8ToAnsi(NormalizeCADProjectName(toName));
    // This comparison is exact, unlike the search for the keys: "Plan.S12" to "Plan" ends here,
    // but "plan" to "Plan" goes on and rewrites the letter case.
    if (from == NormalizeCADProjectName(toName)) return;
    for (const std::string& key : KeysOfCADProject(from)) {
        // A fresh record for each key, so the text read for the previous one is freed before the
        // next read.
        TOwnRecord r(*this);
        const TReadAnswer read = ReadByKey(*this, &r.record, '1', key);
        if (read == TReadAnswer::Failed) return;  // stops here; LastError says why
        if (read == TReadAnswer::None) continue;  // gone meanwhile
        const std::string text = TextOf(r.record);
        const size_t separator = text.find(kCadNameSeparator);
        const std::string rest = separator == std::string::npos ? std::string() : text.substr(separator + 1);
        // Only the part before the first separator is replaced: renaming "Alt|EG|1" to "Neu" gives
        // "Neu|EG|1". A text with nothing after its separator, such as "Alt|", becomes plain
        // "Neu".
        SetText(r.record, rest.empty() ? to : to + kCadNameSeparator + rest);
        UpDateRec(&r.record, '1', key);
    }
}
