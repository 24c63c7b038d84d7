/*
 * Defines the table that arranges the entries of a bill as a tree, with the checks and deletes
 * that keep it in step with the rows it points to. IdBgBeschr names the entry, and KzBgBeschr
 * decides in which table the check looks for it. The check steps carry CheckParentGroup and
 * CheckEntry as callbacks, and the cascade lists what goes when a row is deleted. Callers build
 * values of index '4' through a typed interface whose class stays private here.
 */
#include "tables/boq/tb_Struktur.h"

#include "tables/DeleteRunner.h"

#include <cstring>

namespace {
using R = t_Struktur;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBgBeschr)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_INT(R, SzLv)};
// With the kind ahead of the parent group, a bill is sorted by kind first, and one kind can be
// read by itself.
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_CHAR0(R, KzBgBeschr), NIM_KEY_INT(R, ZuBg),
                              NIM_KEY_INT(R, SzBg), NIM_KEY_INT(R, ZuPos),       NIM_KEY_INT(R, SzPos)};
// Leaves the kind out, so groups and positions under one parent group come in one sequence.
constexpr TKeyPart kKey4[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_INT(R, ZuBg), NIM_KEY_INT(R, SzBg), NIM_KEY_INT(R, ZuPos),
                              NIM_KEY_INT(R, SzPos)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdLv, NoId),
    NIM_DEFAULT(R, IdBgBeschr, NoId),
    NIM_DEFAULT(R, KzBgBeschr, 'P'),
};

// One below NoId, so that an entry at the root can be told from one whose parent was never set.
constexpr int32_t kRoot = NoId - 1;  // the parent group of an entry at the root
constexpr const char* kRootHint = "\r\n      Hinweis: ZuBg = DK_L_NULL-1 -> IdBgBeschr ist Root -> kein Fehler!";

// Copies bytes instead of casting the pointer, since a field of a packed record need not be
// aligned for an int32_t.
int32_t Load(const uint8_t* record, size_t at) {
    int32_t v;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}
void Store(uint8_t* record, size_t at, int32_t v) { std::memcpy(record + at, &v, sizeof v); }

// A root entry's parent group is no foreign key: the message says so instead.
void CheckParentGroup(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    const int32_t zuBg = Load(record, step.Offset);
    // Returns before the lookup, so the root value stays in the field. The message is fetched
    // first because SetMessage is given the whole text, old part included.
    if (zuBg == kRoot) {
        std::string message;
        check.GetMessage(message);
        check.SetMessage(message + kRootHint);
        return;
    }
    // The fallback is 0 here, not NoId, and the result overwrites the field.
    Store(record, step.Offset, TSpecTable::CheckForeign(check, step.Name, zuBg, 0, dfLV, "TTbStruktur"));
}

// The entry is a group row for kind 'B', else a position row; the check's default is the id itself.
void CheckEntry(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    const int32_t id = Load(record, step.Offset);
    const char* target = record[step.KindOffset] == 'B' ? "TTbLvBg" : "TTbLvBeschr";
    // With the id as its own fallback, a failed lookup leaves IdBgBeschr unchanged. NoId in its
    // place would cost the row the value that index '1' and the delete cascade work with.
    Store(record, step.Offset, TSpecTable::CheckForeign(check, step.Name, id, id, dfLV, target));
}

constexpr const char* kKzBgBeschrDomain =
    "B=Bereichsgruppe,H=Hinweistext,P=Normalposition,L=Leitbeschreibung,U=Unterbeschreibung,"
    "A=Ausf\xFChrungsbeschreibung,E=Element einer Ausf\xFChrungsbeschreibung,K=Bauteilbeschreibung,"
    "T=Vor-/Nachtext";
// IdBgBeschr is checked first as this row's own id and later as a reference to the entry. The
// kind's own check comes last, after CheckEntry has used it; a kind outside the list is looked up
// as a position there, just as the default 'P' is.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdBgBeschr),
    NIM_CHECK_ID(R, IdBgBeschr, "IdBgBeschr"),
    NIM_CHECK_FOREIGN(R, IdLv, "IdLv", NoId, dfLV, "TTbLV"),
    NIM_CHECK_CODE(R, ZuBg, "ZuBg", {}, KzBgBeschr, CheckParentGroup),
    NIM_CHECK_CODE(R, IdBgBeschr, "IdBgBeschr", {}, KzBgBeschr, CheckEntry),
    NIM_CHECK_DOMAIN_OF_LIST(R, KzBgBeschr, "KzBgBeschr", 'P', kKzBgBeschrDomain, "KzBeschr"),
};

// The entry's group and position rows (one of them exists) and its measurements.
constexpr TKeyPart kEntry[] = {NIM_KEY_INT(R, IdBgBeschr)};
// Group and position deletes are both listed, with no look at KzBgBeschr, so a row with a wrong
// kind still takes its entry along. Measurements are found through their index '2', the other two
// through index '1'.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteLvBgRecs, '1', kEntry, kProjectFolder},
    {TDeleteRoutineId::DeleteLvBeschrRecs, '1', kEntry, kProjectFolder},
    {TDeleteRoutineId::TTbAufmass_DeleteRecs, '2', kEntry, kProjectFolder},
};

// Keeps the five values in a t_Struktur record, so a setter writes the very field that kKey4
// names. A part added to kKey4 needs its accessors here and in the interface.
class TTbStruktur_Index_4 final : public TSpecIndexOf<TTbStruktur_Index_4, ITbStruktur_Index_4> {
public:
    using TSpecIndexOf::TSpecIndexOf;
    int32_t GetIdLv() override { return Rec<R>().IdLv; }
    void SetIdLv(int32_t value) override { Rec<R>().IdLv = value; }
    int32_t GetZuBg() override { return Rec<R>().ZuBg; }
    void SetZuBg(int32_t value) override { Rec<R>().ZuBg = value; }
    int32_t GetSzBg() override { return Rec<R>().SzBg; }
    void SetSzBg(int32_t value) override { Rec<R>().SzBg = value; }
    int32_t GetZuPos() override { return Rec<R>().ZuPos; }
    void SetZuPos(int32_t value) override { Rec<R>().ZuPos = value; }
    int32_t GetSzPos() override { return Rec<R>().SzPos; }
    void SetSzPos(int32_t value) override { Rec<R>().SzPos = value; }
};
}  // namespace

const TTableSpec& TTbStruktur::Spec() {
    static const TTableSpec spec{.ClassName = "TTbStruktur",
                                 .DbKind = dfLV,
                                 .TableLetter = 'C',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimStrukturRecord,
                                 .CheckAsksPredecessor = true,
                                 .Cascade = kCascade};
    return spec;
}

std::shared_ptr<ITbStruktur_Index_4> TTbStruktur::Create_Index_4() {
    // The letter must be that of the kIndexes entry holding kKey4, as the class has accessors for
    // those fields.
    return MakeIndexValue<TTbStruktur_Index_4>(Spec(), '4');
}

bool DeleteStrukturRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbStruktur>(TDeleteRoutineId::DeleteStrukturRecs, {}, index, key);
}
