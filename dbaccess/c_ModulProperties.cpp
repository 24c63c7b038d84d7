/*
 * Binds module tags to table letters and answers lookups in both directions. One of two constant
 * row lists is copied into a collection, which the process-wide functions then share. Lookups scan
 * from the front, so row order decides which of several modules bound to one table is found.
 */
#include "dbaccess/c_ModulProperties.h"

#include "foundation/YGlobals.h"

#include <span>

namespace {

// The text must be empty or hold two letters, because the build step reads its first two
// characters without a length check.
struct TModulRow {
    int32_t Tag;
    const char* Table;  // database and table letter, or "" for none
};

// Several rows may share a table and the first one answers a lookup by letters: 'M' 'F' finds tag
// 45485, not 45400, so moving rows can change results.
constexpr TModulRow kFullTable[] = {
    {65200, ""},   {0, ""},       {2100, "WA"},  {2300, ""},    {2360, ""},    {2650, ""},    {3700, "ED"},
    {3800, "EE"},  {19000, "AA"}, {19300, ""},   {22000, "AC"}, {40100, "AC"}, {21500, ""},   {40200, "BE"},
    {40650, "BI"}, {43000, "DA"}, {14000, "DD"}, {43300, "DD"}, {43800, ""},   {45100, "MB"}, {45380, "ME"},
    {45389, "ME"}, {45485, "MF"}, {45486, "MF"}, {45487, "MF"}, {46609, "MF"}, {46450, "TC"}, {46500, "TB"},
    {61000, ""},   {45400, "MF"}, {40400, "AG"}, {40500, "AH"}, {40600, "AI"}, {40666, "UJ"}, {40667, "UJ"},
    {40668, "UJ"}, {40669, "UJ"}, {40678, "UJ"}, {40686, "UJ"}, {40687, "UJ"}, {40682, "UJ"}, {40688, "UJ"},
    {45123, "MB"}, {2368, ""},    {40800, "MD"}, {4500, "HA"},  {4520, "HA"},  {4521, "HA"},  {4522, "HA"},
    {4523, "HA"},  {4524, "HA"},  {4590, "HA"},  {4591, "HA"},  {4592, "HA"},  {4600, "HA"},  {4601, "HA"},
    {4602, "HA"},  {4603, "HA"},  {3003, ""},    {3004, ""},    {3005, ""},    {3006, ""},    {3007, ""},
    {3008, ""},    {3009, ""},    {3020, ""},    {3400, ""},    {46400, ""},   {3100, ""},    {3150, ""},
    {8200, "LJ"},  {40260, "BL"}, {43100, "BD"}, {43200, "DE"}, {43219, "DE"}, {43220, "DE"}, {45500, "MG"},
    {45545, "MG"}, {45546, "MG"}, {40900, "MA"}, {43240, "EB"}, {23200, "PC"}, {43500, "DG"},
};
static_assert(std::size(kFullTable) == 83);

// Not a plain subset of the full list: 40600 is bound to "UJ" here but to "AI" there. A lookup of
// 'U' 'J' therefore gives 40600 here and 40666 there.
constexpr TModulRow kBasicTable[] = {
    {65200, ""},   {0, ""},       {2100, "WA"},  {3700, "ED"},  {3800, "EE"},  {21500, ""},   {40200, "BE"},
    {40650, "BI"}, {43275, ""},   {43000, "DA"}, {14000, "DD"}, {43300, "DD"}, {4590, "HA"},  {4591, "HA"},
    {4592, "HA"},  {43500, ""},   {43800, ""},   {61000, ""},   {43200, "DE"}, {43219, "DE"}, {43220, "DE"},
    {43240, "EB"}, {40600, "UJ"}, {40666, "UJ"}, {40667, "UJ"}, {40668, "UJ"}, {40669, "UJ"},
};
static_assert(std::size(kBasicTable) == 27);

void Build(TModulPropertyCollection& collection, std::span<const TModulRow> rows) {
    for (const auto& row : rows) {
        auto& item = collection.Add();
        item.Tag = row.Tag;
        // Rows without letters keep the item's '\0' defaults, so Bookable() is false for them.
        if (row.Table[0]) {
            item.DbKz = row.Table[0];
            item.TbKz = row.Table[1];
        }
    }
}

}  // namespace

// The reference holds until the next Add, which may move the items to new storage.
TModulPropertyCollectionItem& TModulPropertyCollection::Add() { return FItems.emplace_back(); }

TModulPropertyCollectionItem* TModulPropertyCollection::GetItemsByTag(int32_t tag) {
    for (auto& item : FItems)
        if (item.Tag == tag) return &item;
    return nullptr;
}

TModulPropertyCollectionItem* TModulPropertyCollection::GetItemsByTableIdent(char dbKz, char tbKz) {
    for (auto& item : FItems)
        if (item.DbKz == dbKz && item.TbKz == tbKz) return &item;
    return nullptr;
}

void TModulPropertyCollection::GetTagsForTableIdent(char dbKz, char tbKz, std::vector<intptr_t>& list) const {
    for (const auto& item : FItems)
        if (item.DbKz == dbKz && item.TbKz == tbKz) list.push_back(item.Tag);
}

TModulPropertyCollection BuildModulPropertyTable(uint8_t programKind) {
    TModulPropertyCollection built;
    if (programKind == kFullModulTableProgramKind) Build(built, kFullTable);
    else Build(built, kBasicTable);
    return built;
}

TModulPropertyCollection& ModulProperties() {
    // Initialised once, even when first calls run concurrently; a later change of ProgramKind has
    // no effect. Lookups return pointers into this collection, so adding an item can invalidate
    // them.
    static TModulPropertyCollection collection = BuildModulPropertyTable(ProgramKind);
    return collection;
}

void GetModulTagsForTableIdent(char dbKz, char tbKz, std::vector<intptr_t>& list) {
    ModulProperties().GetTagsForTableIdent(dbKz, tbKz, list);
}

bool HasModulTag(const std::shared_ptr<ITableIdent>& tableIdent) {
    if (!tableIdent) return false;
    auto* item = ModulProperties().GetItemsByTableIdent(tableIdent->GetDbKz(), tableIdent->GetTbKz());
    // Tag 0 counts as no module. A blank identity (' ', ' ') finds nothing in the built tables,
    // since unbound rows hold '\0'.
    return item && item->Tag != 0;
}
