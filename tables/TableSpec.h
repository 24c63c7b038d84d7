#pragma once
// Table classes as data. A table class is a TTableSpec (what it stores and how it keys, fills,
// checks, converts, dumps and cascades) and a thin class over TSpecTable (SpecTable.h) that adds
// code only where its behaviour cannot be written as data.
//
// How a table is declared (tables/boq/tb_Texte.* and tb_Beschr.* are complete ones):
//
//   // tb_Foo.h
//   class TTbFoo : public TSpecTableClass<TTbFoo> {
//   public:
//       using TSpecTableClass::TSpecTableClass;
//       static const TTableSpec& Spec();
//   };
//   bool DeleteFooRecs(char index, const std::string& key);   // unit routine, if the table has one
//
//   // tb_Foo.cpp
//   namespace {
//   using R = t_Foo;
//   // Keys: one part per field, in key order; NIM_KEY_* check the field's type and size.
//   constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
//   constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, Kz), NIM_KEY_SMALLINT(R, IdLang)};
//   constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
//   // Defaults after the zero fill. Every amount of the layout (t_WaeBetrag, arrays of them)
//   // starts with currency -1 and gets the database path's currency on save without being listed.
//   constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Ust, -1.0),
//       NIM_DEFAULT_EACH(R, OZSchrittweiteGT, -1), NIM_DEFAULT_TEXT(R, GwlEinheit, "Months")};
//   // Fills on save, each only where the field is unset; project values are read by field.
//   constexpr TSaveRule kSave[] = {NIM_SAVE_GUID(R, Guid), NIM_SAVE_LANGUAGE(R, IdLang),
//       NIM_SAVE_OPTION(R, UseLongKT, ProjectField<&TProjectData::UseLongKT>),
//       NIM_SAVE_DOUBLE(R, Ust, -1.0, ProjectField<&TProjectData::Mwst>),
//       NIM_SAVE_TEXT_OF_PROJECT(R, PosMaske, ProjectField<&TProjectData::OZFormat>)};
//   constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, Id), NIM_CHECK_DOMAIN(R, Kz, "Kz", '\x04', "A=..., B=...")};
//   // Conversion steps, in ascending version order (checked when the class is registered).
//   constexpr TConvertAction kTo735[] = {ConvertInsertZeros(143, 10)};
//   constexpr TConvertStep kConversions[] = {{735, TConvertWhen::Below, 223, TConvertBase::Keep, kTo735}};
//   // Cascade: routines by id (DeleteRoutines.h), keys built from the row read; a step runs in
//   // every data folder unless it names its folders, and the folder picks the routine's twin.
//   constexpr TKeyPart kLines[] = {NIM_KEY_INT(R, Id), KeyConst('F')};
//   constexpr TCascadeStep kCascade[] = {{TDeleteRoutineId::DeleteTextzeileRecs, '1', kLines}};
//   }  // namespace
//   const TTableSpec& TTbFoo::Spec() {
//       static const TTableSpec spec{.ClassName = "TTbFoo", .DbKind = dfLV, .TableLetter = 'X',
//           .DbRecLen = 1916, .RecordSize = sizeof(R), .Layout = &LayoutOf<R>(), .Indexes = kIndexes,
//           .Defaults = kDefaults, .SaveRules = kSave, .Checks = kChecks, .ViewGuid = IID_INimFooRecord,
//           .Conversions = kConversions, .Cascade = kCascade};
//       return spec;
//   }
//   bool DeleteFooRecs(char index, const std::string& key) {
//       return RunDeleteRecs<TTbFoo>(TDeleteRoutineId::DeleteFooRecs, {}, index, key);
//   }
//
//   // the host's list of table classes (host/TableClasses.cpp), once per class, with the routines
//   // it builds (a routine of its own code as {id, function}); its line in DeleteRoutines.h says Built:
//   Table<TTbFoo>({TDeleteRoutineId::DeleteFooRecs}),
//
//   // The twins of a delete are the same cascade in another data folder (DataFolder.h):
//   bool TTbFoo::DeleteKatRec(char i, const std::string& k) { return DeleteIn(InFolder(TDataFolder::Catalogue), i, k); }
//   bool DeleteKatFooRecs(char i, const std::string& k) {
//       return RunDeleteRecs<TTbFoo>(TDeleteRoutineId::DeleteFooRecs, InFolder(TDataFolder::Catalogue), i, k);
//   }
//
// Facilities beyond that, each a field of TTableSpec or a kind of its parts:
// - Key parts: NIM_KEY_INT/SMALLINT/SMALLINT_LAST/WORD/WORD_OF_INT/WORD_OF_SMALLINT/CHAR/CHAR0/BOOLSTATE/STR/GUID/GUID36, KeyConst,
//   KeyFill (an intended wildcard tail), NIM_KEY_TEXT (a short string as it stands: cascades only) and
//   KeyProjectText / KeyProjectSmallInt (a value of the active project: cascades only; without a
//   project the step is passed). An index value class of a Part (TTbBeschr_Index_5) is the index's
//   parts in a TSpecIndexOf<...> with one accessor line per property (SpecTable.h).
// - Amounts: .Amounts = TAmounts::DefaultsOnly where the table fills currencies itself, ::None
//   where it leaves them; .AmountsKeptOnSave lists amounts the save leaves at -1.
// - .SaveNeedsProject: the save rules run only while a project is active.
// - .AlsoIn: a second database kind whose databases hold the table too (registered under both).
// - Variable-length records: .VarTail = &kTail, a TVarTail giving the fixed part, where the
//   length stands and where the caller's record keeps its pointer (or an inline zero-terminated
//   text); data move, record length, freeing, clearing, record objects and copies follow from it.
// - Dump: columns (.Dump) or the record type's own texts (.DumpTexts = &RecordTextsOf<R>), the
//   rows walked by .DumpFilterIndex.
// - Conversions: TConvertBase::Keep (old bytes with insertions) or ::Fresh (zeros), actions that
//   copy, move texts with their length clamped, insert zeros/values/currencies, widen, convert
//   Integer to Double, make GUIDs and their text, and ConvertCode (a step that calls code); a step
//   may leave the stored length alone (.SetsLength = false) and run only for short records.
// - Cascade: .Folders / .DeepOnly choose the data folders of a step (a test asks for a twin of the
//   routine in each; a table that lives in the project folder only names kProjectFolder), .Kind1 /
//   .Kind2 hand text kinds to the routine, .ResultIgnored marks a routine whose answer says
//   nothing; .EmptyKeyAnswer is the answer of a delete with an empty or wildcard key (nothing is
//   deleted either way). A step that fails keeps the row (DeleteRunner.h).
//
// Behaviour no data describes goes into overrides that call the TSpecTable operation: DeleteWith
// (a cascade with code), RunChecks / a TCheckOp::Code step, TStdTB::GetNextFreeKey. A foreign-key
// check whose target class is not registered (not built yet) checks nothing and keeps the value,
// as a cascade into such a table deletes nothing.
//
// Keys: numbers are zero-padded, negative numbers '-' and digits, the none value of a type (NoId,
// NoSmallInt, NoWord) #4 over the width.

#include "config/c_ProjectData.h"
#include "dbaccess/IDataCheck.h"
#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"
#include "platform/guid.h"
#include "tables/DeleteRoutines.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Values of the active project, read by field: getters over its settings record.

using TProjectIntOf = int32_t (*)(const TProjectData& project, int element);
using TProjectDoubleOf = double (*)(const TProjectData& project, int element);
using TProjectTextOf = std::string (*)(const TProjectData& project, int element);

namespace spec_detail {
template <class M>
constexpr decltype(auto) Element(const M& m, int element) {
    if constexpr (requires { m[0]; } && !std::is_same_v<M, std::string>)
        return m[static_cast<size_t>(element)];
    else
        return (m);
}
// The field a chain of member pointers names, from the settings record on.
template <auto... Members>
constexpr decltype(auto) FieldAt(const TProjectData& project) {
    return (project.*....*Members);
}
template <class Out, auto... Members>
Out FieldOf(const TProjectData& project, int element) {
    const auto& v = Element(FieldAt<Members...>(project), element);
    if constexpr (std::is_same_v<Out, std::string>)
        return std::string(v);
    else
        return static_cast<Out>(v);
}
// The getter type of a field: text for strings, Double for floating point, else Integer.
template <auto... Members>
struct FieldGetter {
    using M = std::remove_cvref_t<decltype(Element(FieldAt<Members...>(std::declval<const TProjectData&>()), 0))>;
    using Out = std::conditional_t<std::is_same_v<M, std::string>, std::string,
                                   std::conditional_t<std::is_floating_point_v<M>, double, int32_t>>;
    static constexpr Out (*Get)(const TProjectData&, int) = &FieldOf<Out, Members...>;
};
}  // namespace spec_detail

// The getter of a field of the settings record (an element of an array field by the element
// number; a field of a field by the chain): ProjectField<&TProjectData::Mwst>,
// ProjectField<&TProjectData::OZSchrittweiteGT>, ProjectField<&TProjectData::PrintOptionAV,
// &TPrintOptionAV::DruckeVortext>.
template <auto... Members>
inline constexpr auto ProjectField = spec_detail::FieldGetter<Members...>::Get;
// The project's identifier (the settings record keeps it behind an accessor).
inline std::string ProjectIdentifier(const TProjectData& project, int) { return project.Identifier(); }

// ---------------------------------------------------------------------------------------------
// Keys

enum class TKeyCode : uint8_t {
    Int,              // Integer field, 11 characters
    SmallInt,         // SmallInt field, 6 characters
    SmallIntLast,     // SmallInt field, 6 characters; a negative value as its unsigned 16-bit value
                      // (65536 + value), so that it sorts after the others
    Word,             // Word field, 6 characters
    WordOfInt,        // Integer field keyed in the Word form (its low 16 bits), 6 characters
    WordOfSmallInt,   // SmallInt field keyed in the Word form (-1 is 65535: #4), read back as a SmallInt
    Char,             // AnsiChar field, the character itself
    CharZero,         // AnsiChar field; #0 stands as '0' in the key
    BoolState,        // Boolean byte through TBooleanState: ' ' False, 'X' True, #4 unknown (127)
    Str,              // string[N] field, the host's StrToKey of the width
    Guid,             // TGUID field, 38 characters "{...}"; the empty GUID is #4 over the width
    Guid36,           // TGUID field, its 36-character text without braces (the null GUID's for an empty one)
    Text,             // string[N] field, its characters as they stand (cascade keys only)
    Const,            // no field: the character Value
    Fill,             // no field: Width x #4 (a wildcard tail of a search key)
    ProjectText,      // the active project's text, StrToKey of the width (cascade keys only)
    ProjectSmallInt,  // the active project's number, 6 characters (cascade keys only)
    StrTrim,          // string[N] field trimmed of blanks, then the host's StrToKey of the width
    Kind,             // byte field, the character 'A' + its value
    KindOrFill,       // byte field, 'A' + its value, #4 for 0
};

struct TKeyPart {
    TKeyCode Code;
    uint16_t Offset = 0;  // of the field in the record
    uint8_t Width = 0;    // characters in the key
    char Value = 0;       // of Const
    TProjectTextOf ProjectText = nullptr;
    TProjectIntOf ProjectInt = nullptr;
    uint8_t Capacity = 0;  // Str, Text: the characters the string[N] field holds (a key may be wider)
};

inline constexpr uint8_t kIntKeyWidth = 11;
inline constexpr uint8_t kSmallKeyWidth = 6;
inline constexpr uint8_t kGuidKeyWidth = 38;
inline constexpr uint8_t kGuid36KeyWidth = 36;

namespace spec_detail {
template <class F>
inline constexpr bool kIsShortString = requires { F::kCapacity; };

// A key part on a field of type F, its type checked against the encoding.
template <TKeyCode C, class F>
consteval TKeyPart KeyField(size_t offset, size_t width = 0) {
    if constexpr (C == TKeyCode::Int || C == TKeyCode::WordOfInt)
        static_assert(std::is_integral_v<F> && sizeof(F) == 4, "an Integer key part needs a 4-byte integer field");
    else if constexpr (C == TKeyCode::SmallInt || C == TKeyCode::SmallIntLast || C == TKeyCode::WordOfSmallInt)
        static_assert(std::is_integral_v<F> && std::is_signed_v<F> && sizeof(F) == 2,
                      "a SmallInt key part needs a 2-byte signed field");
    else if constexpr (C == TKeyCode::Word)
        static_assert(std::is_integral_v<F> && std::is_unsigned_v<F> && sizeof(F) == 2,
                      "a Word key part needs a 2-byte unsigned field");
    else if constexpr (C == TKeyCode::Char || C == TKeyCode::CharZero)
        static_assert(sizeof(F) == 1, "a character key part needs a 1-byte field");
    else if constexpr (C == TKeyCode::BoolState)
        static_assert(sizeof(F) == 1, "a Boolean state key part needs a 1-byte field");
    else if constexpr (C == TKeyCode::Str || C == TKeyCode::Text || C == TKeyCode::StrTrim)
        static_assert(kIsShortString<F>, "a string key part needs a string[N] field");
    else if constexpr (C == TKeyCode::Kind || C == TKeyCode::KindOrFill)
        static_assert(std::is_integral_v<F> && sizeof(F) == 1, "a kind key part needs a byte field");
    else if constexpr (C == TKeyCode::Guid || C == TKeyCode::Guid36)
        static_assert(sizeof(F) == 16, "a GUID key part needs a 16-byte field");
    size_t w = width;
    if constexpr (C == TKeyCode::Int) w = kIntKeyWidth;
    if constexpr (C == TKeyCode::SmallInt || C == TKeyCode::SmallIntLast || C == TKeyCode::Word ||
                  C == TKeyCode::WordOfInt || C == TKeyCode::WordOfSmallInt)
        w = kSmallKeyWidth;
    if constexpr (C == TKeyCode::Char || C == TKeyCode::CharZero || C == TKeyCode::BoolState || C == TKeyCode::Kind ||
                  C == TKeyCode::KindOrFill)
        w = 1;
    if constexpr (C == TKeyCode::Guid) w = kGuidKeyWidth;
    if constexpr (C == TKeyCode::Guid36) w = kGuid36KeyWidth;
    if constexpr (C == TKeyCode::Text) w = F::kCapacity;
    uint8_t capacity = 0;
    if constexpr (C == TKeyCode::Str || C == TKeyCode::Text) capacity = static_cast<uint8_t>(F::kCapacity);
    return TKeyPart{C, static_cast<uint16_t>(offset), static_cast<uint8_t>(w), 0, nullptr, nullptr, capacity};
}
}  // namespace spec_detail

#define NIM_KEY_FIELD_(code, Rec, Field, ...) \
    spec_detail::KeyField<TKeyCode::code, decltype(Rec::Field)>(offsetof(Rec, Field) __VA_OPT__(, ) __VA_ARGS__)
#define NIM_KEY_INT(Rec, Field) NIM_KEY_FIELD_(Int, Rec, Field)
#define NIM_KEY_SMALLINT(Rec, Field) NIM_KEY_FIELD_(SmallInt, Rec, Field)
#define NIM_KEY_SMALLINT_LAST(Rec, Field) NIM_KEY_FIELD_(SmallIntLast, Rec, Field)
#define NIM_KEY_WORD(Rec, Field) NIM_KEY_FIELD_(Word, Rec, Field)
#define NIM_KEY_WORD_OF_INT(Rec, Field) NIM_KEY_FIELD_(WordOfInt, Rec, Field)
#define NIM_KEY_WORD_OF_SMALLINT(Rec, Field) NIM_KEY_FIELD_(WordOfSmallInt, Rec, Field)
#define NIM_KEY_CHAR(Rec, Field) NIM_KEY_FIELD_(Char, Rec, Field)
#define NIM_KEY_CHAR0(Rec, Field) NIM_KEY_FIELD_(CharZero, Rec, Field)
#define NIM_KEY_BOOLSTATE(Rec, Field) NIM_KEY_FIELD_(BoolState, Rec, Field)
#define NIM_KEY_STR(Rec, Field, width) NIM_KEY_FIELD_(Str, Rec, Field, width)
#define NIM_KEY_GUID(Rec, Field) NIM_KEY_FIELD_(Guid, Rec, Field)
#define NIM_KEY_GUID36(Rec, Field) NIM_KEY_FIELD_(Guid36, Rec, Field)
#define NIM_KEY_TEXT(Rec, Field) NIM_KEY_FIELD_(Text, Rec, Field)
#define NIM_KEY_STR_TRIM(Rec, Field, width) NIM_KEY_FIELD_(StrTrim, Rec, Field, width)
#define NIM_KEY_KIND(Rec, Field) NIM_KEY_FIELD_(Kind, Rec, Field)
#define NIM_KEY_KIND_OR_FILL(Rec, Field) NIM_KEY_FIELD_(KindOrFill, Rec, Field)
constexpr TKeyPart KeyConst(char c) { return {TKeyCode::Const, 0, 1, c}; }
constexpr TKeyPart KeyFill(uint8_t width) { return {TKeyCode::Fill, 0, width, 0}; }
constexpr TKeyPart KeyProjectText(TProjectTextOf text, uint8_t width) {
    return {TKeyCode::ProjectText, 0, width, 0, text, nullptr};
}
constexpr TKeyPart KeyProjectSmallInt(TProjectIntOf number) {
    return {TKeyCode::ProjectSmallInt, 0, kSmallKeyWidth, 0, nullptr, number};
}

struct TIndexSpec {
    char Letter;                      // '1', '2', ...
    std::span<const TKeyPart> Parts;  // in key order
    int Length = 0;                   // GetLenIndex when the index has another length; 0: the parts' widths
};

// ---------------------------------------------------------------------------------------------
// Record initialisation: the record is zero-filled, every amount of the layout gets currency -1
// (TAmounts), then each default is written.

struct TFieldDefault {
    uint16_t Offset;
    uint8_t Size;            // of the field or of each element: 1, 2, 4 or 8 bytes, little-endian
    int64_t Value;           // the bits to write
    uint8_t Count = 1;       // elements of an array field
    const char* Text = nullptr;  // a string[Size - 1] field's text instead of Value
    bool NewGuid = false;        // a 16-byte field: a new GUID instead of Value
};

namespace spec_detail {
template <class F>
using ElementOf = std::remove_cvref_t<decltype(std::declval<F&>()[0])>;

// The stored bits of `value` in a field of type F (a floating-point field stores the number).
template <class F, class V>
constexpr int64_t DefaultBits(V value) {
    if constexpr (std::is_same_v<F, float>)
        return std::bit_cast<int32_t>(static_cast<float>(value));
    else if constexpr (std::is_same_v<F, double>)
        return std::bit_cast<int64_t>(static_cast<double>(value));
    else
        return static_cast<int64_t>(value);
}
template <class F, class V>
constexpr TFieldDefault Default(size_t offset, V value) {
    static_assert(sizeof(F) == 1 || sizeof(F) == 2 || sizeof(F) == 4 || sizeof(F) == 8, "a default needs a number field");
    return {static_cast<uint16_t>(offset), static_cast<uint8_t>(sizeof(F)), DefaultBits<F>(value)};
}
template <class F, class V>
constexpr TFieldDefault DefaultEach(size_t offset, V value) {
    using E = ElementOf<F>;
    TFieldDefault d = Default<E>(offset, value);
    d.Count = static_cast<uint8_t>(sizeof(F) / sizeof(E));
    return d;
}
template <class F>
constexpr TFieldDefault DefaultText(size_t offset, const char* text) {
    static_assert(kIsShortString<F>, "a text default needs a string[N] field");
    return {static_cast<uint16_t>(offset), static_cast<uint8_t>(sizeof(F)), 0, 1, text};
}
}  // namespace spec_detail

#define NIM_DEFAULT(Rec, Field, value) spec_detail::Default<decltype(Rec::Field)>(offsetof(Rec, Field), value)
// Every element of an array field.
#define NIM_DEFAULT_EACH(Rec, Field, value) spec_detail::DefaultEach<decltype(Rec::Field)>(offsetof(Rec, Field), value)
#define NIM_DEFAULT_TEXT(Rec, Field, text) spec_detail::DefaultText<decltype(Rec::Field)>(offsetof(Rec, Field), text)
// A GUID field: a new GUID in every new record.
namespace spec_detail {
template <class F>
constexpr TFieldDefault DefaultNewGuid(size_t offset) {
    static_assert(sizeof(F) == 16, "a GUID default needs a 16-byte field");
    return {static_cast<uint16_t>(offset), 16, 0, 1, nullptr, true};
}
}  // namespace spec_detail
#define NIM_DEFAULT_NEW_GUID(Rec, Field) spec_detail::DefaultNewGuid<decltype(Rec::Field)>(offsetof(Rec, Field))
// A default inside a field (an element of an array, the currency of an amount): offset, size, bits.
constexpr TFieldDefault DefaultAt(size_t offset, size_t size, int64_t value) {
    return {static_cast<uint16_t>(offset), static_cast<uint8_t>(size), value};
}

// Amounts of the layout (fields of t_WaeBetrag and arrays of them, variant alternatives aside).
enum class TAmounts : uint8_t {
    FromLayout,    // currency -1 on InitRecord; on save -1 becomes the database path's currency
    DefaultsOnly,  // currency -1 on InitRecord; the table fills currencies on save itself
    None,          // the table does neither
};

// ---------------------------------------------------------------------------------------------
// Save rules: what ValidateRecordBeforeUpdate fills into the caller's record, each only where the
// field holds its unset value. The amounts of the layout are filled first (TAmounts).

enum class TSaveRuleKind : uint8_t {
    CurrencyOfPath,     // t_WaeBetrag at Offset: IdWaehrung -1 becomes the database path's currency
    CurrencyIdOfPath,   // SmallInt or Word currency id at Offset: -1 (65535) becomes the path's currency
    NewGuidIfEmpty,     // TGUID at Offset: an empty one becomes a new one
    LanguageOfProject,  // SmallInt at Offset: -1 becomes the active project's language
    ProjectInt,         // a number field (Size bytes, Count elements) holding Unset takes ProjectInt
    ProjectDouble,      // a Double holding Unset (as a number) takes ProjectDouble
    ProjectText,        // an empty string[Size - 1] takes ProjectText, cut to the field
    Text,               // an empty string[Size - 1] takes Text
};
struct TSaveRule {
    TSaveRuleKind Kind;
    uint16_t Offset;
    uint8_t Size = 0;
    uint8_t Count = 1;
    int64_t Unset = 0;
    TProjectIntOf ProjectInt = nullptr;
    TProjectDoubleOf ProjectDouble = nullptr;
    TProjectTextOf ProjectText = nullptr;
    const char* Text = nullptr;
};

namespace spec_detail {
template <class F>
struct ElementType {
    using Type = F;
};
template <class E, size_t N>
struct ElementType<std::array<E, N>> {
    using Type = E;
};
template <class E, size_t N>
struct ElementType<E[N]> {
    using Type = E;
};

template <class F>
constexpr TSaveRule SaveFromProject(size_t offset, int64_t unset, TProjectIntOf value) {
    using E = typename ElementType<F>::Type;
    static_assert(std::is_trivially_copyable_v<E> && sizeof(E) <= 4,
                  "a number taken from the project needs a field of at most 4 bytes");
    return {TSaveRuleKind::ProjectInt, static_cast<uint16_t>(offset), static_cast<uint8_t>(sizeof(E)),
            static_cast<uint8_t>(sizeof(F) / sizeof(E)), unset, value};
}
template <class F>
constexpr TSaveRule SaveDouble(size_t offset, double unset, TProjectDoubleOf value) {
    static_assert(std::is_same_v<F, double>, "a Double rule needs a Double field");
    return {TSaveRuleKind::ProjectDouble, static_cast<uint16_t>(offset), 8, 1, std::bit_cast<int64_t>(unset), nullptr,
            value};
}
// The kind comes from the macro, not from a test of `project`: GCC with -fsanitize=undefined takes
// no comparison of a function's address with null as a constant expression.
template <class F>
constexpr TSaveRule SaveText(TSaveRuleKind kind, size_t offset, TProjectTextOf project, const char* text) {
    static_assert(kIsShortString<F>, "a text rule needs a string[N] field");
    return {kind, static_cast<uint16_t>(offset), static_cast<uint8_t>(sizeof(F)), 1, 0, nullptr, nullptr, project, text};
}
template <class F>
constexpr TSaveRule SaveCurrency(size_t offset) {
    static_assert(std::is_same_v<F, t_WaeBetrag>, "a currency rule needs a t_WaeBetrag field");
    return {TSaveRuleKind::CurrencyOfPath, static_cast<uint16_t>(offset), sizeof(F)};
}
template <class F>
constexpr TSaveRule SaveOfTwoBytes(TSaveRuleKind kind, size_t offset) {
    static_assert(std::is_integral_v<F> && sizeof(F) == 2, "the rule needs a SmallInt or Word field");
    return {kind, static_cast<uint16_t>(offset), 2};
}
template <class F>
constexpr TSaveRule SaveGuid(size_t offset) {
    static_assert(sizeof(F) == 16, "a GUID rule needs a 16-byte field");
    return {TSaveRuleKind::NewGuidIfEmpty, static_cast<uint16_t>(offset), 16};
}
}  // namespace spec_detail

#define NIM_SAVE_CURRENCY(Rec, Field) spec_detail::SaveCurrency<decltype(Rec::Field)>(offsetof(Rec, Field))
#define NIM_SAVE_CURRENCY_ID(Rec, Field) \
    spec_detail::SaveOfTwoBytes<decltype(Rec::Field)>(TSaveRuleKind::CurrencyIdOfPath, offsetof(Rec, Field))
#define NIM_SAVE_GUID(Rec, Field) spec_detail::SaveGuid<decltype(Rec::Field)>(offsetof(Rec, Field))
#define NIM_SAVE_LANGUAGE(Rec, Field) \
    spec_detail::SaveOfTwoBytes<decltype(Rec::Field)>(TSaveRuleKind::LanguageOfProject, offsetof(Rec, Field))
// A number (or each element of an array) holding `unset` takes the project's value.
#define NIM_SAVE_FROM_PROJECT(Rec, Field, unset, ... /* getter */) \
    spec_detail::SaveFromProject<decltype(Rec::Field)>(offsetof(Rec, Field), unset, __VA_ARGS__)
// A Boolean option byte left unset (128) takes the project's option.
#define NIM_SAVE_OPTION(Rec, Field, ... /* getter */) NIM_SAVE_FROM_PROJECT(Rec, Field, 128, __VA_ARGS__)
#define NIM_SAVE_DOUBLE(Rec, Field, unset, ... /* getter */) \
    spec_detail::SaveDouble<decltype(Rec::Field)>(offsetof(Rec, Field), unset, __VA_ARGS__)
#define NIM_SAVE_TEXT_OF_PROJECT(Rec, Field, ... /* getter */)                                            \
    spec_detail::SaveText<decltype(Rec::Field)>(TSaveRuleKind::ProjectText, offsetof(Rec, Field), __VA_ARGS__, \
                                                nullptr)
#define NIM_SAVE_TEXT(Rec, Field, text) \
    spec_detail::SaveText<decltype(Rec::Field)>(TSaveRuleKind::Text, offsetof(Rec, Field), nullptr, text)

// ---------------------------------------------------------------------------------------------
// The check program of DoValidateRecord: steps run in order on the record (and, where a step
// asks, its predecessor) of the table's record view; each checker result is written back.

enum class TCheckOp : uint8_t {
    RecordId,         // SetRecordId(field)
    Message,          // SetMessage(Text + the character field + Text2)
    CheckId,          // field := CheckId(Name, field, predecessor's field)
    ForeignKey,       // field := CheckForeignKey(Name, field, Default, Db, table class Target)
    OwnerByKind,      // field := the foreign-key check of the owner that the kind character at
                      // KindOffset selects in Owners; a kind without owner: field := NoId
    Domain,           // char field := CheckDomain(Name, field, Default, Domain, CodeList or "")
    StopIfDefaultChar,   // the rest runs only when IsDefaultChar(Name, char field, Default) is False
    StopIfDefaultValue,  // the rest runs only when IsDefaultValue(Name, field, Default) is False
    AskDefaultValue,     // IsDefaultValue(Name, field, Default) is asked; its answer changes nothing
    Code,                // the table's own check routine Code (behaviour no data describes)
};

// The owner table of one or more kind characters.
struct TOwnerKind {
    std::string_view Kinds;  // the kind characters
    TNimDBFileTyp Db;
    std::string_view Target;  // table class name
};

struct TCheckStep;
using TCheckCode = void (*)(IDataCheck& check, uint8_t* record, int recordSize, const TCheckStep& step);

struct TCheckStep {
    TCheckOp Op;
    const char* Name;  // the field name passed to the checker, exactly as the table names it
    uint16_t Offset;
    uint8_t Size;      // of the field: 1, 2 or 4 bytes
    int32_t Default = 0;
    const char* Domain = nullptr;                     // Domain; Message: the text before the field
    TNimDBFileTyp Db = dfNONE;                        // ForeignKey
    std::string_view Target = {};                     // ForeignKey: table class name
    std::span<const TOwnerKind> Owners = {};          // OwnerByKind
    uint16_t KindOffset = 0;                          // OwnerByKind
    const char* Text2 = nullptr;                      // Message: the text after the field
    TCheckCode Code = nullptr;                        // Code
    const char* CodeList = nullptr;                   // Domain: the name of the code list, if any
};
#define NIM_CHECK_FIELD_(op, Rec, Field, name)                                                     \
    TCheckOp::op, name, static_cast<uint16_t>(offsetof(Rec, Field)), static_cast<uint8_t>(sizeof(Rec::Field))
#define NIM_CHECK_RECORD_ID(Rec, Field) TCheckStep{NIM_CHECK_FIELD_(RecordId, Rec, Field, #Field)}
#define NIM_CHECK_ID(Rec, Field, name) TCheckStep{NIM_CHECK_FIELD_(CheckId, Rec, Field, name)}
#define NIM_CHECK_MESSAGE(Rec, Field, before, after)                                               \
    TCheckStep { NIM_CHECK_FIELD_(Message, Rec, Field, #Field), 0, before, dfNONE, {}, {}, 0, after }
#define NIM_CHECK_FOREIGN(Rec, Field, name, def, db, target)                                       \
    TCheckStep { NIM_CHECK_FIELD_(ForeignKey, Rec, Field, name), def, nullptr, db, target }
#define NIM_CHECK_OWNER(Rec, Field, name, KindField, owners)                                       \
    TCheckStep {                                                                                   \
        NIM_CHECK_FIELD_(OwnerByKind, Rec, Field, name), NoId, nullptr, dfNONE, {}, owners,        \
            static_cast<uint16_t>(offsetof(Rec, KindField))                                        \
    }
#define NIM_CHECK_DOMAIN(Rec, Field, name, def, domain)                                            \
    TCheckStep { NIM_CHECK_FIELD_(Domain, Rec, Field, name), def, domain }
#define NIM_CHECK_DOMAIN_OF_LIST(Rec, Field, name, def, domain, codeList)                          \
    TCheckStep {                                                                                   \
        NIM_CHECK_FIELD_(Domain, Rec, Field, name), def, domain, dfNONE, {}, {}, 0, nullptr, nullptr, codeList \
    }
#define NIM_CHECK_STOP_IF_DEFAULT_CHAR(Rec, Field, name, def)                                      \
    TCheckStep { NIM_CHECK_FIELD_(StopIfDefaultChar, Rec, Field, name), def }
#define NIM_CHECK_STOP_IF_DEFAULT_VALUE(Rec, Field, name, def)                                     \
    TCheckStep { NIM_CHECK_FIELD_(StopIfDefaultValue, Rec, Field, name), def }
#define NIM_CHECK_CODE(Rec, Field, name, owners, KindField, code)                                 \
    TCheckStep {                                                                                   \
        NIM_CHECK_FIELD_(Code, Rec, Field, name), NoId, nullptr, dfNONE, {}, owners,               \
            static_cast<uint16_t>(offsetof(Rec, KindField)), nullptr, code                         \
    }
#define NIM_CHECK_ASK_DEFAULT_VALUE(Rec, Field, name, def)                                         \
    TCheckStep { NIM_CHECK_FIELD_(AskDefaultValue, Rec, Field, name), def }

// ---------------------------------------------------------------------------------------------
// Conversion steps of Convert(version): each rebuilds the record from the old one. Offsets of
// From are in the old record, of To in the new one; bytes the old record does not hold read as
// zero, and nothing is written past the new record.

enum class TConvertOp : uint8_t {
    // Copies and moves
    Copy,            // Len bytes From -> To
    CopyTail,        // the last Len bytes of the old record -> To
    Text,            // string at From -> string[Len] at To, its length clamped to Len, to the old
                     // field (Value characters, 0: not given) and to the old record; the rest zero
    TextIfEmpty,     // Text, only when the new string at To is empty and the old one at From is not
    // Values
    Zero,            // Len zero bytes at To
    SetByte,         // Byte at To := Value
    SetWord,         // Word/SmallInt at To := Value
    SetInt,          // Integer at To := Value
    SetDouble,       // Double at To := Value
    Currency,        // SmallInt at To := the database path's currency
    Amount,          // t_WaeBetrag at To := (0, Value)
    AmountOfPath,    // t_WaeBetrag at To := (0, the database path's currency)
    WidenByte,       // Byte at From -> Integer at To
    WidenSmallInt,   // SmallInt at From -> Integer at To, sign kept
    IntToDouble,     // Integer at From -> Double at To
    NewGuid,         // a new GUID at To
    NewGuidIfEmpty,  // a new GUID at To when the GUID there (in the new record) is empty
    GuidText,        // the braced text of the GUID at From (new record; a new GUID's when it is
                     // empty) -> string[Len] at To
    OemText,         // string[Len] at To (in the new record) through ConvertOemChars
    Code,            // the step's code (Code) on the step's context
    // Insertions of a TConvertBase::Keep step (old-record positions, ascending): the old bytes
    // from At on move up by the inserted bytes.
    InsertZeros,     // Len zero bytes at From
    InsertSmallInt,  // a SmallInt Value at From
    InsertInt,       // an Integer Value at From
    InsertDouble,    // a Double Value at From
    InsertCurrency,  // the path's currency (2 bytes) behind the 8-byte amount at From
};

struct TConvertContext;
using TConvertCode = void (*)(TConvertContext& context);

struct TConvertAction {
    TConvertOp Op;
    uint16_t From = 0;
    uint16_t To = 0;
    uint16_t Len = 0;
    int32_t Value = 0;
    TConvertCode Code = nullptr;
};
constexpr TConvertAction ConvertCopy(uint16_t from, uint16_t to, uint16_t len) { return {TConvertOp::Copy, from, to, len}; }
constexpr TConvertAction ConvertText(uint16_t from, uint16_t to, uint16_t capacity, uint8_t oldCapacity = 0) {
    return {TConvertOp::Text, from, to, capacity, oldCapacity};
}
constexpr TConvertAction ConvertZero(uint16_t to, uint16_t len) { return {TConvertOp::Zero, 0, to, len}; }
constexpr TConvertAction ConvertSet(TConvertOp op, uint16_t to, int32_t value) { return {op, 0, to, 0, value}; }
constexpr TConvertAction ConvertInsertZeros(uint16_t at, uint16_t len) { return {TConvertOp::InsertZeros, at, 0, len}; }
constexpr TConvertAction ConvertInsert(TConvertOp op, uint16_t at, int32_t value = 0) { return {op, at, 0, 0, value}; }
constexpr TConvertAction ConvertCode(TConvertCode code) { return {TConvertOp::Code, 0, 0, 0, 0, code}; }

enum class TConvertWhen : uint8_t {
    Below,                    // stored version < Version
    AtOrBelow,                // stored version <= Version
    BelowAndBelowDbVersion,   // stored version < Version and < the database's version
    Always,                   // every record Convert is called for (Version orders the step only)
};
enum class TConvertBase : uint8_t {
    Fresh,  // the new record starts as zeros
    Keep,   // the new record starts as the old one, with the step's insertions
};
struct TConvertStep {
    int Version;
    TConvertWhen When;
    int NewLength;                            // record length afterwards; 0: the length it has
    TConvertBase Base;
    std::span<const TConvertAction> Actions;
    bool SetsLength = true;                   // the length field and TbVarRecLen take NewLength
    int ReadLengthBelow = 0;                  // runs only when the record read is shorter; 0: any
};

// ---------------------------------------------------------------------------------------------
// Variable-length records: a fixed part, a stored length and a block behind it. In the caller's
// record the block is a separately allocated copy, owned by the record (Pointer), or a
// zero-terminated text inside the record (InlineText).

enum class TVarTailForm : uint8_t {
    Pointer,     // caller: the fixed part and a pointer at PointerAt; stored: the block at FixedLength
    InlineText,  // caller and stored: a text at FixedLength ending in #0; no length field
};
struct TVarTail {
    TVarTailForm Form;
    uint16_t FixedLength;     // stored bytes before the block
    uint16_t LengthAt = 0;    // Pointer: the Integer with the block's length in bytes
    uint16_t PointerAt = 0;   // Pointer: the caller's pointer to its copy
    bool Terminated = false;  // Pointer: the caller's copy has a #0 behind the block
    bool FreeOnEmpty = false; // Pointer: reading an empty block frees the caller's copy (else kept)
    int BufferStep = 0;       // the record buffers grow in steps of this many bytes; 0: the base's
};

// ---------------------------------------------------------------------------------------------
// Dump: one column per field, in order; the caption line first.

enum class TDumpKind : uint8_t {
    Int, SmallInt, Word, Char, Str, Guid,
    Id11,   // Integer as 11 digits at least, zero-padded ("%.11d")
    Bools,  // each byte of the field '1' (True) or '0'
};
struct TDumpField {
    const char* Caption;
    uint16_t Offset;
    TDumpKind Kind;
    uint16_t Size = 0;  // of the field: a text never reads past it
};
#define NIM_DUMP(Rec, Field, kind)                                                                  \
    TDumpField {                                                                                    \
        #Field, static_cast<uint16_t>(offsetof(Rec, Field)), TDumpKind::kind, static_cast<uint16_t>(sizeof(Rec::Field)) \
    }

// ---------------------------------------------------------------------------------------------
// Content comparison: the fields whose values make two rows the same row content.

struct TEqualField {
    uint16_t Offset;
    uint16_t Size;
    bool Text;  // a string[Size - 1]: its length byte and that many characters count
};
#define NIM_EQUAL_FIELD(Rec, Field)                                                                \
    TEqualField {                                                                                  \
        static_cast<uint16_t>(offsetof(Rec, Field)), static_cast<uint16_t>(sizeof(Rec::Field)),    \
            spec_detail::kIsShortString<decltype(Rec::Field)>                                      \
    }

// A dump in the record type's own texts: its caption line (FieldNames) and one line per row
// (ToString), instead of columns.
struct TRecordTexts {
    std::string (*Caption)(char separator);
    std::string (*Line)(const void* record, char separator);
};
template <class R>
inline constexpr TRecordTexts RecordTextsOf{
    &R::FieldNames, [](const void* record, char separator) { return static_cast<const R*>(record)->ToString(separator); }};

// ---------------------------------------------------------------------------------------------
// Delete cascade: before a row goes, each step calls the delete routine Routine (its twin in the
// delete's data folder) with Index and the key built from the row read (the parts refer to this
// table's record).

struct TCascadeStep {
    TDeleteRoutineId Routine;
    char Index;
    std::span<const TKeyPart> Key;
    TFolderSet Folders = kEveryFolder;  // the data folders in which the step runs
    TFolderSet DeepOnly = {};           // of those, where it runs only for a deep delete
    char Kind1 = ' ', Kind2 = ' ';      // the text kinds the routine gets
    bool ResultIgnored = false;         // the routine's answer says nothing about its deletes
};

// ---------------------------------------------------------------------------------------------

// What a table's NotUsedInitRec does with the caller's record.
enum class TNotUsedInit : uint8_t {
    InitRecord,                // InitRecord on it
    Nothing,                   // leaves it as it is
    InitThenValidateWhenOpen,  // InitRecord, then ValidateRecordBeforeUpdate while the database is open
};

struct TTableSpec {
    const char* ClassName;
    TNimDBFileTyp DbKind;
    char TableLetter;
    int DbRecLen;      // VariantRecordSize: the database kind's record length
    int RecordSize;    // StaticRecordSize: the record type's size (the caller's record)
    const TRecordLayout* Layout = nullptr;
    std::span<const TIndexSpec> Indexes = {};
    std::span<const TFieldDefault> Defaults = {};
    TAmounts Amounts = TAmounts::FromLayout;
    std::span<const uint16_t> AmountsKeptOnSave = {};  // offsets of amounts the save leaves at -1
    std::span<const TSaveRule> SaveRules = {};
    bool SaveNeedsProject = false;            // without an active project a save fills nothing
    std::span<const TCheckStep> Checks = {};
    TGUID ViewGuid = {};                      // record view the check program asks for
    bool CheckAsksPredecessor = false;        // the view is asked of the predecessor too
    std::span<const TConvertStep> Conversions = {};
    bool CurrencyPass = false;                // Convert(kCurrencyPassVersion) converts Layout's amounts
    std::span<const TDumpField> Dump = {};
    std::span<const TCascadeStep> Cascade = {};
    bool EmptyKeyAnswer = false;              // DeleteRec's answer for an empty or wildcard key
    // GetNextFreeKey returns the given key unchanged for these indexes (with bit 7 set: the key the
    // record's own fields make).
    std::string_view CallerChosenKeys = {};
    const TVarTail* VarTail = nullptr;
    const TRecordTexts* DumpTexts = nullptr;  // the dump in the record's texts instead of Dump's columns
    char DumpFilterIndex = '1';               // the index the dump walks the rows by
    TNimDBFileTyp AlsoIn = dfNONE;            // a second database kind the table lives in
    // IsRecordEqual compares only these fields (a text by its length and characters); empty: every
    // byte after the header.
    std::span<const TEqualField> EqualFields = {};
    TNotUsedInit NotUsedInit = TNotUsedInit::InitRecord;
    // CallerChosenKeys hold only for an index with bit 7 clear; with bit 7 set the base rule gives
    // the next free id.
    bool CallerChosenWithoutBit7Only = false;
};

// Where a field at `recordOffset` of a record with the 48-byte header stands in the same record
// stored with the 5-byte core header (the layouts Convert works on).
constexpr uint16_t CoreHeaderOffset(size_t recordOffset) { return static_cast<uint16_t>(recordOffset - 43); }

// The version with which the database's currency conversion calls Convert.
inline constexpr int kCurrencyPassVersion = 0x7FFFFFFE;

// What a spec must hold to be registered: indexes of field parts and Const/Fill only, conversion
// steps in ascending version order with insertions only in Keep steps, at ascending positions.
// The first fault as a text; empty when the table spec is sound.
std::string SpecFault(const TTableSpec& spec);
