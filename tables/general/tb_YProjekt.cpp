/*
 * Describes the project table and adds what constants cannot express: today's date in new rows,
 * rebuilding of old layouts, and usage and currency data taken from the project folder. Convert
 * works on raw bytes in the table's buffer for versions before 807; ConvertRecord works on typed
 * records and brings them to 811. The services class at the end lets other modules find a project
 * by number or stamp its use. Each service call opens its own table on gDbYProjekt and fails when
 * that is not set.
 */
#include "tables/general/tb_YProjekt.h"

#include "config/c_MachineConfig.h"
#include "config/c_ProjectMonitor.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/TableWalk.h"
#include "foundation/YGlobals.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "foundation/ProjectTableServices.h"
#include "foundation/SystemInfoServices.h"
#include "config/MachineIdentity.h"
#include "platform/ansi.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
using R = t_YProjekt;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_CHAR(R, PjTyp), NIM_KEY_WORD(R, SortNr)};
// The index gives the number a width of 20, though the field itself holds up to 60 characters.
constexpr TKeyPart kKey3[] = {NIM_KEY_STR(R, PjNr, 20)};
constexpr TKeyPart kKey4[] = {NIM_KEY_WORD(R, SortNr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),          NIM_DEFAULT(R, SortNr, 64000), NIM_DEFAULT(R, ID_PjHaupt, NoId),
    NIM_DEFAULT(R, Flag160, 1),        NIM_DEFAULT(R, ID_PjLeiter, NoId), NIM_DEFAULT(R, ZArt, '9'),
    NIM_DEFAULT(R, PjTyp, 'P'),
};

constexpr TSaveRule kSaveRules[] = {NIM_SAVE_GUID(R, Guid)};

constexpr const char* kZArtDomain =
    "0=Leer,1=Einfach,2=Doppelt,3=PA,4=Kommentar,5=ZSumme,6=HSumme,7=GSumme,9=Normal";
constexpr const char* kPjTypDomain = "P=Projekt, V=Projektvorlage, S=Stammprojekt, K=Katalog";

// The dependants of a project: its address references (by number; a project without number has
// none), access rights, summary, special data and documents.
constexpr TKeyPart kByNumber[] = {NIM_KEY_TEXT(R, PjNr)};
constexpr TKeyPart kById[] = {NIM_KEY_INT(R, Id)};
// The constant 'P' behind the id narrows the key, so rows with the same id but another letter
// there stay.
constexpr TKeyPart kByIdAndKind[] = {NIM_KEY_INT(R, Id), KeyConst('P')};
constexpr TCascadeStep kCascade[] = {
    {TDeleteRoutineId::DeleteProjectStammAdrRecs, '1', kByNumber, kProjectFolder},
    {TDeleteRoutineId::DeleteProjektZugriffsRechtRecs, '1', kByIdAndKind, kProjectFolder},
    {TDeleteRoutineId::DeleteYProjektSummaryRecs, '1', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteYProjektSpezialRecs, '1', kById, kProjectFolder},
    {TDeleteRoutineId::DeleteDokumentRecs, '2', kByIdAndKind, kProjectFolder, {}, 'C', 'A'},
};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_FOREIGN(R, ID_PjHaupt, "ID_PjHaupt", NoId, dfYProjekt, "TTbYProjekt"),
    NIM_CHECK_FOREIGN(R, ID_PjLeiter, "ID_PjLeiter", NoId, dfYOffice, "TTbYPerson"),
    NIM_CHECK_DOMAIN(R, ZArt, "ZArt", '9', kZArtDomain),
    NIM_CHECK_DOMAIN_OF_LIST(R, PjTyp, "PjTyp", 'P', kPjTypDomain, "PjTyp"),
};

// The old layout (before 807) has the 5-byte core header: every field 43 bytes earlier than now.
constexpr size_t kOldLength801 = 644;
constexpr size_t kOldLength802 = 709;
constexpr size_t kOldPjNr = 644;        // string[60] from 802 on
// Before 802 the string[20] fills 11 to 31 and the string[80] 32 to 112. The later string[100]
// fills 11 to 111 and so overlaps both.
constexpr size_t kOldBezeichnung = 11;  // string[20] before 802, string[100] after
constexpr size_t kOldText80 = 32;       // string[80] before 802
// A string[255] from 386 ends at 641, directly before the ZArt byte at 642 and PjTyp at 643.
constexpr size_t kOldPfad = 386;
constexpr size_t kOldPjTyp = 643;

template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Writes a length byte and at most `capacity` characters, so the target needs capacity + 1 bytes
// and capacity may not exceed 255. Bytes behind the text keep their old content.
void StoreShort(uint8_t* p, std::string_view text, size_t capacity) {
    const size_t n = std::min(text.size(), capacity);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, text.data(), n);
}

// The view points into the buffer and is valid only until those bytes change. A length byte above
// the capacity is cut down to it.
std::string_view ShortAt(const uint8_t* p, size_t capacity) {
    return {reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], capacity)};
}

}  // namespace

const TTableSpec& TTbYProjekt::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYProjekt",
                                 .DbKind = dfYProjekt,
                                 .TableLetter = 'A',
                                 .DbRecLen = kYProjektDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .SaveRules = kSaveRules,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYProjektRecord,
                                 .CheckAsksPredecessor = true,
                                 .Cascade = kCascade,
                                 .EmptyKeyAnswer = true};
    return spec;
}

void TTbYProjekt::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    // The date depends on the day and cannot stand in the constant kDefaults; it is written after
    // the base class has filled the record.
    const int32_t today = TodayToInt();
    std::memcpy(static_cast<uint8_t*>(record) + offsetof(R, Datum), &today, sizeof today);
}

bool TTbYProjekt::Convert(int version) {
    auto* cur = static_cast<uint8_t*>(GetDbRecord());
    if (!cur || version >= 807) return true;
    int32_t length = 0;
    std::memcpy(&length, cur, sizeof length);
    // The signed comparison comes first, so a negative length is refused before the cast to
    // size_t. The buffer must hold 709 bytes even for a shorter row, because the 802 step writes
    // that far.
    if (length < static_cast<int32_t>(sizeof(TDbCoreHeader)) || static_cast<size_t>(length) > CurrentBufferSize() ||
        CurrentBufferSize() < kOldLength802)
        return false;
    if (version < 801) {
        // Start values are laid out first and the stored bytes copied over them from 5 on, so a
        // short row keeps defaults where it has no data. With length 400, 395 bytes are copied and
        // 642 and 643 stay '9' and 'P'.
        std::vector<uint8_t> rec(kOldLength801, 0);
        Store<int32_t>(rec.data(), kOldLength801);
        rec[4] = static_cast<uint8_t>(GetTbTyp());
        Store<int32_t>(rec.data() + 5, NoId);
        Store<uint16_t>(rec.data() + 9, 64000);
        Store<int32_t>(rec.data() + 113, NoId);
        rec[117] = 1;
        Store<int32_t>(rec.data() + 118, NoId);
        Store<int32_t>(rec.data() + 122, TodayToInt());
        rec[642] = '9';
        rec[643] = 'P';
        const size_t tail = std::min<size_t>(static_cast<size_t>(length) - 5, kOldLength801 - 5);
        std::memcpy(rec.data() + 5, cur + 5, tail);
        std::memset(cur, 0, CurrentBufferSize());
        std::memcpy(cur, rec.data(), rec.size());
        length = kOldLength801;
    }
    if (version < 802) {
        // Both texts are copied out because the clearing below destroys them. The old 20-character
        // text becomes the project number at 644, the 80-character text moves to 11 as the new
        // Bezeichnung.
        const std::string short20(ShortAt(cur + kOldBezeichnung, 20));
        const std::string text80(ShortAt(cur + kOldText80, 80));
        cur[112] = 0;
        std::memset(cur + kOldPjNr, 0, 705 - kOldPjNr);
        std::memset(cur + kOldBezeichnung, 0, 112 - kOldBezeichnung);
        StoreShort(cur + kOldPjNr, short20, 60);
        StoreShort(cur + kOldBezeichnung, text80, 100);
        std::memset(cur + 705, 0, kOldLength802 - 705);
        length = kOldLength802;
        Store<int32_t>(cur, length);
        SetTbVarRecLen(length);
    }
    if (cur[kOldPjNr] > 61) cur[kOldPjNr] = 0;
    if (cur[kOldBezeichnung] > 101) cur[kOldBezeichnung] = 0;
    const char type = static_cast<char>(cur[kOldPjTyp]);
    if (type != 'K' && type != 'P' && type != 'S' && type != 'V') cur[kOldPjTyp] = 'P';
    if (cur[kOldPjTyp] == 'S') {
        // The stored path of an 'S' project is replaced by this machine's directory, in ANSI as
        // the record holds it. Without a machine configuration the stored path stays.
        if (TMachineConfig* machine = SystemInfo()->MachineConfig())
            StoreShort(cur + kOldPfad, Utf8ToAnsi(machine->StammprojektDirectory), 255);
    }
    return true;
}

bool TTbYProjekt::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    if (version > 810) return true;
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    // The steps run upwards without gaps: a row of 807 gets a GUID, usage data and currency, one
    // of 809 the last two, one of 810 only the currency.
    if (version < 808) {
        newRecord.SetVersion(808);
        newRecord.SetRecLen(768);
        r->Guid = CreateGuid();
    }
    if (version < 810) {
        newRecord.SetVersion(810);
        newRecord.SetRecLen(sizeof(R));
        // The answer is ignored on purpose of the conversion going on: without a usable log the
        // usage fields stay as they are.
        FillUsageFromLog(*r);
    }
    newRecord.SetVersion(811);
    newRecord.SetRecLen(sizeof(R));
    r->IdCurrency = ProjectFolderCurrency(r->Pfad.Str());
    return true;
}

// The Last fields are overwritten at each call, the First fields only while empty, and they copy
// the Last values already cut. The cut counts bytes, so names should come in ANSI; UTF-8 could be
// split inside a character.
void StampProjectUsage(t_YProjekt& record, const std::string& user, const std::string& machine, TDateTime now) {
    record.LastUser = std::string_view(user).substr(0, kUsageNameLength);
    record.LastMachine = std::string_view(machine).substr(0, kUsageNameLength);
    record.LastStart = now;
    if (record.FirstStart == 0) record.FirstStart = now;
    if (record.FirstUser.View().empty()) record.FirstUser = record.LastUser.View();
    if (record.FirstMachine.View().empty()) record.FirstMachine = record.LastMachine.View();
}

// The record is written only after the log was found, loaded and understood, so an answer of false
// leaves it unchanged.
bool FillUsageFromLog(t_YProjekt& record) {
    const std::string pfad = record.Pfad.Str();
    if (pfad.empty()) return false;
    const std::string log = FindExistingPath(ExpandObjektstammPath(pfad) + kProgressFileName);
    if (log.empty()) return false;
    std::vector<std::string> lines;
    TProjectMonitorInfo info;
    try {
        TProjectMonitor::LoadFromFile(log, &lines, false);
    } catch (const Exception&) {
        return false;
    }
    if (!TProjectMonitor::GetInfoFrom(lines, info)) return false;
    const auto cut = [](const std::string& s) { return std::string_view(s).substr(0, kUsageNameLength); };
    record.LastUser = cut(info.LastUser);
    record.FirstUser = cut(info.FirstUser);
    record.LastMachine = cut(info.LastMachine);
    record.FirstMachine = cut(info.FirstMachine);
    record.LastStart = info.LastStart;
    record.FirstStart = info.FirstStart;
    return true;
}

// An empty path, a missing ini file and a missing entry all give kUnknownProjectCurrency.
int16_t ProjectFolderCurrency(const std::string& pfad) {
    if (pfad.empty()) return kUnknownProjectCurrency;
    const std::string ini = FindExistingPath(ExpandObjektstammPath(pfad) + "ObjectData.Ini");
    if (ini.empty()) return kUnknownProjectCurrency;
    return static_cast<int16_t>(TIniFile(ini).ReadInteger("Currency", "IdCurrency", kUnknownProjectCurrency));
}

// --- The project table's services to the foundation and the project manager ----------------------

namespace {

// Frees a table made by Create.
TStdTBPtr MakeProjectTable() {
    if (!gDbYProjekt) return nullptr;
    return TStdTBPtr(TTbYProjekt::Create(gDbYProjekt));
}

class TYProjektServices : public IProjectTableServices {
public:
    // `key` is a key of index '3', the project number. `record` must have room for a whole
    // t_YProjekt; it and `id` are written only on success.
    bool GetProjectRecByNameKey(const std::string& key, void* record, int32_t& id) override {
        TStdTBPtr table = MakeProjectTable();
        if (!table) return false;
        R row;
        table->InitRec(&row);
        if (table->GetRec(&row, '3', key) != 0) return false;
        std::memcpy(record, &row, sizeof row);
        id = row.Id;
        return true;
    }

    // The first project, in the order of index '4', whose folder is `directory`. A read that
    // failed stamps nothing and is logged: the table goes with the call.
    bool StampProjectUse(const std::string& directory) override {
        TStdTBPtr table = MakeProjectTable();
        if (!table) return false;
        R row;
        table->InitRec(&row);
        // The walk runs in the order of index '4', but Key() is used below as a key of index '1',
        // which names exactly one project.
        TTableWalk projects(*table, &row, '1', '4', std::string());
        while (projects.Next()) {
            // The record holds its path in ANSI and `directory` is compared as UTF-8, so the path
            // is converted and expanded before each comparison.
            if (!SameTextAscii(ExpandObjektstammPath(AnsiToUtf8(row.Pfad.View())), directory)) continue;
            const std::string key = projects.Key();
            switch (ReadByKey(*table, &row, '1', key)) {
                case TReadAnswer::Found: break;
                case TReadAnswer::None: return false;  // gone meanwhile
                case TReadAnswer::Failed: return Unstamped(table->GetLastError());
            }
            StampProjectUsage(row, Utf8ToAnsi(CurrentUserName()), Utf8ToAnsi(GetCurrentMachine()), Now());
            table->UpDateRec(&row, '1', key);  // a failed write is reported by the table
            return true;
        }
        // Next() also ends on a read error; Failed() tells that apart from a walk that found no
        // matching folder.
        return projects.Failed() ? Unstamped(projects.Status()) : false;
    }

private:
    static bool Unstamped(int status) {
        DebugLog(WalkFailureText("TTbYProjekt.StampProjectUse", status));
        return false;
    }
};

}  // namespace

// The object keeps no state and looks at gDbYProjekt at each call, so it can be installed before
// that database is opened.
void InstallProjectTableServices() { SetProjectTableServices(std::make_shared<TYProjektServices>()); }
