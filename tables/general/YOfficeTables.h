#pragma once
// What the tables of the address database (letter U) share: the length they are created with and
// the owners that an owner code names ('G' a branch office, 'P' a person).

#include "tables/TableSpec.h"

inline constexpr int kYOfficeDbRecLen = 1676;

inline constexpr const char* kYOfficeOwnerDomain = "G=Gesch\xE4" "ftsstelle,P=Person";
inline constexpr TOwnerKind kYOfficeOwners[] = {{"G", dfYOffice, "TTbYGeschaeftsstelle"}, {"P", dfYOffice, "TTbYPerson"}};
