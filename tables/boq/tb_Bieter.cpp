/*
 * Describes the bidder table as data: constexpr arrays of keys, defaults, checks, conversion steps
 * and dependants are gathered by Spec(), from which the shared base class works. The overrides add
 * what constants cannot express: today's date, a VAT rate taken from another record, and a
 * conversion that reads variable-length texts. Each override also calls the base method, and the
 * order matters: defaults and stored conversions run before the additions here, the VAT rate is
 * filled before the base's save handling. Deletion goes through a shared runner that is given this
 * table's type and its routine id.
 */
#include "tables/boq/tb_Bieter.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/INimLvRecord.h"
#include "dbaccess/TableWalk.h"
#include "foundation/NumberTexts.h"
#include "tables/DeleteRunner.h"

#include <algorithm>
#include <cstring>

namespace {
using R = t_Bieter_DB_VERSION_3100;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IDLv), NIM_KEY_WORD(R, SzLv)};
// The first two parts equal index '2', so a prefix of IDLv and SzLv selects the same bidders
// through either index; here they then follow in ID order.
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IDLv), NIM_KEY_WORD(R, SzLv), NIM_KEY_INT(R, ID), NIM_KEY_BOOLSTATE(R, markiert)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

// The day count of the i-th cash discount.
constexpr size_t TypeOfDaysAt(size_t i) {
    // Counts from the start of the record, as offsetof does. With 17 bytes per discount and the
    // day type 12 bytes into it, the third one lies 2 * 17 + 12 = 46 bytes behind the start of
    // CashDiscount.
    return offsetof(R, CashDiscount) + i * sizeof(TCashDiscount) + offsetof(TCashDiscount, CashDiscDays) +
           offsetof(TCashDiscDays, TypeOfDays);
}
constexpr uint8_t kCalendarDays = 3;      // cddtCalendarDays
// Status is kept as bits, so the state's ordinal is turned into a mask before it is stored.
constexpr uint8_t kStatusBlanko = 1u << bidsBlanko;
// One below NoWord, and not interchangeable with it: a new value of index '3' starts with NoWord
// itself.
constexpr uint16_t kSzLvUnset = NoWord - 1;

// Every amount starts with currency -1 and takes the folder's on save (the layout knows them).
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IDLv, NoId),
    NIM_DEFAULT(R, SzLv, kSzLvUnset),
    NIM_DEFAULT(R, IdAdresse, NoId),
    NIM_DEFAULT(R, IdWaehrung, -1),
    NIM_DEFAULT(R, USt, -1.0),
    NIM_DEFAULT(R, Waehrungsfaktor, 1.0),
    NIM_DEFAULT(R, Status, kStatusBlanko),
    DefaultAt(TypeOfDaysAt(0), 1, kCalendarDays),
    DefaultAt(TypeOfDaysAt(1), 1, kCalendarDays),
    DefaultAt(TypeOfDaysAt(2), 1, kCalendarDays),
};
// Covers the bidder's own currency field, which starts at -1 like the currencies inside the
// amounts.
constexpr TSaveRule kSaveRules[] = {NIM_SAVE_CURRENCY_ID(R, IdWaehrung)};

// The two references point into different databases: the bill lies in the LV database like this
// table, the address in the office database.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IDLv, "IDLv", NoId, dfLV, "TTbLV"),
    NIM_CHECK_FOREIGN(R, IdAdresse, "IdAdresse", NoId, dfYOffice, "TTbYAdrBez"),
};

// ---- Conversion of records stored before 805 (5-byte core header: offsets 43 below the record's) ----

// The date of the currency rate is today.
void RateDateToday(TConvertContext& c) {
    // The conversion works on raw bytes at unaligned places, so values are copied in with memcpy.
    // The date sits at 271 in the record and therefore at 228 here.
    const int32_t today = TodayToInt();
    std::memcpy(c.New.data() + CoreHeaderOffset(offsetof(R, Waehrungskursdatum)), &today, sizeof today);
}
// The first cash discount takes its percentage from the Single at 203.
void FirstDiscountPercentage(TConvertContext& c) {
    float percentage = 0;
    // The Single occupies bytes 203 to 206, hence the minimum of 207; a shorter old row gets 0
    // percent.
    if (c.Old.size() >= 207) std::memcpy(&percentage, c.Old.data() + 203, sizeof percentage);
    // The new field is a Double, so the value is widened before its bytes are copied; copying the
    // four bytes of the Single would give a different number.
    const double widened = percentage;
    std::memcpy(c.New.data() + CoreHeaderOffset(offsetof(R, CashDiscount)), &widened, sizeof widened);
}

// The factor fills bytes 220 to 227 and the date 228 to 231, which makes up the 232 bytes this
// step declares.
constexpr TConvertAction kTo740[] = {ConvertSet(TConvertOp::SetDouble, CoreHeaderOffset(offsetof(R, Waehrungsfaktor)), 1),
                                     ConvertCode(RateDateToday)};
// Bytes 232 to 235, the four this step adds to the 232 before it.
constexpr TConvertAction kTo767[] = {ConvertZero(CoreHeaderOffset(offsetof(R, LohngleitFaktor)), 4)};
// Byte 241 is the last one of the 242 this step declares.
constexpr TConvertAction kTo800[] = {ConvertSet(TConvertOp::SetByte, 241, kStatusBlanko)};
// Three cash discounts from 237, the days of every one counted in calendar days; the first takes
// the percentage and the days (a SmallInt at 207) the record kept before.
constexpr TConvertAction kTo803[] = {
    ConvertZero(237, 56),
    ConvertCode(FirstDiscountPercentage),
    {TConvertOp::WidenSmallInt, 207, CoreHeaderOffset(TypeOfDaysAt(0)) + 1},
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(TypeOfDaysAt(0)), kCalendarDays),
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(TypeOfDaysAt(1)), kCalendarDays),
    ConvertSet(TConvertOp::SetByte, CoreHeaderOffset(TypeOfDaysAt(2)), kCalendarDays),
};
// Bytes 288 to 292 were already cleared for rows that came through the 803 step; a row stored at
// 803 enters here and needs it.
constexpr TConvertAction kTo805[] = {ConvertZero(CoreHeaderOffset(offsetof(R, Weighting)), 5)};
// Version limit, then the row length after the step. The limits must ascend, because later steps
// write into room that earlier ones made: a row of version 750 skips the first step, grows to 236,
// 242 and 293 bytes and then has its weighting cleared.
constexpr TConvertStep kConversions[] = {
    {740, TConvertWhen::Below, 232, TConvertBase::Keep, kTo740},
    {767, TConvertWhen::Below, 236, TConvertBase::Keep, kTo767},
    {800, TConvertWhen::Below, 242, TConvertBase::Keep, kTo800},
    {803, TConvertWhen::Below, 293, TConvertBase::Keep, kTo803},
    {805, TConvertWhen::Below, 293, TConvertBase::Keep, kTo805},
};
// The steps mix literal offsets with offsets taken from today's record. Moving a field would
// silently shift the derived ones away from the stored layout, so the build stops instead.
static_assert(CoreHeaderOffset(offsetof(R, Waehrungsfaktor)) == 220 && CoreHeaderOffset(offsetof(R, Waehrungskursdatum)) == 228 &&
              CoreHeaderOffset(offsetof(R, LohngleitFaktor)) == 232 && CoreHeaderOffset(offsetof(R, CashDiscount)) == 237 &&
              CoreHeaderOffset(TypeOfDaysAt(2)) == 283 && CoreHeaderOffset(offsetof(R, Weighting)) == 288);

// Dependants by the row's id: offers, address references (kind 'B', the project's identifier),
// supplementary-text headers of the short and the long text.
constexpr uint8_t kIdentifierKeyWidth = 20;
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
// The project identifier is part of the key because a bidder's ID alone does not tell projects
// apart.
constexpr TKeyPart kAddressRefs[] = {KeyConst('B'), KeyProjectText(ProjectIdentifier, kIdentifierKeyWidth), NIM_KEY_INT(R, ID)};
// Short and long texts share one header table and index and differ only in the leading letter, so
// the cascade needs a step for each.
constexpr TKeyPart kShortTextHeaders[] = {KeyConst('K'), NIM_KEY_INT(R, ID)};
constexpr TKeyPart kLongTextHeaders[] = {KeyConst('L'), NIM_KEY_INT(R, ID)};
// Each step names a delete routine, the index it uses and the key built from the bidder being
// deleted. A new dependant table needs its own step here, otherwise its rows stay behind.
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteAngebotRecs, '2', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteYAdrBezRecs, '1', kAddressRefs, kProjectFolder},
    {TDeleteRoutineId::DeleteTextErgHeaderRecs, '3', kShortTextHeaders, kProjectFolder},
    {TDeleteRoutineId::DeleteTextErgHeaderRecs, '3', kLongTextHeaders, kProjectFolder},
};

// The value of index '3'.
class TTbBieter_Index_3 final : public TSpecIndexOf<TTbBieter_Index_3, ITbBieter_Index_3> {
public:
    using TSpecIndexOf::TSpecIndexOf;
    int32_t GetIDLv() override { return Rec<R>().IDLv; }
    void SetIDLv(int32_t value) override { Rec<R>().IDLv = value; }
    uint16_t GetSzLv() override { return Rec<R>().SzLv; }
    void SetSzLv(uint16_t value) override { Rec<R>().SzLv = value; }
    int32_t GetID() override { return Rec<R>().ID; }
    void SetID(int32_t value) override { Rec<R>().ID = value; }
    // The record stores the mark as a byte, callers see three states; both accessors must use the
    // matching pair of conversions, or the key would not find the row.
    TBooleanState Getmarkiert() override { return ByteToBooleanState(Rec<R>().markiert.Value); }
    void Setmarkiert(TBooleanState value) override { Rec<R>().markiert.Value = BooleanStateToByte(value); }
};
}  // namespace

const TTableSpec& TTbBieter::Spec() {
    // Built once on the first call and shared afterwards, so the reference stays valid. DbRecLen
    // is the length the database file is made with and is independent of RecordSize, the size of
    // the record itself.
    static const TTableSpec spec{.ClassName = "TTbBieter",
                                 .DbKind = dfLV,
                                 .TableLetter = 'G',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSaveRules,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBieterRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .EmptyKeyAnswer = true,
                                 .NotUsedInit = TNotUsedInit::InitThenValidateWhenOpen};
    return spec;
}

std::shared_ptr<ITbBieter_Index_3> TTbBieter::Create_Index_3() { return MakeIndexValue<TTbBieter_Index_3>(Spec(), '3'); }

void TTbBieter::InitRecord(void* record) {
    // The base sets the constant defaults first; the date changes daily and so cannot stand among
    // them.
    TSpecTable::InitRecord(record);
    static_cast<R*>(record)->Waehrungskursdatum = TodayToInt();
}

bool TTbBieter::ValidateRecordBeforeUpdate(void* record) {
    auto& r = *static_cast<R*>(record);
    // Exact comparison works because -1.0 has an exact Single value and is the very default a new
    // record gets.
    if (r.USt == -1.0f) {
        // The cast gives null when no subject is set or it is not a bill; the rate then stays at
        // -1.0 and the save goes on.
        const auto lv = std::dynamic_pointer_cast<INimLvRecord>(gLvTransferSubject);
        if (lv && lv->GetId() != NoId) r.USt = static_cast<float>(lv->GetUst());
    }
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool TTbBieter::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    // The base runs the steps up to 805; the step to 810 follows by hand because its texts vary in
    // length.
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    if (version >= 810) return true;
    newRecord.SetVersion(810);
    newRecord.SetRecLen(sizeof(R));
    // The two number texts the record kept in its reserve (at 106 and 115) become the award
    // numbers; a length byte is believed only as far as the old record reaches.
    const uint8_t* old = oldRecord.GetHeader();
    // A negative length would become a huge unsigned number, so it is raised to 0 first.
    const size_t oldLength = static_cast<size_t>(std::max(0, oldRecord.GetRecLen()));
    auto text = [&](size_t at) {
        // Must come before the length byte is read; it also keeps the subtraction below from
        // wrapping round.
        if (at >= oldLength) return std::string();
        // The smallest of the stored length, the field's 60 characters and the bytes left. With an
        // old length of 120, a text at 115 that claims 7 characters yields 120 - 115 - 1 = 4.
        const size_t n = std::min<size_t>({old[at], 60, oldLength - at - 1});
        return std::string(reinterpret_cast<const char*>(old + at + 1), n);
    };
    const std::string dvNr = text(offsetof(R, Reserved)), vergNr = text(offsetof(R, Reserved) + 9);
    auto& r = *reinterpret_cast<R*>(newRecord.GetHeader());
    // The whole field is replaced before the text goes in, so that the bytes behind a shorter text
    // do not depend on what the conversion left there.
    r.DvNr = TShortString<60>{};
    r.DvNr = dvNr;
    r.VergNr = TShortString<60>{};
    r.VergNr = vergNr;
    // Clears the former home of the two texts, which were copied into strings above.
    r.Reserved = {};
    return true;
}

void TTbBieter::Dump(TStrings& list, char separator) {
    list.clear();
    list.push_back(R::FieldNames(separator));
    R r;
    InitRec(&r);
    // Every row is read into the same record, so its line is made before the next one is fetched.
    TTableWalk rows(*this, &r, '1', '2', std::string());
    while (rows.Next()) list.push_back(r.ToString(separator));
    // The loop ends alike after the last row and after an error; only this question tells them
    // apart.
    if (rows.Failed()) list.push_back(WalkFailureText(Spec().ClassName, rows.Status()));
}

bool DeleteBieterRecs(char index, const std::string& key) {
    // The same routine id lets another table's cascade name this function as one of its steps, as
    // kCascade does with the routines of the bidder's dependants.
    return RunDeleteRecs<TTbBieter>(TDeleteRoutineId::DeleteBieterRecs, {}, index, key);
}
