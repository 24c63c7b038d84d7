#pragma once
// Measurement rows: billing database (M), table 'A', record t_Aufmass_DB_VERSION_3000 (176 bytes).
// One row per measured quantity of a position within a measurement header.
//   index '1' (11): ID
//   index '2' (22): IDLvBeschr (11) + ID (11)
//   index '3' (22): IdVertrag (11) + ID
//   index '4' (22): IdRechnung (11) + ID
//   index '5' (22): IDRechnungAbgerechnet (11) + ID
//   index '6' (22): IdAufmassHeader (11) + ID
// Deleting a row deletes its texts (its id followed by 'M') and its relations to sub-quantities
// first; the delete by index '9' takes the row alone. Deleting a contract or an invoice detaches
// its rows.

#include "tables/SpecTable.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

inline constexpr TGUID IID_INimAufmassRecord{0x9A4E1C37, 0x58B2, 0x4E6F, {0x87, 0x0D, 0xC3, 0x29, 0x6B, 0xF1, 0x45, 0x1A}};

// The texts of the plausibility checks of a write (with the debug switch).
inline constexpr const char* kAufmassWithoutHeader =
    "Es soll eine Aufma\xDFposition ohne Bezug zum Aufma\xDFheader angelegt werden.";
inline constexpr const char* kAufmassWithoutPosition =
    "Es soll eine Aufma\xDFposition ohne Bezug zur Lv-Position angelegt werden.";
inline constexpr const char* kAufmassDuplicate =
    "Eine Aufma\xDFposition mit den selben Zuordnungen (Lv-Position, Aufma\xDFheader) besteht bereits.";
// What the duplicate test says when the rows of the position could not be read (WalkFailureText
// adds the status): the test was not made.
inline constexpr const char* kAufmassDuplicateUnread = "the duplicate test of TTbAufmass";

// The index whose delete takes the row without its texts and relations.
inline constexpr char kAufmassRowOnlyIndex = '9';

class TTbAufmass : public TSpecTableClass<TTbAufmass> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // With the debug switch on, the plausibility checks run first; in development mode a failed
    // one is passed to DebugBreakMessage. The write happens in every case.
    std::string UpDateRec(void* record, char index, std::string key) override;
    // The texts of the plausibility checks that the row (written under index and key) fails; a
    // duplicate test whose batch read failed gives its own text with the status.
    std::vector<std::string> PlausibilityFindings(const void* record, char index, const std::string& key);
    // Index '9': the row alone by its index-'1' key; any other: with its texts and relations.
    bool DeleteRec(char index, const std::string& filterKey) override;
    using TSpecTable::Convert;
    // Header version 809: the forecast as negative zero, status standard.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;

    // The id of the row of position `lvPosId` in header `headerId`; NoId when there is none, and
    // when the rows could not be read (ReadFailed, LastError its status).
    TDbEntityId GetAufmassPositionsId(TDbEntityId lvPosId, TDbEntityId headerId);
    // The rows of position `id` into `list` (cleared first); False for a null list or when no
    // row was read (ReadFailed tells a failed batch read from none, LastError its status). Rows with the same id are made one: the one with the larger IstMenge (of
    // equal ones the later) is taken out of the list and deleted by its record position, without
    // cascade, so that its twin keeps its texts and relations. The pointers stay valid until the
    // next call or until the table goes.
    bool GetBatchForIdLvBeschr(int32_t id, TPointerList* list);

    // The rows of gDbLvEx under (index, key), each with its documents (its id followed by 'J',
    // text kinds 'a' and 'b') and its own cascade; last first. True when nothing failed.
    static bool DeleteRecs(char index, const std::string& filterKey);

private:
    struct FreeBuffer {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, FreeBuffer> FRows;  // the rows of the last GetBatchForIdLvBeschr
};

// Detaches the measurement rows of a deleted invoice (kind 'R': IdRechnung on index '4') or
// contract (kind 'V': IdVertrag on index '3'); any other kind changes nothing.
bool UnlinkAufmassRecs(const std::string& key, char kind);
