/*
 * Turns a stored record into one line of separated text, driven by the layout's field list instead
 * of by the record's C++ type. LayoutFieldValues walks the fields in list order and lets
 * AppendFieldValue append each one to the same string; its result decides whether a separator
 * follows. Fields cut off by the stored length are first completed with zeros through
 * ReadFieldBytes, so the conversions see full-sized values.
 */
#include "dbkernel/RecordDump.h"

#include "dbkernel/YTypen.h"
#include "platform/ansi.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"

#include <charconv>

namespace {

// Copies instead of casting the pointer, because packed records place fields at unaligned offsets,
// such as a four-byte id at 49.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void AppendInteger(std::string& out, int64_t v) {
    // The longest 64-bit value takes 20 characters, so to_chars cannot run out of room and its
    // error code goes unchecked.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendUnsigned(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The signed load widens with the sign: a single byte 0xFF gives -1 here but 255 in UnsignedOf.
// Sizes other than 1, 2 and 4 read eight bytes.
int64_t SignedOf(const uint8_t* p, uint32_t size) {
    switch (size) {
        case 1: return Load<int8_t>(p);
        case 2: return Load<int16_t>(p);
        case 4: return Load<int32_t>(p);
        default: return Load<int64_t>(p);
    }
}

uint64_t UnsignedOf(const uint8_t* p, uint32_t size) {
    switch (size) {
        case 1: return Load<uint8_t>(p);
        case 2: return Load<uint16_t>(p);
        case 4: return Load<uint32_t>(p);
        default: return Load<uint64_t>(p);
    }
}

// Fields this large are arrays or records that the dump does not read byte for byte.
constexpr uint32_t kLargestReadField = 256;

}  // namespace

std::string LayoutFieldNames(const TRecordLayout& layout, char separator) {
    std::string out;
    for (const TFieldDesc& f : layout.Fields) {
        out += f.Name;
        out += separator;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

bool AppendFieldValue(std::string& out, const TFieldDesc& f, const uint8_t* record, size_t length) {
    // These kinds are settled before any bytes are read, so they give the same result for a null
    // or short record.
    switch (f.Kind) {
        case TFieldKind::NoTypeInfo:
            out += " ... ";
            return true;
        case TFieldKind::Record:
        case TFieldKind::Guid:
            return false;
        case TFieldKind::Array:
            out += "CANNOT GET VALUE FOR ";
            out += f.Name;
            return true;
        default:
            break;
    }
    uint8_t copy[kLargestReadField];
    const uint8_t* p;
    // Reads in place only when the whole field is stored. With offset 48, size 4 and length 50,
    // the zero-filled copy is used instead.
    if (record && f.Offset + size_t{f.Size} <= length) {
        p = record + f.Offset;
    } else if (f.Size <= kLargestReadField) {
        ReadFieldBytes(f, record, length, copy);
        p = copy;
    } else {
        out += "CANNOT GET VALUE FOR ";
        out += f.Name;
        return true;
    }
    switch (f.Kind) {
        case TFieldKind::Integer: AppendInteger(out, SignedOf(p, f.Size)); break;
        case TFieldKind::Cardinal: AppendUnsigned(out, UnsignedOf(p, f.Size)); break;
        case TFieldKind::AnsiChar: out += AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p), 1)); break;
        case TFieldKind::Boolean: out += p[0] ? "True" : "False"; break;
        case TFieldKind::Enumeration:
            // An unknown value adds no text but still counts as written, so its separator keeps
            // the empty place visible.
            if (p[0] < f.Names.size()) out += f.Names[p[0]];
            break;
        case TFieldKind::Set: {
            out += '[';
            bool first = true;
            for (size_t i = 0; i < f.Names.size() && i < 8; ++i) {
                // Bit i stands for name i: bits 00000101 with names a, b, c give "[a,c]".
                if (!(p[0] >> i & 1u)) continue;
                if (!first) out += ',';
                out += f.Names[i];
                first = false;
            }
            out += ']';
            break;
        }
        case TFieldKind::Single: out += FloatToStr(Load<float>(p)); break;
        case TFieldKind::Double: out += FloatToStr(Load<double>(p)); break;
        case TFieldKind::DateTime: out += FormatDateTime("c", Load<double>(p)); break;
        case TFieldKind::ShortString: {
            const size_t capacity = f.Size - 1;
            // Limits a damaged length byte to the field: size 21 holds 20 characters, so a length
            // of 200 reads 20.
            const size_t n = p[0] <= capacity ? p[0] : capacity;
            out += AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), n));
            break;
        }
        case TFieldKind::WaeBetrag:
            out += "( ";
            out += AsString(Load<t_WaeBetrag>(p), '\t');
            out += " )";
            break;
        case TFieldKind::RecordHeader:
            out += "( ";
            out += Load<TDbRecordHeader>(p).AsString();
            out += " )";
            break;
        default:
            return false;
    }
    return true;
}

std::string LayoutFieldValues(const TRecordLayout& layout, const void* record, size_t length, char separator) {
    std::string out;
    const auto* bytes = static_cast<const uint8_t*>(record);
    for (const TFieldDesc& f : layout.Fields)
        if (AppendFieldValue(out, f, bytes, length)) out += separator;
    // Removes just the one separator left after the last written field; an empty last value keeps
    // the separator before it.
    if (!out.empty() && out.back() == separator) out.pop_back();
    return out;
}
