#pragma once
// Records of the project list database (database letter W): the project (table 'A'), its summary
// (table 'D') and its special data (table 'F'). Each begins with the 48-byte record header.

#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"

#pragma pack(push, 1)

// Project record of TTbYProjekt, record version 811 (1024 bytes). The usage fields 850-989 are
// stamped whenever a project's settings are saved for the project list.
#define t_YProjekt_FIELDS(X, R)                  \
    X(R, FIELD, 0, Header, TDbRecordHeader)      \
    X(R, FIELD, 48, Id, TDbEntityId)             \
    X(R, FIELD, 52, SortNr, uint16_t)            \
    X(R, FIELD, 54, Bezeichnung, TShortString<100>) \
    X(R, FIELD, 155, Reserve155, uint8_t)        \
    X(R, FIELD, 156, ID_PjHaupt, int32_t)        \
    X(R, FIELD, 160, Flag160, uint8_t)           \
    X(R, FIELD, 161, ID_PjLeiter, int32_t)       \
    X(R, FIELD, 165, Datum, int32_t)             \
    X(R, FIELD, 169, Value169, int32_t)          \
    X(R, FIELD, 173, Text173, TShortString<255>) \
    X(R, FIELD, 429, Pfad, TShortString<255>)    \
    X(R, FIELD, 685, ZArt, char)                 \
    X(R, FIELD, 686, PjTyp, char)                \
    X(R, FIELD, 687, PjNr, TShortString<60>)     \
    X(R, FIELD, 748, Guid, TRecordGuid)          \
    X(R, NOTI, 764, Reserve764, TRawBytes<86>)   \
    X(R, FIELD, 850, LastUser, TShortString<30>) \
    X(R, FIELD, 881, FirstUser, TShortString<30>) \
    X(R, FIELD, 912, LastMachine, TShortString<30>) \
    X(R, FIELD, 943, FirstMachine, TShortString<30>) \
    X(R, DATE, 974, LastStart, double)           \
    X(R, DATE, 982, FirstStart, double)          \
    X(R, FIELD, 990, IdCurrency, int16_t)        \
    X(R, NOTI, 992, Reserve992, TRawBytes<32>)
struct t_YProjekt {
    NIM_FIELDS(t_YProjekt_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YProjekt)
};
NIM_LAYOUT(t_YProjekt, 1024, t_YProjekt_FIELDS)

// Project summary record of TTbYProjektSummary (190 bytes): twelve amounts per project.
#define t_YProjektSummary_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)                 \
    X(R, FIELD, 48, IdPrj, TDbEntityId)                     \
    X(R, FIELD, 52, IdWaehrung, int16_t)                    \
    X(R, FIELD, 54, Summen, std::array<t_WaeBetrag, 12>)    \
    X(R, FIELD, 174, Value174, double)                      \
    X(R, NOTI, 182, Reserve182, TRawBytes<8>)
struct t_YProjektSummary {
    NIM_FIELDS(t_YProjektSummary_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YProjektSummary)
};
NIM_LAYOUT(t_YProjektSummary, 190, t_YProjektSummary_FIELDS)

// Project special-data record of TTbYProjektSpezial (71 bytes).
#define t_YProjektSpezial_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbRecordHeader)     \
    X(R, FIELD, 48, IdPrj, TDbEntityId)         \
    X(R, FIELD, 52, Code52, TShortString<2>)    \
    X(R, FIELD, 55, Code55, TShortString<4>)    \
    X(R, FIELD, 60, KzLand, TShortString<2>)    \
    X(R, FIELD, 63, SAPSystem, TShortString<3>) \
    X(R, FIELD, 67, Mandant, int32_t)
struct t_YProjektSpezial {
    NIM_FIELDS(t_YProjektSpezial_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YProjektSpezial)
};
NIM_LAYOUT(t_YProjektSpezial, 71, t_YProjektSpezial_FIELDS)

#pragma pack(pop)
