#include "tables/general/pf_Waehrung.h"

#include "dbaccess/DbWriteLock.h"
#include "dbaccess/TableWalk.h"
#include "dbkernel/DbStatus.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"
#include "platform/text_case.h"
#include "tables/ActiveProject.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_PrjWaeFaktor.h"
#include "tables/general/tb_Waehrung.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct TEuroCurrency {
    std::string_view Land, Bezeichnung, Kuerzel;  // Windows-1252
    double Kurs;
    int32_t Stellen1;
    uint8_t KzEuro, KzLand;
    int32_t Stellen2;
    int32_t IdLand;
    int32_t RefreshStellen2;  // the refresh writes this one
    const char* SeedTag;      // where a failed seed is reported
};

// The fixed euro rates of 1999/2001; IdLand is the country's calling code, 32766 the Euro.
constexpr std::array<TEuroCurrency, 13> kEuroCurrencies = {{
    {"Deutschland", "Deutsche Mark", "DEM", 1.95583, 2, 0, 1, 2, 49, 2, "pf_Waehrung(231)"},
    {"Belgien", "Belgische Francs", "BEF", 40.3399, 0, 0, 0, 0, 32, 0, "pf_Waehrung(248)"},
    {"Finnland", "Finnmark", "FIM", 5.94573, 2, 0, 0, 2, 358, 2, "pf_Waehrung(265)"},
    {"Frankreich", "Franz\xF6sische Francs", "FRF", 6.55957, 2, 0, 0, 2, 33, 2, "pf_Waehrung(282)"},
    {"Irland", "Irische Pfund", "IEP", 0.787564, 2, 0, 0, 2, 353, 2, "pf_Waehrung(299)"},
    {"Italien", "Italienische Lira", "ITL", 1936.27, 0, 0, 0, 2, 39, 0, "pf_Waehrung(316)"},
    {"Luxemburg", "Luxemburgische Francs", "LUF", 40.3399, 2, 0, 0, 2, 352, 2, "pf_Waehrung(333)"},
    {"Niederlande", "Holl\xE4ndische Gulden", "NLG", 2.20371, 2, 0, 0, 2, 31, 2, "pf_Waehrung(350)"},
    {"\xD6sterreich", "Schilling", "ATS", 13.7603, 2, 0, 0, 2, 43, 2, "pf_Waehrung(367)"},
    {"Portugal", "Escudos", "PTE", 200.482, 2, 0, 0, 2, 351, 2, "pf_Waehrung(384)"},
    {"Spanien", "Pesetas", "ESP", 166.386, 0, 0, 0, 2, 34, 2, "pf_Waehrung(401)"},
    {"Griechenland", "Drachmen", "GRD", 340.75, 0, 0, 0, 0, 30, 0, "pf_Waehrung(418)"},
    {"Euro", "Euro", "EUR", 1.0, 2, 1, 0, 2, 32766, 2, "pf_Waehrung(434)"},
}};
constexpr size_t kGermanMark = 0, kEuro = 12;  // rows added by the refresh when missing
constexpr size_t kSeedRows = kEuroCurrencies.size();
using TSeedIds = std::bitset<kSeedRows>;  // bit i: id i + 1, the one the seed gives row i

template <class T>
using TTableHolder = std::unique_ptr<T, TStdTBRelease>;

TCurrencyList gCurrencyList;
TCurrencyQuitHook gQuitHook;
TCurrencySurveyHook gSurveyHook;

t_Waehrung NoCurrency() {
    t_Waehrung r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.Id = NoId;
    return r;
}

void FillValues(t_Waehrung& r, const TEuroCurrency& c, int32_t stellen2) {
    r.Land = c.Land;
    r.Bezeichnung = c.Bezeichnung;
    r.Kuerzel = c.Kuerzel;
    r.Kurs = c.Kurs;
    r.Stellen1 = c.Stellen1;
    r.Stellen2 = stellen2;
    r.IdLand = c.IdLand;
}

// Writes `c` as a new row under `key` (one #4: the next id): the status, 0 when written (every way
// out of an update without a write leaves its reason in the table's LastError).
int InsertSeedRow(TTbWaehrung& table, const TEuroCurrency& c, const std::string& key) {
    t_Waehrung r;
    table.InitRec(&r);
    FillValues(r, c, c.Stellen2);
    r.KzEuro = c.KzEuro;
    r.KzLand = c.KzLand;
    table.UpDateRec(&r, '1', key);
    return table.GetLastError();
}

bool SameLand(const t_Waehrung& r, std::string_view land) { return r.Land.Len == land.size() && r.Land.View() == land; }

// The currency table's rows in the order of their ids: 0, or the status of the read that failed.
int ReadRows(TTbWaehrung& table, std::vector<t_Waehrung>& rows) {
    rows.clear();
    t_Waehrung row;
    TTableWalk walk(table, &row, '1', '1', std::string());
    while (walk.Next()) rows.push_back(row);
    return walk.Status();
}

// What the currency table holds of the seed.
struct TSeedSurvey {
    TSeedIds Held;         // the seed's ids that a row holds
    bool Ended = false;    // a row no stopped seed leaves (the Euro, another id or country): refreshed only
};

// The seed writes its rows in table order under ids 1 to 13, the Euro last, and the refresh adds
// the Euro to every table without it: a table whose rows are all the seed's own under their ids,
// the Euro not among them, is one whose seed was stopped (a kill, a failed write or flush), the
// empty table included.
TSeedSurvey Survey(const std::vector<t_Waehrung>& rows) {
    TSeedSurvey survey;
    for (const t_Waehrung& row : rows) {
        const int32_t id = row.Id;
        const bool seedId = id >= 1 && static_cast<size_t>(id) <= kSeedRows;
        if (seedId) survey.Held.set(static_cast<size_t>(id - 1));
        if (!seedId || static_cast<size_t>(id - 1) == kEuro ||
            !SameLand(row, kEuroCurrencies[static_cast<size_t>(id - 1)].Land))
            survey.Ended = true;
    }
    return survey;
}

// Writes the seed rows whose ids are not `held`, each under its id: 0, or the status of the first
// row that could not be written (an exception is reported as well). What was written stays.
int SeedMissing(TTbWaehrung& table, const TSeedIds& held) {
    for (size_t i = 0; i < kSeedRows; ++i) {
        if (held.test(i)) continue;
        const TEuroCurrency& c = kEuroCurrencies[i];
        int status = 0;
        try {
            status = InsertSeedRow(table, c, IntToKey(11, static_cast<int32_t>(i + 1)));
        } catch (...) {
            HandleCurrentException(c.SeedTag);
            status = table.GetLastError() != 0 ? table.GetLastError() : DK_IO_ERROR;
        }
        if (status != 0) return status;
    }
    return 0;
}

std::span<const uint8_t> Bytes(const t_Waehrung& r) { return {reinterpret_cast<const uint8_t*>(&r), sizeof r}; }

// The row the refresh makes of `stored`, the row of `c`'s country: its Id, KzEuro and KzLand, the
// fixed values for the rest, zeros behind the texts; without the header.
t_Waehrung Refreshed(const t_Waehrung& stored, const TEuroCurrency& c) {
    t_Waehrung wanted;
    std::memset(static_cast<void*>(&wanted), 0, sizeof wanted);
    wanted.Id = stored.Id;
    wanted.KzEuro = stored.KzEuro;
    wanted.KzLand = stored.KzLand;
    FillValues(wanted, c, c.RefreshStellen2);
    return wanted;
}

// Whether the table's `rows` (by id) need no write of a fill: no seed was stopped among them and
// the refresh would write nothing, neither a row that deviates nor the German mark or the Euro.
// Such a table is read without the write lock. What another process's seed or refresh has written
// so far fails the test: a seed writes the Euro last and leaves Italy's places to the refresh, and
// a refresh leaves deviating rows until it is through.
bool IsWhole(const std::vector<t_Waehrung>& rows) {
    if (!Survey(rows).Ended) return false;
    for (size_t i = 0; i < kEuroCurrencies.size(); ++i) {
        const TEuroCurrency& c = kEuroCurrencies[i];
        const auto stored =
            std::find_if(rows.begin(), rows.end(), [&](const t_Waehrung& r) { return SameLand(r, c.Land); });
        if (stored == rows.end()) {
            if (i == kGermanMark || i == kEuro) return false;
        } else if (WaehrungRecordsDiffer(Bytes(Refreshed(*stored, c)), Bytes(*stored))) {
            return false;
        }
    }
    return true;
}

// A project's factor is a rate only when it is a finite number above zero; a NaN or a negative
// factor would turn every converted amount into nonsense.
bool IsUsableFactor(double factor) { return std::isfinite(factor) && factor > 0.0; }

// The rate of the active project for the currency `idLand`; nullopt without a usable factor, and
// when the factor could not be read (`failed` then holds the read's status).
std::optional<double> ProjectFactor(TTbPrjWaeFaktor& factors, const std::optional<std::string>& project,
                                    int32_t idLand, int& failed) {
    if (!project) return std::nullopt;
    // A project without identifier gives a key part of #4 characters, a wildcard that would find
    // another project's factor.
    const std::string projectKey = HostStrToKey(*project, kProjektKeyWidth);
    if (projectKey.find(KeyFiller) != std::string::npos) return std::nullopt;
    t_PrjWaeFaktor f;
    factors.InitRec(&f);
    switch (ReadByKey(factors, &f, '1', IntToKey(11, idLand) + projectKey)) {
        case TReadAnswer::Found: break;
        case TReadAnswer::None: return std::nullopt;
        case TReadAnswer::Failed: failed = factors.GetLastError(); return std::nullopt;
    }
    const double factor = f.Faktor;  // a copy: the record is packed
    if (!IsUsableFactor(factor)) return std::nullopt;
    return factor;
}

// The list stays empty, and says why, when a read failed: a list without a currency, or with a
// rate that is not the project's, would serve the whole process.
bool Unread(const char* what, int status) {
    gCurrencyList.clear();
    DebugLog(WalkFailureText(what, status));
    return false;
}

// The same when the euro-area rows could not all be `done` (seeded, refreshed): a list without one
// of them would serve the whole process, and the next fill tries again.
bool Unfinished(const char* done, int status) {
    gCurrencyList.clear();
    DebugLog(std::string("pf_Waehrung TTbWaehrung: the euro-area currencies could not all be ") + done + ": " +
             std::to_string(status) + " " + TDBErrorTranslate().GetErrorString(status));
    return false;
}

// One walk of the currency table: `rows` as stored, `list` with the active project's rates. False,
// logged, when a read failed.
bool ReadList(TTbWaehrung& currencies, TTbPrjWaeFaktor& factors, std::vector<t_Waehrung>& rows, TCurrencyList& list) {
    rows.clear();
    list.clear();
    t_Waehrung row;
    std::optional<std::string> project;
    if (const TProjectData* active = ActiveProject()) project = active->Identifier();
    TTableWalk walk(currencies, &row, '1', '1', std::string());
    while (walk.Next()) {
        rows.push_back(row);
        TCurrencyItem item{AnsiToUtf8(row.Kuerzel.View()), row};
        int failed = 0;
        if (auto factor = ProjectFactor(factors, project, row.IdLand, failed)) item.Row.Kurs = *factor;
        if (failed != 0) return Unread("pf_Waehrung TTbPrjWaeFaktor", failed);
        list.push_back(std::move(item));
    }
    return !walk.Failed() || Unread("pf_Waehrung TTbWaehrung", walk.Status());
}

// Seeds the table, or finishes a seed that was stopped, or refreshes the seeded rows, under the
// database's write lock that `lock` holds (none without a database): the look under the lock finds
// what a fill at the same time wrote, so that each row is written once. Only a table whose rows
// could be read is written. The lock is given back before it returns.
bool PrepareTable(TTbWaehrung& currencies, std::optional<TDbWriteLock>& lock) {
    std::vector<t_Waehrung> rows;
    if (const int status = ReadRows(currencies, rows)) return Unread("pf_Waehrung TTbWaehrung", status);
    if (gSurveyHook) gSurveyHook(true);
    const TSeedSurvey survey = Survey(rows);
    int status = survey.Ended ? RefreshEuroCurrencies(currencies) : SeedMissing(currencies, survey.Held);
    // The rows reach the files with the release: a flush that failed is a write that failed.
    if (const int released = lock ? lock->Release() : 0; status == 0) status = released;
    return status == 0 || Unfinished(survey.Ended ? "refreshed" : "seeded", status);
}

// A table that needs no write is read as any reader reads it, without the write lock, so that a
// user waits for no other process; only a seed, the finish of a stopped one or a refresh takes the
// lock and looks again under it.
bool FillFromTable(TTbWaehrung& currencies, TTbPrjWaeFaktor& factors) {
    std::vector<t_Waehrung> rows;
    TCurrencyList list;
    if (!ReadList(currencies, factors, rows, list)) return false;
    if (gSurveyHook) gSurveyHook(false);
    if (!IsWhole(rows)) {
        std::optional<TDbWriteLock> lock;
        if (IStdDB* db = currencies.Db()) lock.emplace(*db);
        if (lock && !lock->Held()) {
            // The user gave up waiting (or the lock could not be had): a table another process made
            // whole meanwhile still gives its list.
            if (!ReadList(currencies, factors, rows, list)) return false;
            if (gSurveyHook) gSurveyHook(false);
            if (!IsWhole(rows)) return Unfinished("checked", lock->LockStatus());
        } else if (!PrepareTable(currencies, lock) || !ReadList(currencies, factors, rows, list)) {
            return false;
        }
    }
    gCurrencyList = std::move(list);
    return true;
}

void TellNoCurrencyAndQuit(TTbWaehrung& currencies) {
    std::string file;
    if (IStdDB* db = currencies.Db()) file = AddPathDelimiter(db->GetDbPath()) + db->GetDBFile();
    try {
        ModulMessageDlg(cLoadStr(kNoCurrencyTextId) + " " + file + "\n\r" + cLoadStr(kNoCurrencyHintTextId), 0, "N");
    } catch (...) {
        HandleCurrentException("pf_Waehrung");  // no host to tell: the quit request still goes out
    }
    if (gQuitHook) gQuitHook();
}

}  // namespace

TCurrencyQuitHook SetCurrencyQuitHook(TCurrencyQuitHook hook) { return std::exchange(gQuitHook, std::move(hook)); }

TCurrencySurveyHook SetCurrencySurveyHook(TCurrencySurveyHook hook) {
    return std::exchange(gSurveyHook, std::move(hook));
}

const TCurrencyList& GetCurrencyList() {
    if (!gCurrencyList.empty()) return gCurrencyList;
    TTableHolder<TTbWaehrung> currencies(
        new TTbWaehrung(gDbStamm, kWaehrungTableLetter, kStammDbRecLen, sizeof(t_Waehrung)));
    TTableHolder<TTbPrjWaeFaktor> factors(
        new TTbPrjWaeFaktor(gDbStamm, kPrjWaeFaktorTableLetter, kStammDbRecLen, sizeof(t_PrjWaeFaktor)));
    try {
        FillFromTable(*currencies, *factors);
    } catch (...) {
        if (gCurrencyList.empty()) TellNoCurrencyAndQuit(*currencies);
        throw;
    }
    if (gCurrencyList.empty()) TellNoCurrencyAndQuit(*currencies);
    if (gDbDiagnostics) {
        std::string text = "Gelesene W\u00e4hrungen: \r\n";
        for (const TCurrencyItem& item : gCurrencyList) text += item.Kuerzel + "\r\n";
        DebugLog(text);
    }
    return gCurrencyList;
}

t_Waehrung GetCurrencyByCode(std::string_view code) {
    const std::string wanted = UpperCaseAscii(code);
    for (const TCurrencyItem& item : GetCurrencyList())
        if (item.Kuerzel == wanted) return item.Row;
    return NoCurrency();
}

bool FindCurrencyByCode(t_Waehrung& record, std::string& code) {
    record = NoCurrency();
    for (const TCurrencyItem& item : GetCurrencyList()) {
        if (!SameTextAscii(item.Kuerzel, code)) continue;
        record = item.Row;
        code = item.Kuerzel;
        return true;
    }
    return false;
}

int SeedEuroCurrencies(TTbWaehrung& table) {
    std::vector<t_Waehrung> rows;
    if (const int status = ReadRows(table, rows)) return status;
    return SeedMissing(table, Survey(rows).Held);
}

int RefreshEuroCurrencies(TTbWaehrung& table) {
    const std::string nextId(1, KeyFiller);
    for (size_t i = 0; i < kEuroCurrencies.size(); ++i) {
        const TEuroCurrency& c = kEuroCurrencies[i];
        t_Waehrung stored;
        if (!FindCurrencyByCountry(table, c.Land, stored)) {
            // A country whose row could not be looked for may have one: nothing is added.
            if (table.ReadFailed()) return table.GetLastError();
            if (i == kGermanMark || i == kEuro)
                if (const int status = InsertSeedRow(table, c, nextId)) return status;
            continue;
        }
        t_Waehrung wanted = Refreshed(stored, c);
        if (!WaehrungRecordsDiffer(Bytes(wanted), Bytes(stored))) continue;
        wanted.Header = stored.Header;
        table.UpDateRec(&wanted, static_cast<char>('1' | 0x80), std::string());
        if (const int status = table.GetLastError()) return status;
    }
    return 0;
}

bool FindCurrencyByCountry(TTbWaehrung& table, std::string_view land, t_Waehrung& record) {
    TTableWalk rows(table, &record, '1', '1', std::string());
    while (rows.Next())
        if (SameLand(record, land)) return true;
    return false;  // a walk that failed leaves its status in the table's LastError
}

void ClearCurrencyList() { gCurrencyList.clear(); }
