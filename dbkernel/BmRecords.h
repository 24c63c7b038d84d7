#pragma once
// Records of the Bm database: module data attached to records of other tables. A location ('A')
// belongs to one record of any table (OwnerTable: its database and table letter, OwnerKey: its
// key); paths ('B') belong to a location; contents ('C') carry creation and change stamps;
// relations ('D') link a location to a content (kind 1) or start from a content (kind 2); links
// ('E') and texts ('F') belong to a content. Each begins with the 48-byte record header. Fields
// without a name are carried with their defaults.

#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"

#pragma pack(push, 1)

// Location (145 bytes).
#define t_BmLocation_FIELDS(X, R)                  \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, Id, TDbEntityId)               \
    X(R, FIELD, 52, Value52, int32_t)              \
    X(R, FIELD, 56, OwnerTable, TShortString<2>)   \
    X(R, FIELD, 59, OwnerKey, TShortString<60>)    \
    X(R, FIELD, 120, Guid, TRecordGuid)            \
    X(R, FIELD, 136, Byte136, uint8_t)             \
    X(R, FIELD, 137, Byte137, uint8_t)             \
    X(R, FIELD, 138, Byte138, uint8_t)             \
    X(R, FIELD, 139, Byte139, uint8_t)             \
    X(R, FIELD, 140, Kind, uint8_t)                \
    X(R, FIELD, 141, Value141, int32_t)
struct t_BmLocation {
    NIM_FIELDS(t_BmLocation_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_BmLocation)
};
NIM_LAYOUT(t_BmLocation, 145, t_BmLocation_FIELDS)

// Path of a location (142 bytes).
#define t_BmPath_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, IdLocation, TDbEntityId)       \
    X(R, FIELD, 52, SzPath, int16_t)               \
    X(R, FIELD, 54, Value54, int32_t)              \
    X(R, FIELD, 58, OwnerTable, TShortString<2>)   \
    X(R, FIELD, 61, OwnerKey, TShortString<60>)    \
    X(R, FIELD, 122, Guid, TRecordGuid)            \
    X(R, FIELD, 138, Byte138, uint8_t)             \
    X(R, FIELD, 139, Byte139, uint8_t)             \
    X(R, FIELD, 140, Byte140, uint8_t)             \
    X(R, FIELD, 141, Byte141, uint8_t)
struct t_BmPath {
    NIM_FIELDS(t_BmPath_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_BmPath)
};
NIM_LAYOUT(t_BmPath, 142, t_BmPath_FIELDS)

// Content with its creation and change stamps (101 bytes); dates and times as the host's integers.
#define t_BmContent_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)           \
    X(R, FIELD, 48, Id, TDbEntityId)                  \
    X(R, FIELD, 52, Byte52, uint8_t)                  \
    X(R, FIELD, 53, Byte53, uint8_t)                  \
    X(R, FIELD, 54, Modul, uint8_t)                   \
    X(R, FIELD, 55, CreatedById, int32_t)             \
    X(R, FIELD, 59, CreatedByName, TShortString<10>)  \
    X(R, FIELD, 70, CreatedDate, int32_t)             \
    X(R, FIELD, 74, CreatedTime, int32_t)             \
    X(R, FIELD, 78, ChangedById, int32_t)             \
    X(R, FIELD, 82, ChangedByName, TShortString<10>)  \
    X(R, FIELD, 93, ChangedDate, int32_t)             \
    X(R, FIELD, 97, ChangedTime, int32_t)
struct t_BmContent {
    NIM_FIELDS(t_BmContent_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_BmContent)
};
NIM_LAYOUT(t_BmContent, 101, t_BmContent_FIELDS)

// Relation between side A and side B (69 bytes).
#define t_BmRelation_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbRecordHeader)   \
    X(R, FIELD, 48, Kind, uint8_t)            \
    X(R, FIELD, 49, IdA, TDbEntityId)         \
    X(R, FIELD, 53, SzA, int16_t)             \
    X(R, FIELD, 55, IdB, TDbEntityId)         \
    X(R, FIELD, 59, SzB, int16_t)             \
    X(R, FIELD, 61, CreatedDate, int32_t)     \
    X(R, FIELD, 65, CreatedTime, int32_t)
struct t_BmRelation {
    NIM_FIELDS(t_BmRelation_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_BmRelation)
};
NIM_LAYOUT(t_BmRelation, 69, t_BmRelation_FIELDS)

// Link of a content (314 bytes).
#define t_BmLink_FIELDS(X, R)                    \
    X(R, FIELD, 0, Header, TDbRecordHeader)      \
    X(R, FIELD, 48, Id, TDbEntityId)             \
    X(R, FIELD, 52, IdContent, TDbEntityId)      \
    X(R, FIELD, 56, SzLink, int16_t)             \
    X(R, FIELD, 58, LinkText, TShortString<255>)
struct t_BmLink {
    NIM_FIELDS(t_BmLink_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_BmLink)
};
NIM_LAYOUT(t_BmLink, 314, t_BmLink_FIELDS)

// Text of a content, the caller's record (67 bytes): the text lies in a buffer of TextLen + 1 bytes
// (the last #0) that the record owns. Stored, the record is the 59 bytes before Text followed by
// TextLen bytes of text.
#define t_BmText_FIELDS(X, R)                 \
    X(R, FIELD, 0, Header, TDbRecordHeader)   \
    X(R, FIELD, 48, Kind, uint8_t)            \
    X(R, FIELD, 49, IdOwner, TDbEntityId)     \
    X(R, FIELD, 53, SzText, int16_t)          \
    X(R, FIELD, 55, TextLen, int32_t)         \
    X(R, NOTI, 59, Text, char*)
struct t_BmText {
    NIM_FIELDS(t_BmText_FIELDS)
};
NIM_LAYOUT(t_BmText, 67, t_BmText_FIELDS)

#pragma pack(pop)

// The stored part of a text before the text itself.
inline constexpr int kBmTextFixedLen = 59;
// The record length of the Bm database.
inline constexpr int kBmDbRecLen = 424;
