#pragma once
// Projects of the project list database (letter W), table 'A', record t_YProjekt.
//   index '1' (11): Id
//   index '2' (7):  PjTyp (1) + SortNr (6)
//   index '3' (20): StrToKey(20, PjNr)
//   index '4' (6):  SortNr
// Deleting a project deletes its address references, access rights, summary, special data and
// documents first, all named by the row read; a row that cannot be read deletes nothing, a failed
// dependant keeps the project, and the empty key or #4 deletes nothing and succeeds.

#include "dbkernel/YProjektRecords.h"
#include "platform/date_time.h"
#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimYProjektRecord{
    0xC939093A, 0x2A0A, 0x4384, {0x8B, 0x6E, 0x3E, 0x53, 0x02, 0x4E, 0xB7, 0x8A}};

// The length TTbYProjekt is created with on the project list database.
inline constexpr int kYProjektDbRecLen = 1028;
// The currency id of a project whose settings name none.
inline constexpr int16_t kUnknownProjectCurrency = 32766;
// The usage fields hold at most this many characters.
inline constexpr size_t kUsageNameLength = 30;

class TTbYProjekt : public TSpecTableClass<TTbYProjekt> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The defaults, with today's date.
    void InitRecord(void* record) override;
    using TSpecTable::Convert;
    // Records below version 807 in their old layout (5-byte header): widened, strings moved,
    // lengths and types checked.
    bool Convert(int version) override;
    // Records below 811 after widening: a GUID, the usage from the folder's log, the currency from
    // its settings.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

// The usage stamp of a save: last user, machine and start now; the first ones where empty.
void StampProjectUsage(t_YProjekt& record, const std::string& user, const std::string& machine, TDateTime now);
// The first and last use read from the folder's "Progress.txt"; False when it tells nothing.
bool FillUsageFromLog(t_YProjekt& record);
// The currency of the project folder `pfad` ("" or relative: below the project master folder) from
// its "ObjectData.Ini"; kUnknownProjectCurrency without one.
int16_t ProjectFolderCurrency(const std::string& pfad);

// The project table's services to the foundation (a project found by its number) and to the
// project manager (the usage stamp on saves); the host runs it at start-up.
void InstallProjectTableServices();
