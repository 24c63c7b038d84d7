/*
 * Turns the raw bytes of an XML file into checked UTF-8 and maps positions in that text back to
 * the file. DecodeXmlSource settles the encoding first, from the leading bytes or the declaration,
 * then takes one of three paths: UTF-16 and single-byte input is converted, UTF-8 is checked and
 * its buffer kept. Each path refuses characters outside IsXmlChar and reports where they stand in
 * the file. Encoding and MarkLength in the result are what FileOffset needs to undo the
 * conversion, so they must stay in step with Utf8.
 */
#include "gaebxml/GXmlSourceText.h"

#include "platform/ansi.h"
#include "platform/text_case.h"
#include "platform/utf.h"

#include <charconv>

namespace {

// Longest part of a name from the file that a message quotes.
constexpr size_t kMaxQuotedName = 40;

// Eight hex digits hold any 32-bit value, so to_chars cannot run out of room and `ec` goes unread.
// Short values are padded to four digits: 0x1 is shown as U+0001, 0xFFFE as U+FFFE.
[[noreturn]] void ThrowCharFault(char32_t c, size_t offset) {
    char hex[8];
    auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(c), 16);
    std::string digits = UpperCaseAscii(std::string_view(hex, static_cast<size_t>(end - hex)));
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    throw EXmlFault("Zeichen U+" + digits + " ist in XML nicht erlaubt", offset);
}

// The encodings a declaration may name. "UTF-16" leaves the byte order to the byte-order mark.
enum class TDeclared { Utf8, Utf16, Utf16LE, Utf16BE, Latin1, Windows1252 };

struct TEncodingName {
    std::string_view Name;
    TDeclared Declared;
};

// A new TDeclared value needs a case in Agrees as well, and one in EncodingOf if it is a
// single-byte encoding, because the default there yields UTF-8.
constexpr TEncodingName kEncodingNames[] = {
    {"UTF-8", TDeclared::Utf8},
    {"UTF8", TDeclared::Utf8},
    {"UTF-16", TDeclared::Utf16},
    {"UTF-16LE", TDeclared::Utf16LE},
    {"UTF-16BE", TDeclared::Utf16BE},
    {"ISO-8859-1", TDeclared::Latin1},
    {"ISO_8859-1", TDeclared::Latin1},
    {"ISO_8859-1:1987", TDeclared::Latin1},
    {"ISO8859-1", TDeclared::Latin1},
    {"iso-ir-100", TDeclared::Latin1},
    {"latin1", TDeclared::Latin1},
    {"l1", TDeclared::Latin1},
    {"IBM819", TDeclared::Latin1},
    {"CP819", TDeclared::Latin1},
    {"csISOLatin1", TDeclared::Latin1},
    {"windows-1252", TDeclared::Windows1252},
    {"cp1252", TDeclared::Windows1252},
    {"cswindows1252", TDeclared::Windows1252},
};

TDeclared DeclaredOf(std::string_view name) {
    for (const auto& known : kEncodingNames)
        if (SameTextAscii(name, known.Name)) return known.Declared;
    // The view does not carry its position in the file, so the fault has no offset.
    throw EXmlFault("Zeichenkodierung " + QuotedXmlText(name) + " wird nicht unterstützt", std::string::npos);
}

// Plain "UTF-16" fits either byte order; the other names fit exactly one encoding.
bool Agrees(TDeclared declared, TXmlEncoding actual) {
    switch (declared) {
        case TDeclared::Utf8: return actual == TXmlEncoding::Utf8;
        case TDeclared::Utf16: return actual == TXmlEncoding::Utf16LE || actual == TXmlEncoding::Utf16BE;
        case TDeclared::Utf16LE: return actual == TXmlEncoding::Utf16LE;
        case TDeclared::Utf16BE: return actual == TXmlEncoding::Utf16BE;
        case TDeclared::Latin1: return actual == TXmlEncoding::Latin1;
        case TDeclared::Windows1252: return actual == TXmlEncoding::Windows1252;
    }
    return false;
}

// The encoding the declaration names must be the one the bytes are in.
void CheckAgrees(std::string_view name, TXmlEncoding actual) {
    if (!Agrees(DeclaredOf(name), actual))
        throw EXmlFault("Zeichenkodierung " + QuotedXmlText(name) + " widerspricht der Kodierung der Datei", std::string::npos);
}

// Used only when the first bytes decided nothing. The declaration was then readable as ASCII, so
// the bytes are not UTF-16; a UTF-16 name falls to the default here and CheckAgrees refuses it
// against Utf8.
TXmlEncoding EncodingOf(TDeclared declared) {
    switch (declared) {
        case TDeclared::Latin1: return TXmlEncoding::Latin1;
        case TDeclared::Windows1252: return TXmlEncoding::Windows1252;
        default: return TXmlEncoding::Utf8;
    }
}

// The encoding named by the XML declaration at the start of `text` (ASCII-compatible); "" when
// there is none.
std::string_view DeclaredEncodingName(std::string_view text) {
    // The blank after "<?xml" keeps a target such as "<?xml-stylesheet" from passing as the
    // declaration.
    if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsXmlBlank(text[5])) return {};
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return {};
    std::string_view rest = text.substr(5, end - 5);
    auto skipBlanks = [&rest] {
        while (!rest.empty() && IsXmlBlank(rest.front())) rest.remove_prefix(1);
    };
    // Pseudo-attributes: name = "value" or 'value'.
    for (;;) {
        // Each turn takes one pseudo-attribute off the front of `rest`. For version="1.0"
        // encoding='UTF-8' the first turn drops the version and the second returns UTF-8. A
        // malformed piece ends the search with "", as if no encoding were named.
        skipBlanks();
        size_t nameEnd = 0;
        while (nameEnd < rest.size() && !IsXmlBlank(rest[nameEnd]) && rest[nameEnd] != '=') ++nameEnd;
        const std::string_view name = rest.substr(0, nameEnd);
        rest.remove_prefix(nameEnd);
        skipBlanks();
        if (name.empty() || rest.empty() || rest.front() != '=') return {};
        rest.remove_prefix(1);
        skipBlanks();
        if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
        // The value ends at the same quote character that opened it, so the other kind may stand
        // inside.
        const size_t close = rest.find(rest.front(), 1);
        if (close == std::string_view::npos) return {};
        if (name == "encoding") return rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    }
}

void CheckUtf8(std::string_view text, size_t fileOffset) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Printable ASCII skips the decoder. Control characters do not, so that IsXmlChar can tell
        // tab and line ends from the forbidden ones.
        if (b >= 0x20 && b < 0x80) {
            ++i;
            continue;
        }
        const TUtf8Char ch = DecodeUtf8(text, i);
        if (!ch.Valid) throw EXmlFault("ungültige UTF-8-Bytefolge", fileOffset + i);
        if (!IsXmlChar(ch.CodePoint)) ThrowCharFault(ch.CodePoint, fileOffset + i);
        i += ch.Length;
    }
}

// `i` runs over the whole file from `start`, the length of the mark, so it serves as the file
// offset in faults without correction.
std::string DecodeUtf16(std::string_view bytes, size_t start, bool bigEndian) {
    auto unitAt = [&bytes, bigEndian](size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? first << 8 | second : second << 8 | first;
    };
    if ((bytes.size() - start) % 2 != 0) throw EXmlFault("ungültige UTF-16-Folge", bytes.size() - 1);
    std::string out;
    out.reserve((bytes.size() - start) / 2);
    for (size_t i = start; i < bytes.size(); i += 2) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c < 0xDC00) {
            // A high surrogate at the end of the text gets 0 as its partner, which fails the range
            // test below like any other wrong unit.
            const char32_t low = i + 3 < bytes.size() ? unitAt(i + 2) : 0;
            if (low < 0xDC00 || low >= 0xE000) throw EXmlFault("ungültige UTF-16-Folge", i);
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low unit; the loop adds the other two bytes. `i` is then past the start of
            // the pair, but a pair yields 0x10000 to 0x10FFFF, which IsXmlChar allows, so no fault
            // below reports it.
            i += 2;
        } else if (c >= 0xDC00 && c < 0xE000) {
            throw EXmlFault("ungültige UTF-16-Folge", i);
        }
        if (!IsXmlChar(c)) ThrowCharFault(c, i);
        AppendUtf8(out, c);
    }
    return out;
}

// The check runs on the raw bytes, before conversion, so `i` is the file offset. Only controls
// below 0x20 can fail it, since 0x20 to 0xFF are all allowed.
std::string DecodeSingleByte(std::string_view bytes, TXmlEncoding encoding) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!IsXmlChar(static_cast<unsigned char>(bytes[i]))) ThrowCharFault(static_cast<unsigned char>(bytes[i]), i);
    if (encoding == TXmlEncoding::Windows1252) return AnsiToUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) AppendUtf8(out, b);  // ISO-8859-1: each byte is its code point
    return out;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string QuotedXmlText(std::string_view text) {
    std::string quoted = "'";
    for (char c : text.substr(0, kMaxQuotedName)) quoted += c > ' ' && c < 0x7F ? c : '?';
    if (text.size() > kMaxQuotedName) quoted += "...";
    return quoted + "'";
}

size_t TXmlSourceText::FileOffset(size_t utf8Offset) const {
    if (Encoding == TXmlEncoding::Utf8) return MarkLength + utf8Offset;
    // Every source character of the single-byte encodings takes one byte, of UTF-16 two or four.
    size_t offset = MarkLength;
    // Counts the characters before the position, at a cost that grows with the offset. In UTF-16
    // with a mark, the "<" of "aé<" is at UTF-8 offset 3 and at file offset 2 + 2 + 2 = 6.
    for (size_t i = 0; i < utf8Offset && i < Utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(Utf8[i]);
        // Continuation bytes belong to a character already counted at its lead byte.
        if ((b & 0xC0) == 0x80) continue;
        if (Encoding == TXmlEncoding::Latin1 || Encoding == TXmlEncoding::Windows1252)
            offset += 1;
        else
            offset += b >= 0xF0 ? 4 : 2;
    }
    return offset;
}

TXmlSourceText DecodeXmlSource(std::string bytes) {
    using namespace std::string_view_literals;
    TXmlSourceText source;
    const std::string_view view(bytes);
    // Stays true for the two UTF-16 patterns without a mark as well: the bytes have fixed the
    // encoding, and a declaration can only confirm it.
    bool marked = true;
    // The sv suffix keeps the full length of the literals below that hold zero bytes; as plain C
    // strings they would end at the first zero.
    if (StartsWith(view, "\xEF\xBB\xBF"sv)) {
        source.MarkLength = 3;
    } else if (StartsWith(view, "\xFF\xFE"sv)) {
        source.Encoding = TXmlEncoding::Utf16LE;
        source.MarkLength = 2;
    } else if (StartsWith(view, "\xFE\xFF"sv)) {
        source.Encoding = TXmlEncoding::Utf16BE;
        source.MarkLength = 2;
    } else if (StartsWith(view, "<\0?\0"sv)) {
        source.Encoding = TXmlEncoding::Utf16LE;
    } else if (StartsWith(view, "\0<\0?"sv)) {
        source.Encoding = TXmlEncoding::Utf16BE;
    } else {
        marked = false;
    }

    if (source.Encoding == TXmlEncoding::Utf16LE || source.Encoding == TXmlEncoding::Utf16BE) {
        // Decoding has to come before the declaration is read, because DeclaredEncodingName
        // expects ASCII-compatible text.
        source.Utf8 = DecodeUtf16(view, source.MarkLength, source.Encoding == TXmlEncoding::Utf16BE);
        bytes = std::string();
        if (const std::string_view name = DeclaredEncodingName(source.Utf8); !name.empty()) CheckAgrees(name, source.Encoding);
        return source;
    }

    if (const std::string_view name = DeclaredEncodingName(view.substr(source.MarkLength)); !name.empty()) {
        // Without a mark the declared name chooses the encoding. The check that follows still
        // matters here, as it refuses a UTF-16 name.
        if (!marked) source.Encoding = EncodingOf(DeclaredOf(name));
        CheckAgrees(name, source.Encoding);
    }
    if (source.Encoding == TXmlEncoding::Utf8) {
        // Must run before the erase, which changes the buffer that `view` points into.
        CheckUtf8(view.substr(source.MarkLength), source.MarkLength);
        bytes.erase(0, source.MarkLength);
        source.Utf8 = std::move(bytes);
    } else {
        // The whole buffer is passed because a single-byte encoding is reached only without a
        // mark.
        source.Utf8 = DecodeSingleByte(view, source.Encoding);
        bytes = std::string();
    }
    return source;
}
