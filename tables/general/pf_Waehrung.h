#pragma once
// The process-wide currency cache: every currency row of the master-data database, keyed by ISO
// code, read once. The first fill makes sure the currency table holds the former national
// currencies of the euro area with their fixed rates and the Euro itself (seeded into an empty
// table, rewritten where a stored row deviates). A row carries the active project's conversion
// factor as its rate when the project sets one.
//
// When not a single currency can be read the program cannot work: the cache tells the user and
// asks the host to end through the quit hook; the library itself never ends the process.

#include "dbkernel/YTypen.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TTbWaehrung;

struct TCurrencyItem {
    std::string Kuerzel;  // the row's ISO code
    t_Waehrung Row;       // a copy of the stored row; Kurs may hold the project's factor
};
using TCurrencyList = std::vector<TCurrencyItem>;

// Host texts of the notice shown when no currency can be read.
inline constexpr int kNoCurrencyTextId = 1100;
inline constexpr int kNoCurrencyHintTextId = 1195;

// Called after that notice; the host quits its event loop and closes its main window.
using TCurrencyQuitHook = std::function<void()>;
// Replaces the hook; returns the previous one.
TCurrencyQuitHook SetCurrencyQuitHook(TCurrencyQuitHook hook);

// Runs in a fill each time it has looked at the currency table (for tests that hold a fill there):
// `locked` False after a look without the write lock, True after the look under it, before it
// writes. Returns the previous one.
using TCurrencySurveyHook = std::function<void(bool locked)>;
TCurrencySurveyHook SetCurrencySurveyHook(TCurrencySurveyHook hook);

// The filled list, in the order of the rows' ids. A list with items is returned unchanged; an
// empty one is filled from gDbStamm (and stays empty when nothing can be read, so that a later
// call tries again). A read that fails on the way (the currencies, a project factor, a look-up of
// the refresh) leaves the list empty as well, logged, and so does a seed or refresh that could not
// write a row it meant to write, or whose writes' flush failed: a list missing a currency or a
// project's rate is never kept. An empty table is seeded, and one whose seed was stopped gets the
// rows it lacks; never one whose rows could not be read. A table that needs none of it (seeded and
// no row the refresh would write) is read without the database's write lock; the others take it,
// and where the user gives up waiting for it, only a table that needs nothing by then gives a
// list. The reference stays valid until ClearCurrencyList.
const TCurrencyList& GetCurrencyList();
// The cached row whose code equals `code` in upper case; else a row of zeros with Id NoId.
t_Waehrung GetCurrencyByCode(std::string_view code);
// The first cached row whose code equals `code` ignoring case: `record` gets the row and `code`
// the stored code, True. Else False, `record` zeros with Id NoId.
bool FindCurrencyByCode(t_Waehrung& record, std::string& code);
// Writes each of the 13 euro-area rows whose id (1 to 13, in table order) no row holds, under that
// id: an empty table gets all of them, one whose seed was stopped the rest. 0, or the status of the
// read or of the first row write that failed (an exception is reported as well); the rows written
// stay, and the next fill adds the others. A fill that must seed, finish a stopped seed or refresh
// looks at the table again under the database's write lock and writes there, so that fills at
// once write each row once.
int SeedEuroCurrencies(TTbWaehrung& table);
// Rewrites the stored euro-area rows that deviate from the fixed values (keeping Id, KzEuro and
// KzLand); adds the German mark and the Euro when their country has no row. 0, or the status that
// stopped it: of a look-up of a country's row that failed (nothing is added for it), or of a row it
// could not write; what it wrote stays, and the next refresh finishes the rest.
int RefreshEuroCurrencies(TTbWaehrung& table);
// The first row by id whose Land equals `land` byte for byte, into `record`. False when there is
// none, and when the rows could not be read (the table's ReadFailed, LastError its status).
bool FindCurrencyByCountry(TTbWaehrung& table, std::string_view land, t_Waehrung& record);
void ClearCurrencyList();
