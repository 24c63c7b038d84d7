#pragma once
// Records of the address database (database letter U): the address book (types, companies, branch
// offices, persons, postal addresses, telephone and e-mail entries, bank accounts) and the address
// references. Each begins with the 48-byte record header; the company's qualification and rating
// records are t_YFirmaQM_DB_VERSION_250001 and t_YFirmaNB_DB_VERSION_250001 of YTypen.h. Bytes no
// field names here are stored and copied with the row as they are.
//
// Owner codes: an address, account or telephone row belongs to a branch office ('G') or a person
// ('P'), named by the owner's id.

#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"

#pragma pack(push, 1)

// Address type of TTbYTyp (74 bytes): Kz 'T' telephone, 'A' address, 'F' company type.
#define t_YTyp_FIELDS(X, R)                 \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Kz, char)               \
    X(R, FIELD, 49, Id, TDbEntityId)        \
    X(R, FIELD, 53, Bezeichnung, TShortString<20>)
struct t_YTyp {
    NIM_FIELDS(t_YTyp_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YTyp)
};
NIM_LAYOUT(t_YTyp, 74, t_YTyp_FIELDS)

// Company of TTbYFirma, record version 811 (752 bytes). Of the four Integer references the first
// is the company type, the second and third its qualification and rating rows; the fourth and the
// company's other data are carried, not read.
#define t_YFirma_FIELDS(X, R)                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)     \
    X(R, FIELD, 48, ID, TDbEntityId)            \
    X(R, FIELD, 52, Sz, int32_t)                \
    X(R, NOTI, 56, Data56, TRawBytes<204>)      \
    X(R, FIELD, 260, Typ_ID, TDbEntityId)       \
    X(R, NOTI, 264, Data264, TRawBytes<5>)      \
    X(R, FIELD, 269, FirmaQM_ID, TDbEntityId)   \
    X(R, FIELD, 273, FirmaNB_ID, TDbEntityId)   \
    X(R, NOTI, 277, Data277, TRawBytes<187>)    \
    X(R, FIELD, 464, IdRef464, TDbEntityId)     \
    X(R, NOTI, 468, Data468, TRawBytes<103>)    \
    X(R, FIELD, 571, Flag571, uint8_t)          \
    X(R, FIELD, 572, Flag572, uint8_t)          \
    X(R, FIELD, 573, Flag573, uint8_t)          \
    X(R, FIELD, 574, Flag574, uint8_t)          \
    X(R, NOTI, 575, Data575, TRawBytes<60>)     \
    X(R, FIELD, 635, Value635, int32_t)         \
    X(R, FIELD, 639, Text639, TShortString<41>) \
    X(R, FIELD, 681, GUID, TRecordGuid)         \
    X(R, NOTI, 697, Data697, TRawBytes<55>)
struct t_YFirma {
    NIM_FIELDS(t_YFirma_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YFirma)
};
NIM_LAYOUT(t_YFirma, 752, t_YFirma_FIELDS)

// Branch office of TTbYGeschaeftsstelle (544 bytes).
#define t_YGeschaeftsstelle_FIELDS(X, R)         \
    X(R, FIELD, 0, Header, TDbRecordHeader)      \
    X(R, FIELD, 48, ID, TDbEntityId)             \
    X(R, FIELD, 52, szFirma, int32_t)            \
    X(R, FIELD, 56, Name, TShortString<40>)      \
    X(R, FIELD, 97, Firma_ID, TDbEntityId)       \
    X(R, FIELD, 101, EinsatzOrt, TBoolArray10)   \
    X(R, FIELD, 111, BID_ID, TShortString<255>)  \
    X(R, FIELD, 367, KurzName, TShortString<40>) \
    X(R, FIELD, 408, GUID, TRecordGuid)          \
    X(R, FIELD, 424, Firma_GUID, TRecordGuid)    \
    X(R, NOTI, 440, Reserve440, TRawBytes<104>)
struct t_YGeschaeftsstelle {
    NIM_FIELDS(t_YGeschaeftsstelle_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YGeschaeftsstelle)
};
NIM_LAYOUT(t_YGeschaeftsstelle, 544, t_YGeschaeftsstelle_FIELDS)

// Person of TTbYPerson (304 bytes). YGeschaeftsstelle_ID $7FFFFFFE: a person without branch office.
#define t_YPerson_FIELDS(X, R)                       \
    X(R, FIELD, 0, Header, TDbRecordHeader)          \
    X(R, FIELD, 48, ID, TDbEntityId)                 \
    X(R, FIELD, 52, szGs, int32_t)                   \
    X(R, FIELD, 56, Name, TShortString<40>)          \
    X(R, FIELD, 97, Titel, TShortString<40>)         \
    X(R, FIELD, 138, Anrede, TShortString<40>)       \
    X(R, FIELD, 179, Geburtstag, int32_t)            \
    X(R, FIELD, 183, YGeschaeftsstelle_ID, TDbEntityId) \
    X(R, FIELD, 187, Position, TShortString<40>)     \
    X(R, FIELD, 228, KurzName, TShortString<40>)     \
    X(R, FIELD, 269, GUID, TRecordGuid)              \
    X(R, FIELD, 285, YGeschaeftsstelle_GUID, TRecordGuid) \
    X(R, NOTI, 301, Reserve301, TRawBytes<3>)
struct t_YPerson {
    NIM_FIELDS(t_YPerson_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YPerson)
};
NIM_LAYOUT(t_YPerson, 304, t_YPerson_FIELDS)

// Postal address of TTbYAnschrift (272 bytes), one per owner and address type.
#define t_YAnschrift_FIELDS(X, R)                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)         \
    X(R, FIELD, 48, Typ_ID, TDbEntityId)            \
    X(R, FIELD, 52, Bezug_ID, TDbEntityId)          \
    X(R, FIELD, 56, Bezug_Kz, char)                 \
    X(R, FIELD, 57, Land, TShortString<20>)         \
    X(R, FIELD, 78, Bezug_GUID, TRecordGuid)        \
    X(R, NOTI, 94, Data94, TRawBytes<5>)            \
    X(R, FIELD, 99, LandBez, TShortString<4>)       \
    X(R, FIELD, 104, PLZ, TShortString<20>)         \
    X(R, FIELD, 125, Ort, TShortString<40>)         \
    X(R, FIELD, 166, Strasse, TShortString<40>)     \
    X(R, FIELD, 207, ArtStaat, TShortString<12>)    \
    X(R, FIELD, 220, NameStaat, TShortString<4>)    \
    X(R, FIELD, 225, Bundesland, TShortString<46>)
struct t_YAnschrift {
    NIM_FIELDS(t_YAnschrift_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YAnschrift)
};
NIM_LAYOUT(t_YAnschrift, 272, t_YAnschrift_FIELDS)

// Telephone or e-mail entry of TTbYTeleMedia (336 bytes), one per owner and type.
#define t_YTeleMedia_FIELDS(X, R)                 \
    X(R, FIELD, 0, Header, TDbRecordHeader)       \
    X(R, FIELD, 48, Bezug_ID, TDbEntityId)        \
    X(R, FIELD, 52, Bezug_Kz, char)               \
    X(R, FIELD, 53, Typ_ID, TDbEntityId)          \
    X(R, FIELD, 57, Eintrag, TShortString<255>)   \
    X(R, FIELD, 313, Bezug_GUID, TRecordGuid)     \
    X(R, NOTI, 329, Reserve329, TRawBytes<7>)
struct t_YTeleMedia {
    NIM_FIELDS(t_YTeleMedia_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YTeleMedia)
};
NIM_LAYOUT(t_YTeleMedia, 336, t_YTeleMedia_FIELDS)

// Bank account of TTbYKonto (1152 bytes); the account's own data is carried, not read.
#define t_YKonto_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, TDbEntityId)               \
    X(R, FIELD, 52, Bezug_ID, TDbEntityId)         \
    X(R, FIELD, 56, Bezug_Kz, char)                \
    X(R, NOTI, 57, Data57, TRawBytes<1073>)        \
    X(R, FIELD, 1130, Bezug_GUID, TRecordGuid)     \
    X(R, NOTI, 1146, Reserve1146, TRawBytes<6>)
struct t_YKonto {
    NIM_FIELDS(t_YKonto_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YKonto)
};
NIM_LAYOUT(t_YKonto, 1152, t_YKonto_FIELDS)

// Address reference of TTbYAdrBez, record version 806 and later (96 bytes): the address (branch
// office 'G' or person 'P') serving a thing of kind Bezug_Kz in the project numbered Bezug_PrjNr.
#define t_YAdrBez_FIELDS(X, R)                     \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, Adr_ID, TDbEntityId)           \
    X(R, FIELD, 52, Adr_Kz, char)                  \
    X(R, FIELD, 53, Bezug_ID, TDbEntityId)         \
    X(R, FIELD, 57, Bezug_Kz, char)                \
    X(R, FIELD, 58, Bezug_PrjNr, TShortString<20>) \
    X(R, FIELD, 79, BezugTyp, char)                \
    X(R, FIELD, 80, Adr_GUID, TRecordGuid)
struct t_YAdrBez {
    NIM_FIELDS(t_YAdrBez_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YAdrBez)
};
NIM_LAYOUT(t_YAdrBez, 96, t_YAdrBez_FIELDS)

#pragma pack(pop)

// Person without branch office (YGeschaeftsstelle_ID), as distinct from no id.
inline constexpr TDbEntityId kNoBranchOffice = 0x7FFFFFFE;
// The address tables' sort numbers start here.
inline constexpr int32_t kAddressFirstSortNumber = 64000;
