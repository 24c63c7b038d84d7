/*
 * Answers two kinds of question for a project folder. Item look-ups scan a lazily created list and
 * take the first match. The definition look-up reads an assignment row through the installed table
 * hooks, takes a definition id from it, and then loads that definition with its caption. The hooks
 * are shared by all mappers of the process, while each mapping keeps its own open table and item
 * list. The mapper creates its mappings on demand and passes later path and bill changes on to
 * those that exist.
 */
#include "config/c_ValueMapper.h"

#include "config/c_SystemInfo.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"
#include "platform/text_case.h"

#include <cstring>
#include <vector>

namespace {

// A function-local static is built on first call, so hooks can be installed from another file's
// static initialisation, whatever the order.
TValueMapperTables& Tables() {
    static TValueMapperTables tables;
    return tables;
}

// Catalogue column assignment rows (table 'I' of the Bm database): the column and the id of the
// catalogue definition assigned to it.
constexpr char kMappingTableLetter = 'I';
// The id follows the one-byte column directly: it occupies bytes 57 to 60, so a usable record has
// at least 61 bytes.
constexpr size_t kAssignedColumnOffset = 56;      // TIntCtlgColumnType, 1 byte
constexpr size_t kAssignedDefinitionOffset = 57;  // signed 32-bit id
constexpr size_t kAssignmentFieldsEnd = kAssignedDefinitionOffset + sizeof(int32_t);
// Unique index and filter index of the assignment search; bit 8 of the filter index tells the table
// to build the filter key from the record.
constexpr char kAssignmentUniqueIndex = '1';
const char kAssignmentFilterIndex = static_cast<char>(SetBit('3', 8));

// German component names of building-cost databases and their label types (ASCII case ignored).
struct TDbdComponent {
    std::string_view Name;  // UTF-8
    int Type;
};
constexpr TDbdComponent kDbdComponents[] = {
    {"L\xC3\xB6hne", 2}, {"Stoffe", 3}, {"Ger\xC3\xA4te", 4}, {"Sonstige", 5}, {"Nachunternehmer", 5}, {"", 6},
};
constexpr int kDbdComponentUnknown = 6;

// The catalogue definition `id` with its caption into `data` (LoadCtlgDefinitionData); `data` is
// changed only when Found.
TMappingRead LoadDefinition(int32_t id, TCtlgDefinitionData& data);

// Null entries and items of another interface fail the cast and are skipped, so one list may hold
// mixed items. `none` is returned when nothing matches, an empty list included.
template <class Item, class Match, class Answer, class Result>
Result FirstMatch(TInterfaceList& items, Match match, Answer answer, Result none) {
    for (const auto& entry : items)
        if (auto item = std::dynamic_pointer_cast<Item>(entry); item && match(*item)) return answer(*item);
    return none;
}

}  // namespace

// After the swap the parameter holds the former hooks, so a caller can restore them by passing the
// result back in. Mappings that already opened a table keep it until their Reset.
TValueMapperTables SetValueMapperTables(TValueMapperTables tables) {
    std::swap(Tables(), tables);
    return tables;
}

// ---- TCommonMapping ----

void TCommonMapping::SetPath(const std::string& value) {
    if (value == FPath) return;
    FPath = value;
    Reset();
}

void TCommonMapping::Reset() {
    FTable.reset();
    FMaps.reset();
}

// The list must exist before LoadMaps runs, because LoadMaps dereferences FMaps. An existing list
// is not loaded again, even if empty, so items a host added stay. The returned reference ends with
// the next Reset or DropMaps.
TInterfaceList& TCommonMapping::GetMaps() {
    if (!FMaps) {
        FMaps = std::make_unique<TInterfaceList>();
        LoadMaps();
    }
    return *FMaps;
}

// The arguments count only while no table is held; a new path takes effect because SetPath resets
// first. A null result is not remembered, so the next call tries again.
IMappingTable* TCommonMapping::OpenTable(const std::string& path, TMappingDatabase database, char letter) {
    if (!FTable && Tables().OpenTable) FTable = Tables().OpenTable(path, database, letter);
    return FTable.get();
}

// ---- TCtlgMapping ----

IMappingTable* TCtlgMapping::GetTable() {
    // The folder with its delimiter; no folder is the delimiter alone.
    return OpenTable(FPath.empty() ? std::string(1, '/') : AddPathDelimiter(FPath), TMappingDatabase::Bm,
                     kMappingTableLetter);
}

bool TCtlgMapping::LoadMaps() {
    FMaps->clear();
    return !FMaps->empty();
}

// The flag is cleared first, so the early exits for a missing table or too short a record report
// "nothing there" and not a failed read left over from an earlier call.
bool TCtlgMapping::GetCtlgDefinitionData(TIntCtlgColumnType column, TCtlgDefinitionData& data) {
    FReadFailed = false;
    IMappingTable* table = GetTable();
    if (!table) return false;
    const int size = table->RecordSize();
    // A table whose rows cannot hold the assignment is no assignment table.
    if (size < static_cast<int>(kAssignmentFieldsEnd)) return false;
    std::vector<uint8_t> record(static_cast<size_t>(size));
    // InitRec fills the whole record, so the column has to be set after it or it would be
    // overwritten.
    table->InitRec(record.data());
    record[kAssignedColumnOffset] = column;
    std::string filter;
    // The search both reads and writes `record`: the column goes in as the filter value and the
    // matching row comes back in its place. An empty key can mean no row or a failed read, hence
    // the question to ReadFailed.
    if (table->GetFirstKey(record.data(), kAssignmentUniqueIndex, kAssignmentFilterIndex, filter,
                           true)
            .empty()) {
        FReadFailed = table->ReadFailed();
        return false;
    }
    // Offset 57 is not aligned for a 32-bit integer, so the id is copied bytewise instead of read
    // through a pointer.
    int32_t id;
    std::memcpy(&id, record.data() + kAssignedDefinitionOffset, sizeof id);
    const TMappingRead read = LoadDefinition(id, data);
    FReadFailed = read == TMappingRead::Failed;
    return read == TMappingRead::Found;
}

std::string TCtlgMapping::GetCtlgCaption(TIntCtlgColumnType column) {
    return FirstMatch<ICtlgMapItem>(
        GetMaps(), [column](ICtlgMapItem& i) { return i.GetIntCtlgType() == column; },
        [](ICtlgMapItem& i) { return i.GetCaption(); }, std::string());
}

TExtCtlgType TCtlgMapping::GetExtCtlgForIntCtlg(TIntCtlgColumnType intType) {
    return FirstMatch<ICtlgMapItem>(
        GetMaps(), [intType](ICtlgMapItem& i) { return i.GetIntCtlgType() == intType; },
        [](ICtlgMapItem& i) { return i.GetExtCtlgType(); }, ectUnused);
}

TIntCtlgColumnType TCtlgMapping::GetIntCtlgForExtCtlg(TExtCtlgType extType, std::string_view extCaption) {
    return FirstMatch<ICtlgMapItem>(
        GetMaps(),
        [&](ICtlgMapItem& i) {
            return i.GetExtCtlgType() == extType && (extCaption.empty() || i.GetCaption() == extCaption);
        },
        [](ICtlgMapItem& i) { return i.GetIntCtlgType(); }, ictUnused);
}

// Unlike GetIntCtlgForExtCtlg, this ignores captions and answers 0, not ictUnused, when there is
// no match.
int TCtlgMapping::GetMappedIntCtlgType(int extCtlgType) {
    return FirstMatch<ICtlgMapItem>(
        GetMaps(), [extCtlgType](ICtlgMapItem& i) { return i.GetExtCtlgType() == extCtlgType; },
        [](ICtlgMapItem& i) { return static_cast<int>(i.GetIntCtlgType()); }, 0);
}

// ---- TUpCompMapping ----

IMappingTable* TUpCompMapping::GetTable() {
    return OpenTable(AddPathDelimiter(FPath), TMappingDatabase::Texte, kMappingTableLetter);
}

bool TUpCompMapping::LoadMaps() {
    FMaps->clear();
    return !FMaps->empty();
}

// Only the items are dropped; the open table depends on the path alone and is kept.
void TUpCompMapping::SetLvId(int32_t value) {
    if (value == FLvId) return;
    FLvId = value;
    DropMaps();
}

void TUpCompMapping::SetLanguage(int32_t value) {
    if (value == FLanguage) return;
    FLanguage = value;
    DropMaps();
}

std::string TUpCompMapping::GetCaptionForIntIndex(int index) {
    return FirstMatch<IUpCompMapItem>(
        GetMaps(), [index](IUpCompMapItem& i) { return i.GetIntIndex() == index; },
        [](IUpCompMapItem& i) { return i.GetCaption(); }, std::string());
}

// An index without an item maps to itself. With a single item of internal index 3 and external
// index 30, 3 gives 30 and 4 gives 4.
int TUpCompMapping::GetExtIndexForIntIndex(int index) {
    return FirstMatch<IUpCompMapItem>(
        GetMaps(), [index](IUpCompMapItem& i) { return i.GetIntIndex() == index; },
        [](IUpCompMapItem& i) { return static_cast<int>(i.GetExtIndex()); }, index);
}

int TUpCompMapping::GetIntIndexForExtIndex(int index) {
    return FirstMatch<IUpCompMapItem>(
        GetMaps(), [index](IUpCompMapItem& i) { return i.GetExtIndex() == index; },
        [](IUpCompMapItem& i) { return static_cast<int>(i.GetIntIndex()); }, index);
}

int TUpCompMapping::GetIntIndexForLblUpCompCaption(std::string_view) { return -1; }

int TUpCompMapping::GetIntIndexForLblUpCompType(int) { return -1; }

// Only ASCII letters are folded: "stoffe" gives 3, but "Löhne" written with a capital "Ö" does not
// match and gives 6.
int TUpCompMapping::GetLblUpCompTypeForDBD(std::string_view name) {
    for (const TDbdComponent& component : kDbdComponents)
        if (SameTextAscii(name, component.Name)) return component.Type;
    return kDbdComponentUnknown;
}

// ---- TValueMapper ----

void TValueMapper::SetPath(const std::string& value) {
    // Mappings not yet made need no notice, since they take FPath when they are created.
    if (value == FPath) return;
    FPath = value;
    if (FCtlgMapper) FCtlgMapper->SetPath(FPath);
    if (FLblUpCompMapper) FLblUpCompMapper->SetPath(FPath);
}

void TValueMapper::SetLvID(int32_t value) {
    if (value == FLvID) return;
    FLvID = value;
    if (FLblUpCompMapper) FLblUpCompMapper->SetLvId(FLvID);
}

TCtlgMapping& TValueMapper::CtlgMapper() {
    if (!FCtlgMapper) {
        FCtlgMapper = std::make_unique<TCtlgMapping>(this);
        FCtlgMapper->SetPath(FPath);
    }
    return *FCtlgMapper;
}

// The mapping is never replaced once made, so the reference stays valid as long as the mapper
// lives.
TUpCompMapping& TValueMapper::UpCompMapper() {
    if (!FLblUpCompMapper) {
        FLblUpCompMapper = std::make_unique<TUpCompMapping>(this);
        FLblUpCompMapper->SetPath(FPath);
        FLblUpCompMapper->SetLvId(FLvID);
    }
    return *FLblUpCompMapper;
}

// ---- the catalogue-definition loader ----

namespace {

// `data` is written only after the last read that can fail, which keeps it unchanged for None and
// Failed.
TMappingRead LoadDefinition(int32_t id, TCtlgDefinitionData& data) {
    if (id == NoId) return TMappingRead::None;
    const TValueMapperTables& tables = Tables();
    if (!tables.ReadCtlgDefinition) return TMappingRead::None;
    TCtlgDefinition definition{};
    definition.ID = id;
    if (const TMappingRead read = tables.ReadCtlgDefinition(definition); read != TMappingRead::Found) return read;
    if (definition.CtlgNameID != NoId) {
        data.CtlgDefinition = definition;
        data.Texte.Text.Assign(Utf8ToAnsi(cLoadStr(definition.CtlgNameID)));
        // This must follow the copy of the definition, which would otherwise bring the stored type
        // back.
        if (definition.CtlgNameID == kCtlgNameIdDIN276_2018_12) data.CtlgDefinition.CtlgType = ectDIN276_2018_12;
        return TMappingRead::Found;
    }
    // These three fields are the key for the caption: the definition's id, the kind of text, and
    // the system language.
    TShortText text{};
    text.IdRef = id;
    text.RefType = sttCtlgDefinition;
    text.IdLang = static_cast<int16_t>(SystemInfo()->Sprache);
    // A caption that could not be read is no definition without a caption.
    const TMappingRead caption = tables.ReadShortText ? tables.ReadShortText(text) : TMappingRead::None;
    if (caption == TMappingRead::Failed) return caption;
    data.CtlgDefinition = definition;
    // Without a caption the definition still counts as found, and `Texte` keeps what the caller
    // had in it.
    if (caption == TMappingRead::Found) data.Texte = text;
    return TMappingRead::Found;
}

}  // namespace

// None and Failed both become False here; GetCtlgDefinitionData calls LoadDefinition directly to
// keep them apart.
bool LoadCtlgDefinitionData(int32_t id, TCtlgDefinitionData& data) {
    return LoadDefinition(id, data) == TMappingRead::Found;
}
