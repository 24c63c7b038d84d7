/*
 * Defines the access right table, which lives in two databases with different record lengths, and
 * brings its older rows to the current form. Spec() describes the table for both; Create picks the
 * length that suits the database given. InitRecord and ConvertRecord both store passwords through
 * TTbMitarbeiter's encoding, which needs the cipher's key. The two delete functions run the same
 * routine, one for each database.
 */
#include "tables/general/tb_ZugriffsRecht.h"

#include "dbaccess/NimDBType.h"
#include "foundation/AesEnvelope.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Mitarbeiter.h"
#include "tables/general/tb_YProjekt.h"

#include <cstring>

namespace {
using R = t_ZugriffsRecht;

constexpr int kLvDbRecLen = 1916;  // the LV database's record length

// The object comes before the user, so the first 12 characters of the key select the rights of all
// users on one object.
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_INT(R, IdUser)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdUser, NoId), NIM_DEFAULT(R, Recht, ' '),
                                       NIM_DEFAULT(R, IdBezug, NoId), NIM_DEFAULT(R, KzBezug, ' ')};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdUser),
    NIM_CHECK_FOREIGN(R, IdUser, "IdUser", NoId, dfContro, "TTbMitarbeiter"),
    NIM_CHECK_DOMAIN(R, Recht, "Recht", ' ', "S=Schreiben, L=Lesen"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", ' ', "P=Projekt, L=LV, M=Menubefehl"),
};

// Rows below 778 (as stored, 5-byte core header) keep their first 79 bytes; in the LV database a
// project right ('P' at 78) gets 0x7FFFFFFE at 74.
constexpr size_t kOldKind = 78, kOldId = 74;
constexpr int32_t kOldProjectRightId = 0x7FFFFFFE;
// Does nothing without a database or in the project list database, where IdBezug of a project
// right has to go on naming the project. The size test keeps the read of byte 78 inside the row.
void ProjectRightsOfTheLvDatabase(TConvertContext& c) {
    IStdDB* db = c.Table.Db();
    if (!db || db->GetDbTyp() != CoNimDBType::Create(dfLV)->GetKey()) return;
    if (c.New.size() > kOldKind && c.New[kOldKind] == 'P') std::memcpy(c.New.data() + kOldId, &kOldProjectRightId, 4);
}
// The copy has to run first: the new row starts fresh, and the code after it reads the kind from
// the copied bytes.
constexpr TConvertAction kTo778[] = {ConvertCopy(0, 0, 79), ConvertCode(ProjectRightsOfTheLvDatabase)};
constexpr TConvertStep kConversions[] = {
    {778, TConvertWhen::BelowAndBelowDbVersion, 79, TConvertBase::Fresh, kTo778},
};
}  // namespace

// DbRecLen holds the LV database's length only; a table on the project list database has to come
// from Create to get its own.
const TTableSpec& TTbZugriffsRecht::Spec() {
    static const TTableSpec spec{.ClassName = "TTbZugriffsRecht",
                                 .DbKind = dfLV,
                                 .TableLetter = kTableLetterZugriffsRecht,
                                 .DbRecLen = kLvDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimZugriffsRechtRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1",
                                 .AlsoIn = dfYProjekt};
    return spec;
}

// A null database gets the LV length. The table is made with a bare new, so the caller owns it.
TTbZugriffsRecht* TTbZugriffsRecht::Create(const std::shared_ptr<IStdDB>& db) {
    const bool projectList = db && db->GetDbTyp() == CoNimDBType::Create(dfYProjekt)->GetKey();
    return new TTbZugriffsRecht(db, kTableLetterZugriffsRecht, projectList ? kYProjektDbRecLen : kLvDbRecLen,
                                sizeof(R));
}

void TTbZugriffsRecht::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    try {
        // The defaults are in place before the encoding is tried, so a failure costs only the
        // password field.
        const TStoredPassword empty = TTbMitarbeiter::EncodePassword({});
        std::memcpy(static_cast<uint8_t*>(record) + offsetof(R, Password), empty.data(), empty.size());
    } catch (const EAesError&) {
        // Without the cipher's key the new record keeps zero bytes, an empty password as well.
    }
}

// Rows from 808 on are finished after the base conversion. Below that, the former password still
// lies in the bytes now called NotUsed; it is decoded, encoded anew and moved to Password.
bool TTbZugriffsRecht::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    if (version >= 808) return true;
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    TDeprecatedNimPassword old;
    std::memcpy(old.data(), &r->NotUsed, old.size());
    // Without the cipher's key this raises, naming the setting (see TTbMitarbeiter::ConvertRecord).
    std::string clear = TTbMitarbeiter::DecodeDeprecatedPassword(old);
    // Both password calls come before the row gets its new version, so one that raises never
    // leaves a row marked 808 with its password unconverted.
    const TStoredPassword stored = TTbMitarbeiter::EncodePassword(clear);
    std::fill(clear.begin(), clear.end(), '\0');
    newRecord.SetRecLen(sizeof(R));
    newRecord.SetVersion(808);
    std::memcpy(&r->Password, stored.data(), stored.size());
    // Clears the former password, which would otherwise stay in the row beside the new one.
    std::memset(&r->NotUsed, 0, sizeof r->NotUsed);
    return true;
}

bool DeleteZugriffsRechtRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbZugriffsRecht>(TDeleteRoutineId::DeleteZugriffsRechtRecs, {}, index, key);
}

// Names its database explicitly, because the table's Spec() gives the LV database as its home.
bool DeleteProjektZugriffsRechtRecs(char index, const std::string& key) {
    return RunDeleteRecsOn<TTbZugriffsRecht>(gDbYProjekt, TDeleteRoutineId::DeleteProjektZugriffsRechtRecs, {}, index,
                                              key);
}
