#pragma once
// Locations of a project as a tree: the project, its buildings, floors and rooms, each with a code,
// a type, an access group, a CAD entity, costs and room data. Building-element database; the table
// letter is the host's choice (kTableLetterLkt). Record t_Lkt_3000 (dbkernel/YTypen.h).
//   index '1' (11): Id
//   index '2' (6):  SzPrj (Word)
//   index '3' (17): ZuLkt (11) + SzLkt (6, Word)
//   index '4' (17): IdCad.IdEntity (11) + IdCad.IdCadApp (6, SmallInt)
//   index '5' (4):  Typ (3) + KzLevel (1)
//   index '6' (30): Code
//
// Deleting a location deletes its variables, sums, data blocks, description texts, documents,
// short texts, sub-quantities, flags, costs and property-set links, and detaches the bill's
// sub-quantities; its child locations stay (their ZuLkt still names it), and location 1 is never
// deleted. The location's description texts live under its text id, the id plus $3FFFFFFF: a
// location whose text id does not fit 32 bits is not deleted.

#include "tables/SpecTable.h"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr TGUID IID_INimLktRecord{0x3B94E1C7, 0x20F5, 0x4C6A, {0xB8, 0x1D, 0x47, 0x9A, 0x6C, 0x05, 0xE2, 0x83}};

// Added to a location's id to give the owner id of its description texts.
inline constexpr int64_t kLktTextIdOffset = 0x3FFFFFFF;
// The location that is never deleted.
inline constexpr int32_t kLktProtectedId = 1;
// The hint added to the check message of a root location (ZuLkt = NoId - 1).
inline constexpr const char* kLktRootHint = "\r\n      Hinweis: ZuLkt = DK_L_NULL-1 -> Id ist Root -> kein Fehler!";
// Delete findings of the location's own refusals.
inline constexpr const char* kLktProtectedKept = "refused: location 1 is never deleted";
inline constexpr const char* kLktTextIdTooLarge = "refused: the location's text id does not fit 32 bits";

// The text id of location `id` (id + $3FFFFFFF, computed wide); none when it does not fit an
// Integer below NoId.
std::optional<int32_t> LktTextId(int32_t id);

class TTbLkt : public TSpecTableClass<TTbLkt> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // Records of databases before 809 get header version 809 and their unused place cleared.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;

private:
    bool DeleteDependants(const t_Lkt_3000& row, const TDeleteArgs& args);
};
