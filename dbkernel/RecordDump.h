#pragma once
// The generic dump of a record through its field list, as a table's text dump writes it.

#include "dbkernel/RecordLayout.h"

#include <string>

// The field names joined by the separator.
std::string LayoutFieldNames(const TRecordLayout& layout, char separator);

// The values of a record of `length` stored bytes joined by the separator; bytes beyond the stored
// length read as zero. Per field:
//   no type information            " ... "
//   TDbRecordHeader                "( " + its AsString + " )"
//   t_WaeBetrag                    "( " + its AsString with a tab + " )"
//   another record or a GUID       nothing, not even the separator
//   an array                       "CANNOT GET VALUE FOR " + the name
//   anything else                  its value as text: numbers locale-formatted as FloatToStr does,
//                                  Booleans "False"/"True", enumerations by name ("" beyond the
//                                  last), sets as "[a,b]", dates as DateTimeToStr, texts as UTF-8
std::string LayoutFieldValues(const TRecordLayout& layout, const void* record, size_t length, char separator);

// One field's value as text, by the rules above; false for a field that adds nothing.
bool AppendFieldValue(std::string& out, const TFieldDesc& field, const uint8_t* record, size_t length);
