#pragma once
// The module-property table of the process: the host's modules, by module tag, bound to the table
// whose records they show. Built on first use from one of two fixed tables, chosen by the program
// kind at that moment; lookups compare letters as stored, without the identity redirection.

#include "dbaccess/ITableIdent.h"

#include <cstdint>
#include <memory>
#include <vector>

class TModulPropertyCollectionItem {
public:
    int32_t Tag = 0;
    char TbKz = '\0';  // '\0': no table
    char DbKz = '\0';
    bool Dockable = true;

    bool Bookable() const { return DbKz != '\0' && TbKz != '\0'; }
};

class TModulPropertyCollection {
public:
    TModulPropertyCollectionItem& Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TModulPropertyCollectionItem& Items(int index) { return FItems.at(static_cast<size_t>(index)); }
    // The first item in table order; null when none.
    TModulPropertyCollectionItem* GetItemsByTag(int32_t tag);
    TModulPropertyCollectionItem* GetItemsByTableIdent(char dbKz, char tbKz);
    // Appends the tag of every item bound to (dbKz, tbKz), in table order, duplicates included.
    void GetTagsForTableIdent(char dbKz, char tbKz, std::vector<intptr_t>& list) const;

private:
    std::vector<TModulPropertyCollectionItem> FItems;
};

// The program kind whose modules get the full table.
inline constexpr uint8_t kFullModulTableProgramKind = 7;

// The full table for that program kind, else the basic one.
TModulPropertyCollection BuildModulPropertyTable(uint8_t programKind);
// The table of the process, built on the first call for the program kind of that moment.
TModulPropertyCollection& ModulProperties();

void GetModulTagsForTableIdent(char dbKz, char tbKz, std::vector<intptr_t>& list);

// The first item bound to the table identity exists and has a non-zero tag.
bool HasModulTag(const std::shared_ptr<ITableIdent>& tableIdent);
