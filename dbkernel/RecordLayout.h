#pragma once
// How the stored record layouts are written down: each layout is one list of fields, from which the
// packed struct, the compile-time checks of every offset and size, and the run-time field list (the
// stand-in for the records' type information, read by the generic dump and the currency conversion)
// are all expanded. A layout cannot drift from its checks or its field list because there is only
// the one list.
//
// A list is a macro taking a callback X and a context R, with one line per field in stored order:
//     #define t_Texte_FIELDS(X, R)  X(R, FIELD, 0, Header, TDbRecordHeader)  X(R, FIELD, 48, IdBezug, ...) ...
// Tags:
//   FIELD    a field with type information
//   DATE     a TDateTime field (a Double that the type information names as a date)
//   NOTI     a field without type information: known by name and size only
//   ALT      a variant alternative over bytes listed before: accessors Name() and SetName(value)
//   ALTNOTI  the same without type information
//   VIEW     a variant alternative whose accessor the struct writes itself
// Use: NIM_FIELDS(list) inside the struct declares the members and accessors;
//      NIM_LAYOUT(Type, size, list) behind it checks them and makes LayoutOf<Type>().

#include "foundation/NimVersion.h"
#include "platform/guid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#pragma pack(push, 1)

// Delphi's Boolean: one byte, any non-zero value is true. Stored bytes other than 0 and 1 occur
// (print flags keep 128 for "not set"), so the byte stays readable as it is.
struct TBoolean {
    uint8_t Value;

    constexpr operator bool() const { return Value != 0; }
    constexpr TBoolean& operator=(bool b) {
        Value = b ? 1 : 0;
        return *this;
    }
};
static_assert(sizeof(TBoolean) == 1);

// string[N]: a length byte and N single-byte (Windows-1252) characters. A length byte beyond the
// field, as a damaged record may hold, reads as the whole field.
template <size_t N>
struct TShortString {
    static_assert(N >= 1 && N <= 255);
    static constexpr size_t kCapacity = N;

    uint8_t Len;
    char Chars[N];

    std::string_view View() const { return {Chars, Len <= N ? size_t{Len} : N}; }
    std::string Str() const { return std::string(View()); }
    // The text cut to N characters; the bytes behind it keep what they held, as in the stored files.
    void Assign(std::string_view text) {
        const size_t n = text.size() < N ? text.size() : N;
        Len = static_cast<uint8_t>(n);
        std::memcpy(Chars, text.data(), n);
    }
    TShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
};

// A GUID as records store it (the Windows layout), at any offset: read and written as a TGUID by
// value, since a TGUID reference could not bind to an unaligned field.
struct TRecordGuid {
    uint8_t Bytes[16];

    TGUID Get() const {
        TGUID g;
        std::memcpy(static_cast<void*>(&g), Bytes, sizeof g);
        return g;
    }
    operator TGUID() const { return Get(); }
    TRecordGuid& operator=(const TGUID& g) {
        std::memcpy(Bytes, static_cast<const void*>(&g), sizeof Bytes);
        return *this;
    }
};
static_assert(sizeof(TRecordGuid) == 16 && sizeof(TGUID) == 16);

// Bytes of a field whose inner layout is not given.
template <size_t N>
using TRawBytes = std::array<uint8_t, N>;

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Enumerations and sets of one byte, with the names of their values.

namespace record_layout_detail {
template <size_t Count>
constexpr std::array<std::string_view, Count> SplitNames(std::string_view list) {
    std::array<std::string_view, Count> names{};
    size_t n = 0;
    while (!list.empty() && n < Count) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        names[n++] = item;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return names;
}
}  // namespace record_layout_detail

// A one-byte enumeration with its value names: NIM_ENUM(TWaehrungstyp, wtEuro, wtLand).
// A stored byte beyond the last value is kept; EnumName gives "" for it.
#define NIM_ENUM(Name, ...)                                                                         \
    enum Name : uint8_t { __VA_ARGS__ };                                                            \
    inline constexpr auto Name##_Names =                                                            \
        record_layout_detail::SplitNames<std::initializer_list<Name>{__VA_ARGS__}.size()>(#__VA_ARGS__); \
    constexpr std::span<const std::string_view> EnumNamesOf(Name) { return Name##_Names; }

// A set of up to 8 values of an enumeration, one byte (bit n = value n).
template <class E>
struct TSet8 {
    using Element = E;
    uint8_t Bits;

    constexpr bool Contains(E e) const { return (Bits >> static_cast<unsigned>(e)) & 1u; }
    constexpr void Include(E e) { Bits = static_cast<uint8_t>(Bits | (1u << static_cast<unsigned>(e))); }
    constexpr void Exclude(E e) { Bits = static_cast<uint8_t>(Bits & ~(1u << static_cast<unsigned>(e))); }
    friend constexpr bool operator==(TSet8 a, TSet8 b) { return a.Bits == b.Bits; }
};

template <class E>
std::string_view EnumName(E value) {
    const auto names = EnumNamesOf(E{});
    const size_t v = static_cast<uint8_t>(value);
    return v < names.size() ? names[v] : std::string_view{};
}

// ---------------------------------------------------------------------------------------------
// The run-time field list.

enum class TFieldKind : uint8_t {
    NoTypeInfo,    // declared inline; name and size only
    Integer,       // signed, 1, 2, 4 or 8 bytes
    Cardinal,      // unsigned: Byte, Word, Cardinal
    AnsiChar,
    Boolean,
    Enumeration,   // one byte; Names holds the value names
    Set,           // one byte; Names holds the element names
    Single,
    Double,
    DateTime,
    ShortString,   // length byte and Size - 1 characters
    Guid,
    WaeBetrag,     // t_WaeBetrag
    RecordHeader,  // TDbRecordHeader
    Record,        // another record; Layout describes it when it has a field list
    Array,         // Count elements of ElementKind (Layout for record elements)
};

struct TRecordLayout;

struct TFieldDesc {
    std::string_view Name;
    uint32_t Offset;
    uint32_t Size;
    TFieldKind Kind;
    bool Alternative;                          // variant: shares its bytes with a field listed before
    std::span<const std::string_view> Names;   // of an enumeration or set
    const TRecordLayout* Layout;               // of a record field or of an array's elements
    TFieldKind ElementKind;                    // of an array
    uint32_t Count;                            // elements of an array
};

struct TRecordLayout {
    std::string_view Name;
    uint32_t Size;
    std::span<const TFieldDesc> Fields;

    // The first field of that name, or nullptr.
    const TFieldDesc* Find(std::string_view name) const;
};

template <class T>
struct TLayoutOf;  // specialized by NIM_LAYOUT

template <class T>
concept HasLayout = requires { TLayoutOf<T>::kLayout; };

template <class T>
    requires HasLayout<T>
constexpr const TRecordLayout& LayoutOf() {
    return TLayoutOf<T>::kLayout;
}

namespace record_layout_detail {
template <class T>
struct IsStdArray : std::false_type {};
template <class E, size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {};

template <class T>
constexpr TFieldKind KindOf();

template <class T>
constexpr TFieldDesc Describe(std::string_view name, uint32_t offset, bool alternative, bool date) {
    TFieldDesc d{name, offset, sizeof(T), KindOf<T>(), alternative, {}, nullptr, TFieldKind::NoTypeInfo, 0};
    if (date) d.Kind = TFieldKind::DateTime;
    if constexpr (std::is_enum_v<T>) {
        d.Names = EnumNamesOf(T{});
    } else if constexpr (requires { typename T::Element; }) {
        d.Names = EnumNamesOf(typename T::Element{});
    } else if constexpr (HasLayout<T>) {
        d.Layout = &TLayoutOf<T>::kLayout;
    } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
        using E = std::remove_cvref_t<decltype(std::declval<T&>()[0])>;
        d.ElementKind = KindOf<E>();
        d.Count = sizeof(T) / sizeof(E);
        if constexpr (HasLayout<E>) d.Layout = &TLayoutOf<E>::kLayout;
    }
    return d;
}

constexpr TFieldDesc DescribeRaw(std::string_view name, uint32_t offset, uint32_t size, bool alternative) {
    return {name, offset, size, TFieldKind::NoTypeInfo, alternative, {}, nullptr, TFieldKind::NoTypeInfo, 0};
}
}  // namespace record_layout_detail

// Record types the kind table must know by name; each is declared where it belongs.
struct TDbRecordHeader;

namespace record_layout_detail {
template <class T>
constexpr TFieldKind KindOf() {
    if constexpr (std::is_same_v<T, TBoolean> || std::is_same_v<T, bool>) return TFieldKind::Boolean;
    else if constexpr (std::is_same_v<T, char>) return TFieldKind::AnsiChar;
    else if constexpr (std::is_enum_v<T>) return TFieldKind::Enumeration;
    else if constexpr (requires { typename T::Element; }) return TFieldKind::Set;
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return TFieldKind::Integer;
    else if constexpr (std::is_integral_v<T>) return TFieldKind::Cardinal;
    else if constexpr (std::is_same_v<T, float>) return TFieldKind::Single;
    else if constexpr (std::is_same_v<T, double>) return TFieldKind::Double;
    else if constexpr (requires { T::kCapacity; }) return TFieldKind::ShortString;
    else if constexpr (std::is_same_v<T, TRecordGuid>) return TFieldKind::Guid;
    else if constexpr (std::is_same_v<T, t_WaeBetrag>) return TFieldKind::WaeBetrag;
    else if constexpr (std::is_same_v<T, TDbRecordHeader>) return TFieldKind::RecordHeader;
    else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) return TFieldKind::Array;
    else return TFieldKind::Record;
}
}  // namespace record_layout_detail

// ---------------------------------------------------------------------------------------------
// Expansion of the lists.

#define NIM_FIELDS(list) list(NIM_MEMBER_, ~)
#define NIM_MEMBER_(R, tag, off, name, ...) NIM_MEMBER_##tag(off, name, __VA_ARGS__)
#define NIM_MEMBER_FIELD(off, name, ...) __VA_ARGS__ name;
#define NIM_MEMBER_DATE(off, name, ...) __VA_ARGS__ name;
#define NIM_MEMBER_NOTI(off, name, ...) __VA_ARGS__ name;
#define NIM_MEMBER_VIEW(off, name, ...)
#define NIM_MEMBER_ALTNOTI(off, name, ...) NIM_MEMBER_ALT(off, name, __VA_ARGS__)
#define NIM_MEMBER_ALT(off, name, ...)                                                 \
    __VA_ARGS__ name() const {                                                         \
        __VA_ARGS__ v;                                                                 \
        std::memcpy(static_cast<void*>(&v), reinterpret_cast<const char*>(this) + (off), sizeof v); \
        return v;                                                                      \
    }                                                                                  \
    void Set##name(const __VA_ARGS__& v) {                                             \
        std::memcpy(reinterpret_cast<char*>(this) + (off), static_cast<const void*>(&v), sizeof v); \
    }

#define NIM_CHECK_(R, tag, off, name, ...) NIM_CHECK_##tag(R, off, name, __VA_ARGS__)
#define NIM_CHECK_FIELD(R, off, name, ...) static_assert(offsetof(R, name) == (off), #R "." #name);
#define NIM_CHECK_DATE(R, off, name, ...) NIM_CHECK_FIELD(R, off, name, __VA_ARGS__)
#define NIM_CHECK_NOTI(R, off, name, ...) NIM_CHECK_FIELD(R, off, name, __VA_ARGS__)
#define NIM_CHECK_ALT(R, off, name, ...) \
    static_assert((off) + sizeof(__VA_ARGS__) <= sizeof(R), #R "." #name " lies inside the record");
#define NIM_CHECK_ALTNOTI(R, off, name, ...) NIM_CHECK_ALT(R, off, name, __VA_ARGS__)
#define NIM_CHECK_VIEW(R, off, name, ...) NIM_CHECK_ALT(R, off, name, __VA_ARGS__)

#define NIM_DESC_(R, tag, off, name, ...) NIM_DESC_##tag(off, name, __VA_ARGS__),
#define NIM_DESC_FIELD(off, name, ...) record_layout_detail::Describe<__VA_ARGS__>(#name, off, false, false)
#define NIM_DESC_DATE(off, name, ...) record_layout_detail::Describe<__VA_ARGS__>(#name, off, false, true)
#define NIM_DESC_NOTI(off, name, ...) record_layout_detail::DescribeRaw(#name, off, sizeof(__VA_ARGS__), false)
#define NIM_DESC_ALT(off, name, ...) record_layout_detail::Describe<__VA_ARGS__>(#name, off, true, false)
#define NIM_DESC_VIEW(off, name, ...) NIM_DESC_ALT(off, name, __VA_ARGS__)
#define NIM_DESC_ALTNOTI(off, name, ...) record_layout_detail::DescribeRaw(#name, off, sizeof(__VA_ARGS__), true)

#define NIM_LAYOUT(T, size, list)                                                   \
    static_assert(sizeof(T) == (size), #T " has its stored size");                 \
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>); \
    list(NIM_CHECK_, T)                                                            \
    template <>                                                                    \
    struct TLayoutOf<T> {                                                          \
        static constexpr TFieldDesc kFields[] = {list(NIM_DESC_, T)};              \
        static constexpr TRecordLayout kLayout{#T, size, kFields};                 \
    };

// Equality of a table record: the bytes behind the 48-byte header (time stamps and modifier
// are not compared).
#define NIM_EQUAL_AFTER_HEADER(T)                                                                \
    friend bool operator==(const T& a, const T& b) {                                             \
        return std::memcmp(reinterpret_cast<const char*>(&a) + 48, reinterpret_cast<const char*>(&b) + 48, \
                           sizeof(T) - 48) == 0;                                                 \
    }
// Equality of a value record: all bytes.
#define NIM_EQUAL_BYTES(T) \
    friend bool operator==(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

// ---------------------------------------------------------------------------------------------
// Records read from files.

// A record of `length` stored bytes: the bytes the layout has room for, every missing byte zero.
template <class T>
T RecordFromBytes(const void* data, size_t length) {
    static_assert(std::is_trivially_copyable_v<T>);
    T r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    if (data) std::memcpy(static_cast<void*>(&r), data, length < sizeof r ? length : sizeof r);
    return r;
}

// The bytes of field `f` of a record of `length` stored bytes into `out` (f.Size bytes); bytes
// beyond the stored length read as zero.
void ReadFieldBytes(const TFieldDesc& f, const uint8_t* record, size_t length, uint8_t* out);
