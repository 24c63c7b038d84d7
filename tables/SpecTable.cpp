#include "tables/SpecTable.h"

#include "dbaccess/NimDBType.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/TableRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
template <class V>
V Load(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
void Store(uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// A field of 1, 2 or 4 bytes as a number (a character as its byte value).
int32_t LoadField(const uint8_t* p, uint8_t size) {
    switch (size) {
        case 1: return static_cast<unsigned char>(*p);
        case 2: return Load<int16_t>(p);
        default: return Load<int32_t>(p);
    }
}
void StoreField(uint8_t* p, uint8_t size, int32_t v) {
    switch (size) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: Store(p, static_cast<int16_t>(v)); break;
        default: Store(p, v); break;
    }
}

std::string Decimal(int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool KeyMatchesFilter(std::string_view filter, std::string_view key) {
    if (key.size() < filter.size()) return false;
    for (size_t i = 0; i < filter.size(); ++i)
        if (filter[i] != KeyFiller && filter[i] != '\0' && filter[i] != key[i]) return false;
    return true;
}

bool StepApplies(const TConvertStep& step, int version, int dbVersion) {
    switch (step.When) {
        case TConvertWhen::Below: return version < step.Version;
        case TConvertWhen::AtOrBelow: return version <= step.Version;
        case TConvertWhen::BelowAndBelowDbVersion: return version < step.Version && version < dbVersion;
    }
    return false;
}
}  // namespace

TSpecTable::TSpecTable(const TTableSpec& spec, const std::shared_ptr<IStdDB>& db, char tableType,
                       int variantRecordSize, int staticRecordSize)
    : TStdTB(db, tableType, variantRecordSize, staticRecordSize), FSpec(spec) {}

// ---------------------------------------------------------------------------------------------
// Keys

int TSpecTable::KeyWidth(std::span<const TKeyPart> parts) {
    int width = 0;
    for (const TKeyPart& p : parts) width += p.Width;
    return width;
}

std::string TSpecTable::KeyOf(const void* record, std::span<const TKeyPart> parts) {
    const auto* r = static_cast<const uint8_t*>(record);
    std::string key;
    key.reserve(static_cast<size_t>(KeyWidth(parts)));
    for (const TKeyPart& p : parts) {
        const uint8_t* f = r + p.Offset;
        switch (p.Code) {
            case TKeyCode::Int: key += IntToKey(p.Width, Load<int32_t>(f)); break;
            case TKeyCode::SmallInt: key += SmallIntToKey(p.Width, Load<int16_t>(f)); break;
            case TKeyCode::Word: key += WordToKey(p.Width, Load<uint16_t>(f)); break;
            case TKeyCode::Char: key += static_cast<char>(*f); break;
            case TKeyCode::CharZero: key += *f == 0 ? '0' : static_cast<char>(*f); break;
            case TKeyCode::Str: {
                const uint8_t len = std::min<uint8_t>(*f, p.Width);
                key += HostStrToKey(std::string_view(reinterpret_cast<const char*>(f + 1), len), p.Width);
                break;
            }
            case TKeyCode::Guid: {
                const TGUID g = Load<TGUID>(f);
                key += TGuidEx::IsEmptyGuid(g) ? std::string(p.Width, KeyFiller) : TGuidEx::ToString(g);
                break;
            }
            case TKeyCode::Const: key += p.Value; break;
            case TKeyCode::Fill: key.append(p.Width, KeyFiller); break;
        }
    }
    return key;
}

void TSpecTable::FieldsFromKey(void* record, std::span<const TKeyPart> parts, std::string_view key) {
    auto* r = static_cast<uint8_t*>(record);
    uint16_t pos = 1;
    for (const TKeyPart& p : parts) {
        uint8_t* f = r + p.Offset;
        switch (p.Code) {
            case TKeyCode::Int: Store(f, KeyToInt(key, p.Width, pos)); break;
            case TKeyCode::SmallInt: Store(f, KeyToSmallInt(key, p.Width, pos)); break;
            case TKeyCode::Word: Store(f, KeyToWord(key, p.Width, pos)); break;
            case TKeyCode::Char: *f = static_cast<uint8_t>(KeyChar(key, pos)); break;
            case TKeyCode::CharZero: {
                const char c = KeyChar(key, pos);
                *f = static_cast<uint8_t>(c == '0' ? '\0' : c);
                break;
            }
            case TKeyCode::Str: {
                std::string text = KeyToStr(key, p.Width, pos, false);
                const size_t end = text.find_last_not_of(std::string_view(" \x04\0", 3));
                text.resize(end == std::string::npos ? 0 : end + 1);
                f[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), p.Width));
                std::memcpy(f + 1, text.data(), f[0]);
                break;
            }
            case TKeyCode::Guid: {
                TGUID g{};
                if (key.size() >= static_cast<size_t>(pos - 1 + p.Width)) {
                    try {
                        g = TGuidEx::FromString(key.substr(pos - 1, p.Width));
                    } catch (...) {
                        g = TGUID{};
                    }
                }
                Store(f, g);
                break;
            }
            case TKeyCode::Const:
            case TKeyCode::Fill: break;
        }
        pos = static_cast<uint16_t>(pos + p.Width);
    }
}

const TIndexSpec* TSpecTable::IndexOf(char index) const {
    const char letter = IndexLetter(index);
    for (const TIndexSpec& i : FSpec.Indexes)
        if (i.Letter == letter) return &i;
    return nullptr;
}

std::shared_ptr<TSpecIndex> TSpecTable::CreateIndex(char index) const {
    const TIndexSpec* i = IndexOf(index);
    return i ? std::make_shared<TSpecIndex>(FSpec, *i) : nullptr;
}

TSpecIndex::TSpecIndex(const TTableSpec& spec, const TIndexSpec& index)
    : FSpec(spec), FIndex(index), FRecord(static_cast<size_t>(spec.RecordSize), 0) {
    TSpecTable::FieldsFromKey(FRecord.data(), FIndex.Parts, {});  // every field its none value
}

std::string TSpecIndex::GetRawRecord() { return TSpecTable::KeyOf(FRecord.data(), FIndex.Parts); }

void TSpecIndex::SetRawRecord(const std::string& value) { TSpecTable::FieldsFromKey(FRecord.data(), FIndex.Parts, value); }

int TSpecIndex::GetRawLength() { return FIndex.Length > 0 ? FIndex.Length : TSpecTable::KeyWidth(FIndex.Parts); }

std::shared_ptr<ITbIndex> TSpecIndex::Clone() {
    auto copy = std::make_shared<TSpecIndex>(FSpec, FIndex);
    copy->FRecord = FRecord;
    return copy;
}

int TSpecTable::GetLenIndex(char index) {
    const TIndexSpec* i = IndexOf(index);
    if (!i) return 0;
    return i->Length > 0 ? i->Length : KeyWidth(i->Parts);
}

char TSpecTable::GetMaxIndex() { return FSpec.Indexes.empty() ? '1' : FSpec.Indexes.back().Letter; }

std::string TSpecTable::GetKeyString(char index) {
    const TIndexSpec* i = IndexOf(index);
    if (!i || !GetDbRecord()) return {};
    return KeyOf(GetDbRecord(), i->Parts);
}

bool TSpecTable::SetKeyString(void* record, char index, const std::string& key) {
    if (!GetDbRecord()) return false;
    if (IndexLetter(index) != '0' && static_cast<int>(key.size()) > GetLenIndex(index) && GetLenIndex(index) > 0)
        return false;
    CopyToCurrent(record);
    if (HasRecordBit(index)) return true;
    if (index == '0') {
        const int32_t pos = GetLastRecPos();
        std::memcpy(GetDbRecord(), &pos, sizeof pos);
        return true;
    }
    if (const TIndexSpec* i = IndexOf(index)) FieldsFromKey(GetDbRecord(), i->Parts, key);
    return true;
}

void TSpecTable::DataMove(void* source, void* dest, char index, bool toCaller) {
    MoveFixedRecord(source, dest, index, toCaller);
}

void TSpecTable::InitRecord(void* record) {
    auto* r = static_cast<uint8_t*>(record);
    std::memset(r, 0, static_cast<size_t>(FSpec.RecordSize));
    for (const TFieldDefault& d : FSpec.Defaults) StoreField(r + d.Offset, d.Size, d.Value);
}

std::string TSpecTable::GetNextFreeKey(void* record, char index, const std::string& key) {
    if (!HasRecordBit(index) && FSpec.CallerChosenKeys.find(IndexLetter(index)) != std::string_view::npos)
        return key;
    return TStdTB::GetNextFreeKey(record, index, key);
}

// ---------------------------------------------------------------------------------------------
// Save rules

bool TSpecTable::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<uint8_t*>(record);
    std::optional<TActiveProjectSettings> project;
    bool projectAsked = false;
    auto activeProject = [&]() -> const std::optional<TActiveProjectSettings>& {
        if (!projectAsked) project = ActiveProject(), projectAsked = true;
        return project;
    };
    for (const TSaveRule& rule : FSpec.SaveRules) {
        uint8_t* f = r + rule.Offset;
        switch (rule.Kind) {
            case TSaveRuleKind::CurrencyOfPath: {
                auto amount = Load<t_WaeBetrag>(f);
                if (amount.IdWaehrung != -1) break;
                IStdDB* db = Db();
                if (!db) break;
                try {
                    amount.IdWaehrung = static_cast<int16_t>(GetIdWaehrungForPath(db->GetDbPath()));
                    Store(f, amount);
                } catch (Exception&) {
                    // without configuration the currency stays unset; the next save fills it
                }
                break;
            }
            case TSaveRuleKind::NewGuidIfEmpty:
                if (TGuidEx::IsEmptyGuid(Load<TGUID>(f))) Store(f, TGuidEx::NewGuid());
                break;
            case TSaveRuleKind::LanguageOfProject:
                if (Load<int16_t>(f) == -1 && activeProject()) Store(f, activeProject()->Sprache);
                break;
            case TSaveRuleKind::OptionOfProject:
                if (*f == 128 && activeProject() && rule.Setting) {
                    auto it = activeProject()->Options.find(rule.Setting);
                    if (it != activeProject()->Options.end()) *f = it->second;
                }
                break;
        }
    }
    return TStdTB::ValidateRecordBeforeUpdate(record);
}

// ---------------------------------------------------------------------------------------------
// Deletion

bool TSpecTable::DeleteRec(char index, const std::string& filterKey) {
    if (FSpec.Cascade.empty()) return TStdTB::DeleteRec(index, filterKey);
    return DeleteWith(index, filterKey, [this](const void* row) { return RunCascade(row, FSpec.Cascade); });
}

bool TSpecTable::DeleteWith(char index, const std::string& filterKey, const TDependants& dependants) {
    if (!dependants) return TStdTB::DeleteRec(index, filterKey);
    if (IsWildcardKey(filterKey)) {
        ReportDeleteFinding({FSpec.ClassName, IndexLetter(index), filterKey, kDeleteRefusedKey});
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(std::max(FSpec.RecordSize, GetTbStaticRecLen())), 0);
    InitRec(row.data());
    struct Free {
        TSpecTable& table;
        void* row;
        ~Free() { table.FreeRecord(row); }
    } free{*this, row.data()};
    const TIndexSpec* i = IndexOf(index);
    if (!i || GetRec(row.data(), IndexLetter(index), filterKey) != 0 ||
        !KeyMatchesFilter(filterKey, KeyOf(row.data(), i->Parts))) {
        ReportDeleteFinding({FSpec.ClassName, IndexLetter(index), filterKey, kDeleteRowUnread});
        return false;
    }
    if (!dependants(row.data())) return false;
    if (TStdTB::DeleteRec(index, filterKey)) return true;
    // A cascade that came round to this row has deleted it already.
    IStdDB* db = Db();
    return GetRec(row.data(), IndexLetter(index), filterKey) != 0 && db && db->GetError() == kStatusNoRecord;
}

bool TSpecTable::RunCascade(const void* row, std::span<const TCascadeStep> steps) {
    for (const TCascadeStep& step : steps) {
        const std::string key = KeyOf(row, step.Key);
        if (IsWildcardKey(key)) {
            // The row has no value to select its dependants by: none can be meant.
            ReportDeleteFinding({step.Routine, step.Index, key, kDeleteRefusedKey});
            continue;
        }
        if (!CallDeleteRoutine(step.Routine, step.Index, key)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Integrity check

uint8_t* TSpecTable::ViewBytes(const std::shared_ptr<INimRecord>& record, int& size) const {
    auto* view = dynamic_cast<TSpecRecord*>(record.get());
    if (!view || !TGuidEx::EqualGuids(view->Spec().ViewGuid, FSpec.ViewGuid)) return nullptr;
    size = view->GetRecordSize();
    return static_cast<uint8_t*>(view->GetRecordPointer());
}

void TSpecTable::DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                                  const std::shared_ptr<INimRecord>& predecessor) {
    if (FSpec.Checks.empty()) return TStdTB::DoValidateRecord(check, record, predecessor);
    int size = 0, predSize = 0;
    uint8_t* r = ViewBytes(record, size);
    if (!r) return;
    const uint8_t* p = predecessor ? ViewBytes(predecessor, predSize) : nullptr;
    if (FSpec.CheckAsksPredecessor && !p) return;
    RunChecks(check, r, size, p, predSize, FSpec.Checks);
}

void TSpecTable::RunChecks(IDataCheck& check, uint8_t* record, int recordSize, const uint8_t* predecessor,
                           int predecessorSize, std::span<const TCheckStep> steps) {
    auto fits = [](const TCheckStep& s, uint16_t offset, uint8_t size, int total) {
        (void)s;
        return offset + size <= total;
    };
    auto foreignKey = [&](const char* name, int32_t value, int32_t def, TNimDBFileTyp db, std::string_view target) {
        return CheckForeign(check, name, value, def, db, target);
    };
    for (const TCheckStep& s : steps) {
        if (!fits(s, s.Offset, s.Size, recordSize)) continue;
        uint8_t* f = record + s.Offset;
        const int32_t value = LoadField(f, s.Size);
        switch (s.Op) {
            case TCheckOp::RecordId: check.SetRecordId(value); break;
            case TCheckOp::Message:
                check.SetMessage(std::string(s.Domain ? s.Domain : "") + static_cast<char>(*f) +
                                 (s.Text2 ? s.Text2 : ""));
                break;
            case TCheckOp::CheckId: {
                const int32_t before = predecessor && fits(s, s.Offset, s.Size, predecessorSize)
                                           ? LoadField(predecessor + s.Offset, s.Size)
                                           : NoId;
                StoreField(f, s.Size, check.CheckId(s.Name, value, before));
                break;
            }
            case TCheckOp::ForeignKey:
                StoreField(f, s.Size, foreignKey(s.Name, value, s.Default, s.Db, s.Target));
                break;
            case TCheckOp::OwnerByKind: {
                if (s.KindOffset >= recordSize) break;
                const char kind = static_cast<char>(record[s.KindOffset]);
                const TOwnerKind* owner = OwnerOf(s.Owners, kind);
                StoreField(f, s.Size, owner ? foreignKey(s.Name, value, NoId, owner->Db, owner->Target) : NoId);
                break;
            }
            case TCheckOp::Domain:
                *f = static_cast<uint8_t>(
                    check.CheckDomain(s.Name, static_cast<char>(*f), static_cast<char>(s.Default), s.Domain, 0));
                break;
            case TCheckOp::StopIfDefaultChar:
                if (check.IsDefaultChar(s.Name, static_cast<char>(*f), static_cast<char>(s.Default))) return;
                break;
            case TCheckOp::StopIfDefaultValue:
                if (check.IsDefaultValue(s.Name, value, s.Default)) return;
                break;
            case TCheckOp::AskDefaultValue: check.IsDefaultValue(s.Name, value, s.Default); break;
            case TCheckOp::Code:
                if (s.Code) s.Code(check, record, recordSize, s);
                break;
        }
    }
}

int32_t TSpecTable::CheckForeign(IDataCheck& check, const char* name, int32_t value, int32_t def, TNimDBFileTyp db,
                                 std::string_view target) {
    const TTableClassInfo* info = TableClassByName(target);
    if (!info) return value;
    return check.CheckForeignKey(name, value, def, CoNimDBType::Create(db), info->Class);
}

const TOwnerKind* TSpecTable::OwnerOf(std::span<const TOwnerKind> owners, char kind) {
    for (const TOwnerKind& o : owners)
        if (o.Kinds.find(kind) != std::string_view::npos) return &o;
    return nullptr;
}

void TSpecRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    if (!value || !value->GetRecordPointer() || !GetRecordPointer()) return;
    const int32_t n = std::min(GetRecordSize(), value->GetRecordSize());
    std::memcpy(GetRecordPointer(), value->GetRecordPointer(), static_cast<size_t>(n));
}

bool TSpecRecord::IsEqual(const void* p) {
    return p && GetRecordPointer() && std::memcmp(GetRecordPointer(), p, static_cast<size_t>(GetRecordSize())) == 0;
}

// ---------------------------------------------------------------------------------------------
// Conversion

bool TSpecTable::Convert(int version) {
    auto* cur = static_cast<uint8_t*>(GetDbRecord());
    if (version == kCurrencyPassVersion) {
        if (!FSpec.CurrencyPass || !FSpec.Layout || !cur) return true;
        // A failed conversion leaves the record as it was and says so.
        const std::vector<uint8_t> before(cur, cur + FSpec.RecordSize);
        try {
            ConvertWaehrung(*FSpec.Layout, cur);
            for (size_t i = 0; i < FSpec.Layout->Fields.size(); ++i) {
                const TFieldDesc& f = FSpec.Layout->Fields[i];
                if (f.Kind != TFieldKind::WaeBetrag) continue;
                const double amount = Load<double>(cur + f.Offset);
                if (!std::isfinite(amount)) throw Exception("currency conversion gave no number");
            }
        } catch (...) {
            std::memcpy(cur, before.data(), before.size());
            return false;
        }
        return true;
    }
    if (FSpec.Conversions.empty()) return true;
    if (!cur) return false;
    int32_t oldLen = Load<int32_t>(cur);
    if (oldLen <= 0 || static_cast<uint32_t>(oldLen) > CurrentBufferSize()) return false;
    IStdDB* db = Db();
    const int dbVersion = db ? db->GetDBVersion() : kCurrentDbVersion;
    for (const TConvertStep& step : FSpec.Conversions) {
        if (!StepApplies(step, version, dbVersion)) continue;
        const std::vector<uint8_t> old(cur, cur + oldLen);
        std::vector<uint8_t> out(static_cast<size_t>(step.NewLength), 0);
        const size_t oldN = old.size(), newN = out.size();
        if (step.KeepOld) std::memcpy(out.data(), old.data(), std::min(oldN, newN));
        // Bytes the old record does not hold read as zero; nothing is written past the new one.
        auto copy = [&](size_t from, size_t to, size_t len) {
            for (size_t k = 0; k < len && to + k < newN; ++k) out[to + k] = from + k < oldN ? old[from + k] : 0;
        };
        auto oldField = [&](size_t from, size_t len) {
            uint8_t b[4] = {};
            for (size_t k = 0; k < len; ++k) b[k] = from + k < oldN ? old[from + k] : 0;
            return len == 1 ? int32_t{b[0]} : int32_t{Load<int16_t>(b)};
        };
        auto put = [&](size_t to, const void* v, size_t len) {
            if (to + len <= newN) std::memcpy(out.data() + to, v, len);
        };
        for (const TConvertAction& a : step.Actions) {
            switch (a.Op) {
                case TConvertOp::Copy: copy(a.From, a.To, a.Len); break;
                case TConvertOp::CopyTail: copy(oldN >= a.Len ? oldN - a.Len : 0, a.To, std::min<size_t>(a.Len, oldN)); break;
                case TConvertOp::WidenByte: {
                    const int32_t v = oldField(a.From, 1);
                    put(a.To, &v, 4);
                    break;
                }
                case TConvertOp::WidenSmallInt: {
                    const int32_t v = oldField(a.From, 2);
                    put(a.To, &v, 4);
                    break;
                }
                case TConvertOp::SetWord: {
                    const auto v = static_cast<uint16_t>(a.Value);
                    put(a.To, &v, 2);
                    break;
                }
                case TConvertOp::SetInt: put(a.To, &a.Value, 4); break;
                case TConvertOp::NewGuid: {
                    const TGUID g = TGuidEx::NewGuid();
                    put(a.To, &g, sizeof g);
                    break;
                }
                case TConvertOp::OemText: {
                    if (a.To >= newN) break;
                    const size_t room = std::min<size_t>(a.Len, newN - a.To - 1);
                    const size_t len = std::min<size_t>(out[a.To], room);
                    std::string text = ConvertOemChars(
                        std::string_view(reinterpret_cast<const char*>(out.data() + a.To + 1), len));
                    if (text.size() > room) text.resize(room);
                    out[a.To] = static_cast<uint8_t>(text.size());
                    std::memcpy(out.data() + a.To + 1, text.data(), text.size());
                    break;
                }
            }
        }
        Store(out.data(), static_cast<int32_t>(newN));
        SetTbVarRecLen(step.NewLength);
        GrowRecordBuffers(step.NewLength);
        cur = static_cast<uint8_t*>(GetDbRecord());
        std::memcpy(cur, out.data(), newN);
        oldLen = step.NewLength;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Dump

std::string TSpecTable::DumpLine(const void* record, char separator) const {
    const auto* r = static_cast<const uint8_t*>(record);
    std::string line;
    bool first = true;
    for (const TDumpField& d : FSpec.Dump) {
        if (!first) line += separator;
        first = false;
        const uint8_t* f = r + d.Offset;
        switch (d.Kind) {
            case TDumpKind::Int: line += Decimal(Load<int32_t>(f)); break;
            case TDumpKind::SmallInt: line += Decimal(Load<int16_t>(f)); break;
            case TDumpKind::Word: line += Decimal(Load<uint16_t>(f)); break;
            case TDumpKind::Char:
                if (*f) line += static_cast<char>(*f);
                break;
            case TDumpKind::Str: line.append(reinterpret_cast<const char*>(f + 1), f[0]); break;
            case TDumpKind::Guid: line += TGuidEx::ToString(Load<TGUID>(f)); break;
        }
    }
    return line;
}

void TSpecTable::Dump(TStrings& list, char separator) {
    if (FSpec.Dump.empty()) return TStdTB::Dump(list, separator);
    list.clear();
    std::string caption;
    for (const TDumpField& d : FSpec.Dump) {
        if (!caption.empty()) caption += separator;
        caption += d.Caption;
    }
    list.push_back(caption);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(FSpec.RecordSize, GetTbStaticRecLen())), 0);
    InitRec(record.data());
    struct Free {
        TSpecTable& table;
        void* record;
        ~Free() { table.FreeRecord(record); }
    } free{*this, record.data()};
    std::string filterKey;
    std::string key = GetFirstKey(record.data(), '1', '1', filterKey, true);
    while (!key.empty()) {
        list.push_back(DumpLine(record.data(), separator));
        key = GetNextKey(record.data(), '1', '1', filterKey, true);
    }
}
