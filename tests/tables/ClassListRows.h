#pragma once
// A row for any class of the class list: its key fields set to values its table accepts.

#include "platform/guid.h"
#include "tables/TableSpec.h"

#include <cstdint>
#include <cstring>

// Every number of a row that SetKeyFields makes.
constexpr int32_t kKeyFieldValue = 7;

// Sets every key field of `spec`'s indexes in `row`: numbers to kKeyFieldValue, characters and
// texts to 'A', Boolean states to True, kinds to 'B', GUIDs to one GUID; the row's keys then hold
// no #4.
inline void SetKeyFields(const TTableSpec& spec, uint8_t* row) {
    const auto put = [&](uint16_t at, const auto& value) { std::memcpy(row + at, &value, sizeof value); };
    for (const TIndexSpec& index : spec.Indexes) {
        for (const TKeyPart& p : index.Parts) {
            switch (p.Code) {
                case TKeyCode::Int:
                case TKeyCode::WordOfInt: put(p.Offset, int32_t{kKeyFieldValue}); break;
                case TKeyCode::SmallInt:
                case TKeyCode::SmallIntLast:
                case TKeyCode::WordOfSmallInt: put(p.Offset, int16_t{kKeyFieldValue}); break;
                case TKeyCode::Word: put(p.Offset, uint16_t{kKeyFieldValue}); break;
                case TKeyCode::Char:
                case TKeyCode::CharZero: row[p.Offset] = 'A'; break;
                case TKeyCode::BoolState: row[p.Offset] = 1; break;
                case TKeyCode::Kind:
                case TKeyCode::KindOrFill: row[p.Offset] = 1; break;
                case TKeyCode::Str:
                case TKeyCode::StrTrim:
                    row[p.Offset] = 1;
                    row[p.Offset + 1] = 'A';
                    break;
                case TKeyCode::Guid:
                case TKeyCode::Guid36: put(p.Offset, TGUID{0x1234567, 0x89, 0xAB, {1, 2, 3, 4, 5, 6, 7, 8}}); break;
                case TKeyCode::Text:
                case TKeyCode::Const:
                case TKeyCode::Fill:
                case TKeyCode::ProjectText:
                case TKeyCode::ProjectSmallInt: break;
            }
        }
    }
}
