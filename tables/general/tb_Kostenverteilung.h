#pragma once
// Cost allocations of catalogue descriptions, and the delete of table 'T' of a catalogue
// database. Catalogue database, table 'M', record t_Kostenverteilung.
//   index '1' (18): Kz (1) + Id (11) + Nr (6)

#include "tables/SpecTable.h"

#include <memory>
#include <string>

class TTbKostenverteilung : public TSpecTableClass<TTbKostenverteilung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Up to version 810 the row leaves with header version 811, length 91 and every field reset
    // to its default.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

// The cost allocations of gDbKat under (index, key).
bool DeleteKostenverteilungRecs(char index, const std::string& key);
// The cost allocations of the description whose id is `key` (11 digits), whatever their Kz: the
// description's cascade step. The index key begins with Kz, so the id alone selects nothing.
bool DeleteKostenverteilungOfBeschr(char index, const std::string& key);

// The rows of table 'T' of the catalogue database in the folder of `db` under (index, key), each
// deleted by the 11-digit key of the Integer at byte 56. The catalogue database is the one the
// database provider finds for that folder (the one it lists, else a copy of `db` when `db` is a
// catalogue database). An empty or #4 key deletes nothing unless `force`; no provider, no catalogue
// database or no table 'T' class is no error (True).
bool DeleteKatDbTableTRecs(const std::shared_ptr<IStdDB>& db, char index, const std::string& key, bool force);
bool DeleteKatTableTRecs(char index, const std::string& key);  // of gDbKatalog
bool DeleteTableTRecs(char index, const std::string& key);     // of gDbKat
// The table-'T' routine of a cascade in the folder of `args` (gDbKat or gDbKatalog).
bool DeleteTableTRecsIn(char index, const std::string& key, const TDeleteArgs& args);
