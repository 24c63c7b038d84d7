#pragma once
// Check steps the relation tables share.

#include "tables/TableSpec.h"

// The foreign-key check of the owner that the kind character at step.KindOffset selects in
// step.Owners; a kind without owner sets the field to NoId; an unset kind (#4) leaves it alone.
void CheckOwnerUnlessUnsetKind(IDataCheck& check, uint8_t* record, int recordSize, const TCheckStep& step);
