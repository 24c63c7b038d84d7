/*
 * Defines the project summary table for the generic table code and gives its amounts a currency on
 * save. Spec() carries the key, defaults and checks, and leaves amounts at defaults only, because
 * ValidateRecordBeforeUpdate passes the summary's currency on to them before the base class does
 * its own validation.
 */
#include "tables/general/tb_YProjektSummary.h"

#include "tables/HostChoices.h"
#include "tables/DeleteRunner.h"
#include "tables/TableRegistry.h"

#include <cstring>

namespace {
using R = t_YProjektSummary;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdPrj)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// A currency of -1 stands for none chosen, and the save tests for exactly this value.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, IdPrj, NoId),
    NIM_DEFAULT(R, IdWaehrung, -1),
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdPrj),
    NIM_CHECK_FOREIGN(R, IdPrj, "IdPrj", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdPrj, "IdPrj", NoId),
};
}  // namespace

const TTableSpec& TTbYProjektSummary::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYProjektSummary",
                                 .DbKind = dfYProjekt,
                                 .TableLetter = 'D',
                                 .DbRecLen = 1028,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Amounts = TAmounts::DefaultsOnly,  // the summary's own currency fills them
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYProjektSummaryRecord,
                                 .CallerChosenKeys = "1"};
    return spec;
}

// Amounts that already name a currency keep it. With a summary currency of 3, amounts in -1, 5 and
// -1 are saved as 3, 5 and 3; with a summary currency of -1 they stay untouched.
bool TTbYProjektSummary::ValidateRecordBeforeUpdate(void* record) {
    auto* bytes = static_cast<uint8_t*>(record);
    int16_t currency = 0;
    // Copied bytewise, as the record arrives as plain memory with no promise of alignment.
    std::memcpy(&currency, bytes + offsetof(R, IdWaehrung), sizeof currency);
    if (currency != -1) {
        for (size_t i = 0; i < 12; ++i) {
            uint8_t* id = bytes + offsetof(R, Summen) + i * sizeof(t_WaeBetrag) + offsetof(t_WaeBetrag, IdWaehrung);
            int16_t own = 0;
            std::memcpy(&own, id, sizeof own);
            if (own == -1) std::memcpy(id, &currency, sizeof currency);
        }
    }
    // The base comes last, so it sees the amounts with their currencies filled in.
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool DeleteYProjektSummaryRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbYProjektSummary>(TDeleteRoutineId::DeleteYProjektSummaryRecs, {}, index, key);
}

