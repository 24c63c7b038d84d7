#include "tables/general/tb_YAdrBez.h"

#include "dbaccess/TableWalk.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/YTables.h"
#include "foundation/KeyTexts.h"
#include "foundation/TextHelpers.h"
#include "platform/exception.h"
#include "platform/text_case.h"
#include "tables/CopyWrites.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/YOfficeCopy.h"
#include "tables/general/tb_YGeschaeftsstelle.h"
#include "tables/general/tb_YPerson.h"
#include "tables/general/tb_YProjekt.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {
using R = t_YAdrBez;

constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, Bezug_Kz),  NIM_KEY_STR_TRIM(R, Bezug_PrjNr, 20), NIM_KEY_INT(R, Bezug_ID),
                              NIM_KEY_CHAR(R, BezugTyp), NIM_KEY_INT(R, Adr_ID),                 NIM_KEY_CHAR(R, Adr_Kz)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Adr_ID), NIM_KEY_CHAR(R, Adr_Kz)};
constexpr TKeyPart kKey3[] = {NIM_KEY_STR_TRIM(R, Bezug_PrjNr, 20), NIM_KEY_CHAR(R, Bezug_Kz), NIM_KEY_INT(R, Bezug_ID),
                              NIM_KEY_INT(R, Adr_ID), NIM_KEY_CHAR(R, Adr_Kz)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Adr_ID, NoId),          NIM_DEFAULT(R, Adr_Kz, 'G'),        NIM_DEFAULT(R, Bezug_ID, NoId),
    NIM_DEFAULT(R, Bezug_Kz, KeyFiller),   NIM_DEFAULT(R, BezugTyp, KeyFiller),
};

// What Bezug_ID points to per kind, and the roles an address may have in it.
struct TReferenceKind {
    char Kind;
    TNimDBFileTyp Db;
    const char* Target;
    const char* Roles;
};
constexpr TReferenceKind kKinds[] = {
    {'L', dfLV, "TTbLV", "I=Interessent,B=Bieter,A=Auftraggeber, V=Auftragnehmer, F=ext.Planer,E=Vergabepruefstelle,T=Baustelle"},
    {'P', dfYProjekt, "TTbYProjekt", "P=P"},
    {'H', dfLV, "TTbLV", "H=Auftraggeber am Projekt"},
    {'B', dfLV, "TTbBieter", "B=B"},
    {'A', dfLvEx, "TTbVertrag", "A=Auftraggeber am Vertrag"},
    {'D', dfLV, "TTbDokument", "D=D"},
    {'K', dfKat, "TTbKatDokument", "K=K"},
    {'V', dfLvEx, "TTbVertrag", "V=Vertrag-Auftragnehmer"},
    {'M', dfKR, "TTbMatR", "M=M"},
    {'G', dfKR, "TTbPg", "G=G"},
    {'R', dfYProjekt, "TTbYProjekt", "R=R"},
    {'S', dfYProjekt, "TTbYProjekt", "S=S"},
    {'T', dfYProjekt, "TTbYProjekt", "T=T"},
    {'O', dfYProjekt, "TTbYProjekt", "O=O"},
};
constexpr TOwnerKind kOwners[] = {
    {"LH", dfLV, "TTbLV"},           {"PRSTO", dfYProjekt, "TTbYProjekt"}, {"B", dfLV, "TTbBieter"},
    {"AV", dfLvEx, "TTbVertrag"},    {"D", dfLV, "TTbDokument"},           {"K", dfKat, "TTbKatDokument"},
    {"M", dfKR, "TTbMatR"},          {"G", dfKR, "TTbPg"},
};

constexpr const char* kBezugKzDomain =
    "L=LV,P=Projektabsender,H=Auftraggeber am Projekt,B=Bieter,A=Auftraggeber in Vertrag,D=Dokument,K=Katdokument,"
    "V=Vertrag-Auftragnehmer,M=Material,G=Materialgruppen,R=Projektadressen,S=Systemabsender,T=Baustelle,"
    "O=Projektleiter";

// BezugTyp against the roles of the reference's kind (none: an empty domain).
void CheckRole(IDataCheck& check, uint8_t* record, int, const TCheckStep& step) {
    const char kind = static_cast<char>(record[step.KindOffset]);
    const char* roles = "";
    for (const TReferenceKind& k : kKinds)
        if (k.Kind == kind) roles = k.Roles;
    record[step.Offset] =
        static_cast<uint8_t>(check.CheckDomain(step.Name, static_cast<char>(record[step.Offset]), KeyFiller, roles, ""));
}

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Adr_ID),
    NIM_CHECK_MESSAGE(R, Bezug_Kz, "Bezug_Kz='", "'"),
    NIM_CHECK_DOMAIN(R, Adr_Kz, "Adr_Kz", 'G', "G=Gesch\xE4" "ftsstelle,P=Person"),
    NIM_CHECK_DOMAIN(R, Bezug_Kz, "Bezug_Kz", KeyFiller, kBezugKzDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, Bezug_Kz, "Bezug_Kz", KeyFiller),
    NIM_CHECK_OWNER(R, Bezug_ID, "Bezug_ID", Bezug_Kz, kOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, Bezug_ID, "Bezug_ID", NoId),
    NIM_CHECK_CODE(R, BezugTyp, "BezugTyp", {}, Bezug_Kz, CheckRole),
};

constexpr TDumpField kDump[] = {
    NIM_DUMP(R, Adr_ID, Id11),      NIM_DUMP(R, Adr_Kz, Char),   NIM_DUMP(R, Bezug_ID, Id11), NIM_DUMP(R, Bezug_Kz, Char),
    NIM_DUMP(R, Bezug_PrjNr, Str), NIM_DUMP(R, BezugTyp, Char), NIM_DUMP(R, Adr_GUID, Guid),
};

// The stored older forms carry the 5-byte core header: the current fields stand 43 bytes earlier.
constexpr uint16_t kOld = sizeof(TDbRecordHeader) - sizeof(TDbCoreHeader);
constexpr uint16_t kOldBezugKz = offsetof(R, Bezug_Kz) - kOld;        // 14
constexpr uint16_t kOldBezugPrjNr = offsetof(R, Bezug_PrjNr) - kOld;  // 15
constexpr uint16_t kOldAdrGuid = offsetof(R, Adr_GUID) - kOld;        // 37

// Before 757 a reference held the project's id at 17 (its one-character fields as string[1]); the
// 40-byte form holds the project's number there.
constexpr int kLength757 = 40;
constexpr uint16_t kOldProjectId = 17;
constexpr uint16_t kProjectNumber757 = 17;
constexpr size_t kProjectNumberLength = 20;

void ProjectNumberOfId(TConvertContext& context) {
    int32_t id = NoId;
    if (context.Old.size() >= kOldProjectId + sizeof id) std::memcpy(&id, context.Old.data() + kOldProjectId, sizeof id);
    std::string number;
    if (id != NoId && gDbYProjekt) {
        TStdTBPtr projects(TTbYProjekt::Create(gDbYProjekt));
        t_YProjekt project{};
        projects->InitRec(&project);
        const TReadAnswer read = ReadByKey(*projects, &project, '1', IntToKey(11, id));
        // A project that could not be read may well have a number: the reference is not converted
        // (rather than left out as one without project), and the conversion says why.
        if (read == TReadAnswer::Failed)
            throw Exception(WalkFailureText("the project " + std::to_string(id) + " of the reference",
                                            projects->GetLastError()));
        if (read == TReadAnswer::Found && project.Id == id)
            number = std::string(project.PjNr.View().substr(0, kProjectNumberLength));
    }
    context.New[kProjectNumber757] = static_cast<uint8_t>(number.size());
    std::memcpy(context.New.data() + kProjectNumber757 + 1, number.data(), number.size());
}
constexpr TConvertAction kTo757[] = {ConvertCopy(0, 0, 17), ConvertCode(ProjectNumberOfId), ConvertCopy(21, 38, 2)};
constexpr TConvertAction kTo806[] = {ConvertZero(kOldAdrGuid, sizeof(TGUID))};
constexpr TConvertStep kConversions[] = {
    {757, TConvertWhen::BelowAndBelowDbVersion, kLength757, TConvertBase::Fresh, kTo757, true, kLength757},
    {806, TConvertWhen::BelowAndBelowDbVersion, kOldAdrGuid + 16, TConvertBase::Keep, kTo806},
};
}  // namespace

const TTableSpec& TTbYAdrBez::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYAdrBez",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'D',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYAdrBezRecord,
                                 .Conversions = kConversions,
                                 .Dump = kDump,
                                 .CallerChosenKeys = "123"};
    return spec;
}

bool TTbYAdrBez::Convert(int version) {
    if (version == kCurrencyPassVersion) return true;
    if (!TSpecTable::Convert(version)) return false;
    // A reference without kind or project number belongs to nothing: it is left out. The fields
    // are read where the stored form holds them; a stored length is followed only within the record.
    const auto* r = static_cast<const uint8_t*>(GetDbRecord());
    int32_t length = 0;
    std::memcpy(&length, r, sizeof length);
    length = std::clamp<int32_t>(length, 0, static_cast<int32_t>(CurrentBufferSize()));
    if (length <= kOldBezugPrjNr || r[kOldBezugKz] == 0) return false;
    const size_t held = static_cast<size_t>(length - kOldBezugPrjNr - 1);
    const size_t n = std::min(static_cast<size_t>(r[kOldBezugPrjNr]), held);
    return !Trim(std::string_view(reinterpret_cast<const char*>(r + kOldBezugPrjNr + 1), n)).empty();
}

bool DeleteYAdrBezRecs(char index, const std::string& key) {
    if (index != '1' && index != '2') {
        ReportDeleteFinding({std::string(DeleteRoutineName(TDeleteRoutineId::DeleteYAdrBezRecs)), index, key,
                             kDeleteIndexNotServed});
        return true;
    }
    return RunDeleteRecs<TTbYAdrBez>(TDeleteRoutineId::DeleteYAdrBezRecs, {}, index, key);
}

namespace {
bool OfProject(const t_YAdrBez& r, std::string_view number) { return SameTextAnsi(Trim(r.Bezug_PrjNr.View()), number); }

// The index-'1' keys of the references of `table` under `filter` that belong to project `number`,
// added to `keys`; 0, or the status of a read of the references that failed.
int CollectProjectKeys(TStdTB& table, const std::string& filter, std::string_view number, std::vector<std::string>& keys) {
    t_YAdrBez r;
    table.InitRec(&r);
    TTableWalk rows(table, &r, '1', '1', filter);
    while (rows.Next())
        if (OfProject(r, number)) keys.push_back(rows.Key());
    return rows.Status();
}

// The GUID of row `id` of the address table T (persons or branch offices), telling a row that is not
// there (None) from one that could not be read (Failed, `failed` its status).
template <class T, class Row>
TReadAnswer GuidOfRow(int32_t id, TGUID& guid, int& failed) {
    TStdTBPtr table(T::Create(gDbYOffice));
    Row row;
    table->InitRec(&row);
    const TReadAnswer read = ReadByKey(*table, &row, '1', IntToKey(11, id));
    if (read == TReadAnswer::Failed) failed = table->GetLastError();
    if (read != TReadAnswer::Found) return read;
    if (row.ID != id) return TReadAnswer::None;
    guid = row.GUID.Get();
    return TReadAnswer::Found;
}

// GetAdrGuid, telling an address that is not there from one that could not be read.
TReadAnswer AdrGuidOf(int32_t id, char marker, TGUID& guid, int& failed) {
    if (id == NoId || !gDbYOffice || (marker != 'P' && marker != 'G')) return TReadAnswer::None;
    return marker == 'P' ? GuidOfRow<TTbYPerson, t_YPerson>(id, guid, failed)
                         : GuidOfRow<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(id, guid, failed);
}

// The kinds of master references a project's deletion removes; building sites ('T') and project
// managers ('O') stay.
constexpr std::string_view kKindsOfAProject = "LPHBADKVMGRS";
constexpr const char* kTransfer = "TransferStammAdrRecsToProject";
}  // namespace

bool TTbYAdrBez::GetAdrGuid(int32_t id, char marker, TGUID& guid) {
    int failed = 0;
    return AdrGuidOf(id, marker, guid, failed) == TReadAnswer::Found;
}

bool TTbYAdrBez::DeleteProjectStammAdrRecs(const std::string& projectNumber) {
    const std::string number = Trim(projectNumber);
    const std::string routine(DeleteRoutineName(TDeleteRoutineId::DeleteProjectStammAdrRecs));
    if (number.empty()) {
        ReportDeleteFinding({routine, '1', projectNumber, kDeleteRefusedKey});
        return true;
    }
    if (!gDbYOffice) {
        ReportDeleteFinding({routine, '1', projectNumber, kDeleteNoDatabase});
        return true;
    }
    TStdTBPtr table(Create(gDbYOffice));
    // By kind only: the number is compared ignoring case, which the key order does not. References
    // that could not all be read delete none: the project stays with them.
    std::vector<std::string> keys;
    for (char kind : kKindsOfAProject) {
        const std::string filter(1, kind);
        if (const int failed = CollectProjectKeys(*table, filter, number, keys); failed != 0) {
            ReportDeleteFinding({routine, '1', filter, kDeleteReadFailed, failed});
            return false;
        }
    }
    if (keys.empty()) return true;
    TLockerRelease locker(gDbYOffice);
    bool result = true;
    for (const std::string& key : keys) {
        locker->Lock();
        if (!table->DeleteRec('1', key)) {
            ReportDeleteFinding({routine, '1', key, kDeleteFailed});
            result = false;
        }
    }
    return AnswerAfterRelease(result, locker.Release(), routine, '1', projectNumber);
}

bool TTbYAdrBez::TransferStammAdrRecsToProject(const std::string& projectNumber) {
    const std::string number = Trim(projectNumber);
    if (number.empty() || !gDbYOffice || !gDbYOfficeProjekt) return false;
    const std::string sourcePath = gDbYOffice->GetDbPath(), targetPath = gDbYOfficeProjekt->GetDbPath();
    if (SameCopyPathFolder(sourcePath, targetPath)) {
        ReportCopyFinding({kTransfer, projectNumber, kCopySameFolder});
        return false;
    }
    TStdTBPtr source(Create(gDbYOffice));
    std::vector<std::string> keys;
    if (const int failed = CollectProjectKeys(*source, {}, number, keys); failed != 0) {
        ReportCopyFinding({kTransfer, projectNumber, kCopyReadFailed, failed, 0});
        return false;
    }
    if (keys.empty()) return false;

    TStdTBPtr target(Create(gDbYOfficeProjekt));
    TLockerRelease locker(gDbYOfficeProjekt);
    // The id each address got in the project, by its master id and kind; no id: not copied.
    std::unordered_map<std::string, int32_t> copies;
    bool result = true;
    int transferred = 0;
    // A reference or address that is gone is passed; one that could not be read stops the transfer.
    const auto unread = [&](const std::string& key, int status) {
        ReportCopyFinding({kTransfer, key, kCopyReadFailed, status, transferred});
        result = false;
    };
    for (const std::string& key : keys) {
        t_YAdrBez r;
        source->InitRec(&r);
        const TReadAnswer read = ReadByKey(*source, &r, '1', key);
        if (read == TReadAnswer::Failed) {
            unread(key, source->GetLastError());
            break;
        }
        if (read == TReadAnswer::None) continue;
        TGUID guid = r.Adr_GUID.Get();
        int failed = 0;
        const TReadAnswer guidRead = AdrGuidOf(r.Adr_ID, r.Adr_Kz, guid, failed);
        if (guidRead == TReadAnswer::Failed) {
            unread(key, failed);
            break;
        }
        if (guidRead == TReadAnswer::None) continue;
        r.Adr_GUID = guid;
        locker->Lock();
        const std::string address = IntToKey(11, r.Adr_ID) + r.Adr_Kz;
        auto copy = copies.find(address);
        if (copy == copies.end()) {
            // The address first: the reference is written only with the id its copy got.
            const std::string oldKey = IntToKey(11, r.Adr_ID);
            const std::string written =
                r.Adr_Kz == 'G' ? CopyYGeschaeftsstelleRecs('1', oldKey, oldKey, sourcePath, targetPath)
                                : CopyYPersonRecs('1', oldKey, oldKey, sourcePath, targetPath);
            int32_t id = NoId;
            if (KeyToInt(written, 11, 1) != NoId) {
                // The mapping the copy recorded, in the target's office or person table.
                const char table = r.Adr_Kz == 'G' ? TTbYGeschaeftsstelle::Spec().TableLetter : TTbYPerson::Spec().TableLetter;
                id = KeyToInt(GetKeyMappingCache()->GetKeyMapping(gDbYOfficeProjekt->GetDbTyp(), table)->GetTargetKeyAsString(oldKey),
                              11, 1);
            }
            copy = copies.emplace(address, id).first;
        }
        if (copy->second == NoId) {
            ReportCopyFinding({kTransfer, key, kCopyAddressNotWritten});
            result = false;
            continue;
        }
        r.Adr_ID = copy->second;
        if (WriteCopy(*target, &r, static_cast<char>('1' | 0x80), "").empty()) {
            ReportCopyFinding({kTransfer, key, kCopyWriteFailed});
            result = false;
        } else {
            ++transferred;
        }
    }
    if (locker.Release() != 0) {
        ReportCopyFinding({kTransfer, projectNumber, kCopyFlushFailed});
        return false;
    }
    return result;
}
