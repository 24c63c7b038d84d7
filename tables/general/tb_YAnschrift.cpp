/*
 * Describes the table of postal addresses purely as data: key, defaults, checks, compared fields
 * and dump fields, which Spec gathers into one description for the table base class. No method is
 * overridden here, so a change of behaviour means a change to one of these lists. The lists name
 * record fields independently of each other, so a new field has to be entered in each one that
 * should know it.
 */
#include "tables/general/tb_YAnschrift.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_YAnschrift;

constexpr TKeyPart kKey1[] = {NIM_KEY_CHAR(R, Bezug_Kz), NIM_KEY_INT(R, Bezug_ID), NIM_KEY_INT(R, Typ_ID)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// Owner and type start unset and together form the whole key, so the caller fills them before
// writing; rows left at these defaults would all meet under one key.
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Bezug_ID, NoId), NIM_DEFAULT(R, Typ_ID, NoId),
                                       NIM_DEFAULT(R, Bezug_Kz, KeyFiller), NIM_DEFAULT_TEXT(R, NameStaat, "D")};

// The order matters: Bezug_Kz is checked first and ends the run while it is still KeyFiller,
// because the owner check needs it to choose the table in which Bezug_ID is looked up.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Bezug_ID),
    NIM_CHECK_FOREIGN(R, Typ_ID, "Typ_ID", NoId, dfYOffice, "TTbYTyp"),
    NIM_CHECK_DOMAIN(R, Bezug_Kz, "Bezug_Kz", 'G', kYOfficeOwnerDomain),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, Bezug_Kz, "Bezug_Kz", KeyFiller),
    NIM_CHECK_OWNER(R, Bezug_ID, "Bezug_ID", Bezug_Kz, kYOfficeOwners),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, Bezug_ID, "Bezug_ID", NoId),
};

// The same twelve fields as in kDump, key fields included.
constexpr TEqualField kEqual[] = {
    NIM_EQUAL_FIELD(R, Bezug_ID), NIM_EQUAL_FIELD(R, Bezug_Kz),  NIM_EQUAL_FIELD(R, Typ_ID),
    NIM_EQUAL_FIELD(R, Land),     NIM_EQUAL_FIELD(R, Bundesland), NIM_EQUAL_FIELD(R, LandBez),
    NIM_EQUAL_FIELD(R, PLZ),      NIM_EQUAL_FIELD(R, Ort),        NIM_EQUAL_FIELD(R, Strasse),
    NIM_EQUAL_FIELD(R, ArtStaat), NIM_EQUAL_FIELD(R, NameStaat),  NIM_EQUAL_FIELD(R, Bezug_GUID),
};

constexpr TDumpField kDump[] = {
    NIM_DUMP(R, Typ_ID, Id11),  NIM_DUMP(R, Bezug_ID, Id11),   NIM_DUMP(R, Bezug_Kz, Char),
    NIM_DUMP(R, Land, Str),     NIM_DUMP(R, Bezug_GUID, Guid), NIM_DUMP(R, LandBez, Str),
    NIM_DUMP(R, PLZ, Str),      NIM_DUMP(R, Ort, Str),         NIM_DUMP(R, Strasse, Str),
    NIM_DUMP(R, ArtStaat, Str), NIM_DUMP(R, NameStaat, Str),   NIM_DUMP(R, Bundesland, Str),
};
}  // namespace

const TTableSpec& TTbYAnschrift::Spec() {
    static const TTableSpec spec{.ClassName = "TTbYAnschrift",
                                 .DbKind = dfYOffice,
                                 .TableLetter = 'G',
                                 .DbRecLen = kYOfficeDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimYAnschriftRecord,
                                 .Dump = kDump,
                                 .CallerChosenKeys = "1",
                                 .EqualFields = kEqual};
    return spec;
}
