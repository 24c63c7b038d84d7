/*
 * Describes the measurement header table and upgrades its old rows in two stages. The conversion
 * tables handle the layouts with the short core header, up to 768; ConvertRecord then lets the
 * framework do its part and raises the header version to 809, 811 and 812 on the current layout.
 * Deleting a header goes through the cascade to its measurement rows, whereas
 * UnlinkAufmassHeaderRecs leaves the headers in place and clears their invoice reference.
 */
#include "tables/general/tb_AufmassHeader.h"

#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/UnlinkWalk.h"

#include <cstring>

namespace {
using R = t_AufmassHeader_3300;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdLv), NIM_KEY_SMALLINT(R, SzLv)};
constexpr TKeyPart kKey3[] = {NIM_KEY_INT(R, IdRechnung)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

// Amount patterns the reading programs expect: the forecast starts as negative zero, the current
// amount of a converted header as 2^63.
constexpr int64_t kNegativeZero = INT64_MIN;
// This is the bit pattern of a double, not a count: the exponent bits 0x43E are 1086, less the
// bias of 1023 gives 63, and the fraction is zero.
constexpr int64_t kConvertedCurrentAmount = 0x43E0000000000000;

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, IdLv, NoId),
    NIM_DEFAULT(R, IdRechnung, NoId),
    DefaultAt(offsetof(R, aktiv), 1, 1),
    DefaultAt(offsetof(R, PrognoseGesamt), sizeof(double), kNegativeZero),
};
// The forecast keeps currency -1 on save.
constexpr uint16_t kKeptAmounts[] = {offsetof(R, PrognoseGesamt)};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_FOREIGN(R, IdLv, "IdLv", NoId, dfLV, "TTbLV"),
    NIM_CHECK_FOREIGN(R, IdRechnung, "IdRechnung", NoId, dfLvEx, "TTbRechnung"),
};

// Rows stored before 807 (5-byte core header: every field 43 bytes earlier). At 766 the
// measurement number grew from 3 to 8 characters, moving the total behind it.
constexpr uint16_t kOldNr = CoreHeaderOffset(offsetof(R, AufmassNr));
constexpr uint16_t kOldTotal = CoreHeaderOffset(offsetof(R, AufmassGesamt));
constexpr uint16_t kOldAktiv = CoreHeaderOffset(offsetof(R, aktiv));
static_assert(kOldNr == 176 && kOldTotal == 185 && kOldAktiv == 195);
// The 3-character number took 4 bytes (176 to 179) with the total at 180; with 8 characters it
// takes 9 (176 to 184), so the 10 bytes of the total move to 185. That makes 195 bytes, and the
// next step adds `aktiv` as byte 195.
constexpr TConvertAction kTo766[] = {ConvertCopy(0, 0, kOldNr), ConvertText(kOldNr, kOldNr, 8, 3),
                                     ConvertCopy(180, kOldTotal, 10)};
constexpr TConvertAction kTo768[] = {ConvertSet(TConvertOp::SetByte, kOldAktiv, 1)};
constexpr TConvertStep kConversions[] = {
    {766, TConvertWhen::Below, 195, TConvertBase::Fresh, kTo766},
    {768, TConvertWhen::Below, 196, TConvertBase::Keep, kTo768},
};

constexpr TKeyPart kById[] = {NIM_KEY_INT(R, ID)};
constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::TTbAufmass_DeleteRecs, '6', kById, kProjectFolder}};

// The dump: the caption line, then one line per header in the order of index '1'.
const TRecordTexts kDumpTexts{&R::FieldNames, [](const void* record, char separator) {
                                   return static_cast<const R*>(record)->AsString(separator);
                               }};

void SetAmount(t_WaeBetrag& amount, int64_t bits) {
    double value;
    // Copies the bits unchanged; a numeric conversion would turn the pattern of negative zero into
    // -2^63.
    std::memcpy(&value, &bits, sizeof value);
    amount = t_WaeBetrag{value, -1};
}
}  // namespace

const TTableSpec& TTbAufmassHeader::Spec() {
    static const TTableSpec spec{.ClassName = "TTbAufmassHeader",
                                 .DbKind = dfLvEx,
                                 .TableLetter = 'D',
                                 .DbRecLen = kLvExDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .AmountsKeptOnSave = kKeptAmounts,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimAufmassHeaderRecord,
                                 .Conversions = kConversions,
                                 .CurrencyPass = true,
                                 .Cascade = kCascade,
                                 .DumpTexts = &kDumpTexts};
    return spec;
}

void TTbAufmassHeader::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    // Set after the inherited call, which fills in the defaults.
    static_cast<R*>(record)->Datum = TodayToInt();
}

bool TTbAufmassHeader::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    if (!r) return false;
    constexpr int kShortLength = offsetof(R, AufmassAktuell) + 1;  // 256: up to the byte behind the REB address
    // `version` stays the one passed in, so a row falls through every later block: 808 runs all
    // three, 810 the last two and keeps its forecast, 811 just the last and keeps its sheet fields
    // too. Each block stamps its own version and length.
    if (version < 809) {
        newRecord.SetVersion(809);
        newRecord.SetRecLen(kShortLength);
        r->BlattNrStart = 0;
        SetAmount(r->PrognoseGesamt, kNegativeZero);
    }
    if (version < 811) {
        newRecord.SetVersion(811);
        newRecord.SetRecLen(kShortLength);
        r->BlattNrStart = 0;
        r->CurRebAddress = TRebAdresse::Make(0, 0);
        // The length of 256 takes in the first byte of AufmassAktuell, so that byte must hold a
        // defined value until the next block writes the whole amount.
        reinterpret_cast<uint8_t*>(r)[offsetof(R, AufmassAktuell)] = 0;
    }
    if (version < 812) {
        newRecord.SetVersion(812);
        newRecord.SetRecLen(sizeof(R));
        SetAmount(r->AufmassAktuell, kConvertedCurrentAmount);
        std::memset(&r->Reserve, 0, sizeof r->Reserve);
    }
    return true;
}

std::string TTbAufmassHeader::CurrentRecordToString() {
    std::string text = ClassName() + "\t";
    // A buffer shorter than the full record would be read past its end, so the text then stays at
    // the class name and the tab.
    if (GetDbRecord() && CurrentBufferSize() >= sizeof(R)) text += static_cast<const R*>(GetDbRecord())->ToString();
    return text;
}

bool DeleteAufmassHeaderRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbAufmassHeader>(TDeleteRoutineId::DeleteAufmassHeaderRecs, {}, index, key,
                                           DeleteWithDocuments('R', 'c', 'd'));
}

bool UnlinkAufmassHeaderRecs(const std::string& key) {
    // A wildcard could detach the headers of other invoices. It is reported and nothing is
    // changed, yet the answer is True, as it is when no billing database is open.
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({"UnlinkAufmassHeaderRecs", '3', key, kDeleteRefusedKey});
        return true;
    }
    if (!gDbLvEx) return true;
    TStdTBPtr table(TTbAufmassHeader::Create(gDbLvEx));
    // IdRechnung is both the field cleared and the whole key of index '3', so a detached header no
    // longer falls under `key`.
    return UnlinkRows(*table, '3', key, offsetof(R, IdRechnung), "UnlinkAufmassHeaderRecs");
}
