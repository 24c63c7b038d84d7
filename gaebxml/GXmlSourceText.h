#pragma once
// The bytes of an XML file as the UTF-8 text the parser reads. The encoding comes from the
// byte-order mark, else from the encoding the XML declaration names, else it is UTF-8:
//
//   byte-order mark / first bytes   declared names (letter case ignored)
//   EF BB BF                        UTF-8, UTF8
//   FF FE, or 3C 00 3F 00           UTF-16, UTF-16LE
//   FE FF, or 00 3C 00 3F           UTF-16, UTF-16BE
//   -                               ISO-8859-1, ISO_8859-1, ISO8859-1, latin1, l1, ...
//   -                               windows-1252, cp1252
//
// A text is refused (EXmlFault) when it names another encoding or one that contradicts its
// byte-order mark, when its bytes are not well formed in its encoding, and when it holds a
// character XML does not allow (controls other than tab, line feed and carriage return, U+FFFE,
// U+FFFF).

#include "platform/exception.h"

#include <cstddef>
#include <string>
#include <string_view>

// A text that is not well-formed XML: what is wrong, and where (byte offset, npos when nowhere).
class EXmlFault : public Exception {
public:
    EXmlFault(const std::string& description, size_t offset) : Exception(description), Offset(offset) {}
    size_t Offset;
};

// The characters XML allows.
constexpr bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name or reference taken from a file, quoted for a message: printable ASCII only, at most 40
// characters.
std::string QuotedXmlText(std::string_view text);

enum class TXmlEncoding { Utf8, Utf16LE, Utf16BE, Latin1, Windows1252 };

struct TXmlSourceText {
    std::string Utf8;  // the text without its byte-order mark
    TXmlEncoding Encoding = TXmlEncoding::Utf8;
    size_t MarkLength = 0;  // bytes of the byte-order mark

    // Offset in the file of the byte at `utf8Offset` of the text (for messages).
    size_t FileOffset(size_t utf8Offset) const;
};

// Decodes the bytes of an XML file; faults carry offsets in the file.
TXmlSourceText DecodeXmlSource(std::string bytes);
