#include "tables/boq/tb_Textzeile.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
using R = t_Textzeile;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdHeader), NIM_KEY_CHAR(R, KzHeader), NIM_KEY_CHAR(R, KzTyp),
                              NIM_KEY_SMALLINT(R, Zeile)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdHeader, NoId), NIM_DEFAULT(R, KzHeader, '\x04'), NIM_DEFAULT(R, KzTyp, '\x04'),
    NIM_DEFAULT(R, Zeile, NoSmallInt), NIM_DEFAULT(R, Laenge, 0),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdHeader),
    NIM_CHECK_FOREIGN(R, IdHeader, "IdHeader", NoId, dfTexte, "TTbTextHeader"),
    NIM_CHECK_DOMAIN(R, KzHeader, "KzHeader", '\x04', "T=Text, E=Erg\xE4nzungstext, L=Leistungscode"),
    NIM_CHECK_DOMAIN(R, KzTyp, "KzTyp", '\x04', "T=Text, F=Format, R=RichText"),
};

int32_t LoadInt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
char* LoadText(const uint8_t* record) {
    char* p;
    std::memcpy(&p, record + offsetof(R, Text), sizeof p);
    return p;
}
void StoreText(uint8_t* record, char* p) { std::memcpy(record + offsetof(R, Text), &p, sizeof p); }

// `length` text bytes into the caller's buffer, grown when it is missing or its length says it
// is smaller; a #0 behind them.
void PutText(uint8_t* caller, const uint8_t* text, int32_t length) {
    char* buffer = LoadText(caller);
    if (!buffer || LoadInt(caller + offsetof(R, Laenge)) < length) {
        char* grown = static_cast<char*>(std::realloc(buffer, static_cast<size_t>(length) + 1));
        if (!grown) throw std::bad_alloc();
        buffer = grown;
        StoreText(caller, buffer);
    }
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
}
}  // namespace

const TTableSpec& TTbTextzeile::Spec() {
    static const TTableSpec spec{.ClassName = "TTbTextzeile",
                                 .DbKind = dfTexte,
                                 .TableLetter = 'K',
                                 .DbRecLen = 311,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimTextzeileRecord,
                                 .CallerChosenKeys = "1"};
    return spec;
}

int TTbTextzeile::CurrentTextLength() {
    const auto* cur = static_cast<const uint8_t*>(GetDbRecord());
    if (!cur) return 0;
    const int64_t room = static_cast<int64_t>(CurrentBufferSize()) - kTextzeileFixedLen;
    return static_cast<int>(std::clamp<int64_t>(LoadInt(cur + offsetof(R, Laenge)), 0, std::max<int64_t>(room, 0)));
}

bool TTbTextzeile::ValidateRecordAfterRead(void* record) {
    // The stored length is outside input: the record read holds at most its physical length.
    const int phys = GetTbPhysRecLen();
    if (record == GetDbRecord() && phys >= 0) {
        auto* r = static_cast<uint8_t*>(record);
        const int32_t held = std::max(phys - kTextzeileFixedLen, 0);
        const int32_t length = std::clamp(LoadInt(r + offsetof(R, Laenge)), 0, held);
        std::memcpy(r + offsetof(R, Laenge), &length, sizeof length);
    }
    return TSpecTable::ValidateRecordAfterRead(record);
}

int TTbTextzeile::GetTbRecLen() {
    const auto* cur = static_cast<const uint8_t*>(GetDbRecord());
    if (!cur || LoadInt(cur) == -1) return kTextzeileFixedLen;
    return kTextzeileFixedLen + CurrentTextLength();
}

void TTbTextzeile::FreeRecord(void* record) {
    if (!record) return;
    auto* r = static_cast<uint8_t*>(record);
    std::free(LoadText(r));
    StoreText(r, nullptr);
}

void TTbTextzeile::ClearTbRecord(void* record) {
    if (!record) return;
    auto* r = static_cast<uint8_t*>(record);
    if (LoadInt(r + offsetof(R, Laenge)) > 0 && LoadText(r)) {
        FreeRecord(r);
        const int32_t zero = 0;
        std::memcpy(r + offsetof(R, Laenge), &zero, sizeof zero);
    }
    TSpecTable::ClearTbRecord(record);
}

void TTbTextzeile::DataMove(void* source, void* dest, char index, bool toCaller) {
    if (!source || !dest || source == dest) return;
    auto* table = static_cast<uint8_t*>(source);
    auto* caller = static_cast<uint8_t*>(dest);
    if (toCaller) {
        const int32_t length = table == GetDbRecord() ? CurrentTextLength()
                                                      : std::max<int32_t>(0, LoadInt(table + offsetof(R, Laenge)));
        // Only the bytes the table's buffer holds are copied; the caller's length says so.
        if (length > 0) PutText(caller, table + kTextzeileFixedLen, length);
        std::memcpy(caller, table, kTextzeileFixedLen);
        std::memcpy(caller + offsetof(R, Laenge), &length, sizeof length);
    } else if (HasRecordBit(index)) {
        const int32_t length = std::max<int32_t>(0, LoadInt(caller + offsetof(R, Laenge)));
        char* text = LoadText(caller);
        SetTbVarRecLen(kTextzeileFixedLen + length);
        GrowRecordBuffers(static_cast<int>(sizeof(R)));
        table = static_cast<uint8_t*>(GetDbRecord());
        std::memcpy(table, caller, sizeof(R));
        if (length > 0 && text) std::memcpy(table + kTextzeileFixedLen, text, static_cast<size_t>(length));
    }
}

bool TTbTextzeile::SetKeyString(void* record, char index, const std::string& key) {
    if (!GetDbRecord()) return false;
    if (record && record != GetDbRecord()) DataMove(GetDbRecord(), record, static_cast<char>(index | 0x80), false);
    return TSpecTable::SetKeyString(GetDbRecord(), index, key);
}

std::string TTbTextzeile::CopyR(TStdTB& source, TStdTB& target, char index, const std::string& filterKey,
                                const std::string& newKey) {
    std::string result(1, KeyFiller);
    // The walk's record and the written one apart: a write hands the written record back, which
    // must not move the walk.
    R line, out;
    source.InitRec(&line);
    source.InitRec(&out);
    struct Free {
        TStdTB& table;
        R& a;
        R& b;
        ~Free() { table.FreeRecord(&a), table.FreeRecord(&b); }
    } free{source, line, out};
    std::string filter = filterKey;
    const char filterIndex = IndexLetter(index);
    for (std::string key = source.GetFirstKey(&line, '1', filterIndex, filter, true); !key.empty();
         key = source.GetNextKey(&line, '1', filterIndex, filter, true)) {
        std::memcpy(&out, &line, kTextzeileFixedLen);
        SetText(out, TextOf(line));
        const std::string rest = key.size() > newKey.size() ? key.substr(newKey.size(), 128) : std::string();
        result = target.UpDateRec(&out, index, newKey + rest);
    }
    return result;
}

std::string TextOf(const t_Textzeile& line) {
    const auto* r = reinterpret_cast<const uint8_t*>(&line);
    const char* text = LoadText(r);
    const int32_t length = line.Laenge;
    return text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

void SetText(t_Textzeile& line, std::string_view text) {
    auto* r = reinterpret_cast<uint8_t*>(&line);
    std::free(LoadText(r));
    StoreText(r, nullptr);
    line.Laenge = 0;
    PutText(r, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    line.Laenge = static_cast<int32_t>(text.size());
}

TTextzeileRecord::~TTextzeileRecord() {
    if (auto* r = static_cast<uint8_t*>(GetRecordPointer())) std::free(LoadText(r));
}

void TTextzeileRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    auto* mine = static_cast<uint8_t*>(GetRecordPointer());
    if (!value || !mine || !value->GetRecordPointer() || value->GetRecordSize() < static_cast<int32_t>(sizeof(R))) return;
    const auto& other = *static_cast<const R*>(value->GetRecordPointer());
    const std::string text = TextOf(other);
    std::memcpy(mine, &other, kTextzeileFixedLen);
    SetText(*reinterpret_cast<R*>(mine), text);
}

bool DeleteTextzeileRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextzeile>(gDbTexte, index, key, "DeleteTextzeileRecs");
}
bool DeleteKatTextzeileRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextzeile>(gDbKatTexte, index, key, "DeleteKatTextzeileRecs");
}
bool DeleteStammTextzeileRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbTextzeile>(gDbStammTexte, index, key, "DeleteStammTextzeileRecs");
}
bool DeleteTextzeileRecsExt(char index, const std::string& key, const std::string& path) {
    if (IsWildcardKey(key)) return RunDeleteRecs<TTbTextzeile>(nullptr, index, key, "DeleteTextzeileRecsExt");
    std::shared_ptr<IStdDB> db = FindTexteDatabase ? FindTexteDatabase(path) : nullptr;
    return RunDeleteRecs<TTbTextzeile>(db, index, key, "DeleteTextzeileRecsExt");
}
