#include "server/dm_XMLProcessBridge.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Parsed as a fragment so that what lies outside the root stays visible for the check below.
constexpr unsigned ParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;

// A well-formed document has one root element and no text beside it.
bool HasSingleRoot(const pugi::xml_document& doc) {
    int elements = 0;
    for (const pugi::xml_node& node : doc.children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return false;
        if (node.type() == pugi::node_element) ++elements;
    }
    return elements == 1;
}

// A character XML allows.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Checks the byte at `i` of text or an attribute value: no control character XML forbids, and a
// character reference names a character XML allows (the parser would cut the text at "&#0;").
// Moves `i` past what it checked.
bool CheckContentAt(std::string_view text, size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c != '&' || i + 1 >= text.size() || text[i + 1] != '#') {
        ++i;
        return true;
    }
    size_t j = i + 2;
    const bool hex = j < text.size() && text[j] == 'x';
    if (hex) ++j;
    const size_t digits = j;
    uint32_t value = 0;
    for (; j < text.size() && text[j] != ';'; ++j) {
        const char d = text[j];
        uint32_t v;
        if (d >= '0' && d <= '9') v = static_cast<uint32_t>(d - '0');
        else if (hex && d >= 'a' && d <= 'f') v = static_cast<uint32_t>(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F') v = static_cast<uint32_t>(d - 'A' + 10);
        else return false;
        value = std::min<uint32_t>(value * (hex ? 16 : 10) + v, 0x110000);
    }
    if (j == digits || j >= text.size() || !IsXmlChar(value)) return false;
    i = j + 1;
    return true;
}

// The position of the next byte at or after `i` that is "<", "&" or a control character; eight
// bytes at a time, as requests are mostly plain text.
size_t SkipPlainText(std::string_view text, size_t i) {
    constexpr uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](uint64_t v) { return (v - Ones) & ~v & Highs; };
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (((w - 0x20 * Ones) & ~w & Highs) | hasZeroByte(w ^ ('<' * Ones)) | hasZeroByte(w ^ ('&' * Ones))) break;
    }
    while (i < text.size() && text[i] != '<' && text[i] != '&' && static_cast<unsigned char>(text[i]) >= 0x20) ++i;
    return i;
}

// The well-formedness rules the XML parser leaves unchecked: the XML declaration only at the very
// start, a document type only before the root element, no "<" inside an attribute value, and only
// characters XML allows, raw or as character references, in text and attribute values. One pass;
// comments, CDATA sections and processing instructions are skipped whole, and what is left
// unterminated is the parser's to refuse.
bool FollowsRulesTheParserSkips(std::string_view text) {
    const size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipPast = [&text](size_t& i, std::string_view close) {
        const size_t end = text.find(close, i);
        i = end == std::string_view::npos ? text.size() : end + close.size();
    };
    bool rootSeen = false;
    size_t i = start;
    while (i < text.size()) {
        i = SkipPlainText(text, i);
        if (i == text.size()) break;
        if (text[i] != '<') {
            if (!CheckContentAt(text, i)) return false;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            skipPast(i, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast(i, "]]>");
        } else if (rest.starts_with("<?")) {
            const size_t end = rest.find_first_of(" \t\r\n?", 2);
            const std::string_view target = rest.substr(2, end == std::string_view::npos ? 0 : end - 2);
            const bool xml = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                             (target[2] | 0x20) == 'l';
            // The declaration is "<?xml" at the start; other letter cases are reserved.
            if (xml && (i != start || target != "xml")) return false;
            skipPast(i, "?>");
        } else if (rest.starts_with("<!")) {
            if (rootSeen && rest.starts_with("<!DOCTYPE")) return false;
            int depth = 0;
            for (++i; i < text.size() && (text[i] != '>' || depth > 0); ++i) depth += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
            ++i;
        } else {
            if (rest.size() > 1 && rest[1] != '/') rootSeen = true;
            for (++i; i < text.size() && text[i] != '>'; ++i) {
                if (text[i] != '"' && text[i] != '\'') continue;
                const size_t close = text.find(text[i], i + 1);
                if (close == std::string_view::npos) return true;
                for (size_t v = i + 1; v < close;) {
                    if (text[v] == '<' || !CheckContentAt(text, v)) return false;
                }
                i = close;
            }
            ++i;
        }
    }
    return true;
}

// A child node that must be an element and is not ends the parsing.
struct NotAnElement {};

pugi::xml_node ElementAt(const pugi::xml_node& parent, int index) {
    pugi::xml_node node = parent.first_child();
    for (int i = 0; i < index && node; ++i) node = node.next_sibling();
    return node;
}

pugi::xml_node RequireElement(const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) throw NotAnElement{};
    return node;
}

void TakeAttribute(const pugi::xml_node& element, const char* name, std::string& target) {
    pugi::xml_attribute attribute = element.attribute(name);
    if (attribute && *attribute.value()) target = attribute.value();
}

}  // namespace

void TRequestData::SetFromXMLElement(const pugi::xml_node& element) {
    if (element) TakeAttribute(element, "Debugmode", FDebugmode);
}

void TNIMExportRequestData::SetFromXMLElement(const pugi::xml_node& element) {
    TRequestData::SetFromXMLElement(element);
    if (element) TakeAttribute(element, "NimbraVersion", FNimbraVersion);
}

void TdmXMLProcessBridge::SetRequest(TStringFormat format, std::string_view value) {
    if (format != sforXML) return;
    try {
        ParseXML(value);
    } catch (...) {
        // Parsing ends silently; what was stored so far stays.
    }
}

void TdmXMLProcessBridge::ParseXML(std::string_view text) {
    if (!FollowsRulesTheParserSkips(text)) return;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), ParseOptions, pugi::encoding_utf8) || !HasSingleRoot(doc)) return;
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "NIMRequest") return;

    pugi::xml_node process = root.find_node([](const pugi::xml_node& n) {
        return n.type() == pugi::node_element && std::string_view(n.name()) == "NIMProcess";
    });
    if (!process || !process.first_child()) return;

    pugi::xml_node function = RequireElement(process.first_child());
    if (!function.first_child()) return;
    auto value = RequestFunctionFromName(function.first_child().value());
    FRequestFunction = value ? static_cast<uint8_t>(*value) : rfUnknown;

    if (FRequestFunction >= rfDLLInformation && FRequestFunction <= rfSQLExportSettings)
        FRequestData = std::make_unique<TNIMExportRequestData>();
    if (!FRequestData) return;
    for (int index : {1, 2}) {
        pugi::xml_node data = ElementAt(process, index);
        if (!data) break;
        FRequestData->SetFromXMLElement(RequireElement(data));
    }
}
