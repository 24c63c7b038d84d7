#include "gaebxml/GXmlWellFormed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kNone = std::string_view::npos;

// Attributes of one element up to which duplicates are looked for pair by pair.
constexpr size_t kPairwiseAttributes = 8;

constexpr std::string_view kPredefinedEntities[] = {"lt", "gt", "amp", "apos", "quot"};

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsEntityNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Checks the reference that starts with the "&" at `pos`; the position after it.
size_t CheckReference(std::string_view text, size_t pos) {
    size_t i = pos + 1;
    if (i < text.size() && text[i] == '#') {
        const bool hex = ++i < text.size() && text[i] == 'x';
        if (hex) ++i;
        const size_t digits = i;
        uint32_t value = 0;
        for (int d; i < text.size() && (d = DigitValue(text[i], hex)) >= 0; ++i)
            value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
        auto reference = [&] { return QuotedXmlText(text.substr(pos, i + 1 - pos)); };
        if (i == digits || i >= text.size() || text[i] != ';') throw EXmlFault("ungültiger Zeichenverweis " + reference(), pos);
        if (!IsXmlChar(value)) throw EXmlFault("Zeichenverweis " + reference() + " auf ein in XML nicht erlaubtes Zeichen", pos);
        return i + 1;
    }
    while (i < text.size() && IsEntityNameChar(text[i])) ++i;
    const std::string_view name = text.substr(pos + 1, i - pos - 1);
    if (name.empty()) throw EXmlFault("'&' ohne Verweis", pos);
    if (i >= text.size() || text[i] != ';') throw EXmlFault("unvollständiger Verweis " + QuotedXmlText(text.substr(pos, i - pos)), pos);
    if (std::find(std::begin(kPredefinedEntities), std::end(kPredefinedEntities), name) == std::end(kPredefinedEntities))
        throw EXmlFault("unbekannte Entität " + QuotedXmlText(text.substr(pos, i + 1 - pos)), pos);
    return i + 1;
}

// The position after the first `end` from `pos` on; kNone when there is none.
size_t After(std::string_view text, size_t pos, std::string_view end) {
    const size_t found = text.find(end, pos);
    return found == kNone ? kNone : found + end.size();
}

// Scans the start tag whose name begins at `pos`: the position after its ">", kNone when it is
// not closed. `empty`: the tag closes the element itself ("/>").
size_t ScanStartTag(std::string_view text, size_t pos, bool& empty) {
    char quote = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '<')
                throw EXmlFault("'<' in einem Attributwert", i);
            else if (c == '&')
                i = CheckReference(text, i) - 1;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            empty = text[i - 1] == '/';
            return i + 1;
        } else if (c == '<') {
            return kNone;
        }
    }
    return kNone;
}

std::string_view PrefixOf(const char* qualifiedName) {
    const std::string_view name(qualifiedName);
    const size_t colon = name.find(':');
    return colon == kNone ? std::string_view() : name.substr(0, colon);
}

bool IsNamespaceDeclaration(std::string_view attribute) { return attribute == "xmlns" || attribute.starts_with("xmlns:"); }

// Where an element's tag starts: its name follows the "<".
size_t OffsetOf(const pugi::xml_node& element) {
    const ptrdiff_t offset = element.offset_debug();
    return offset < 1 ? kNone : static_cast<size_t>(offset - 1);
}

// `count`: the element's attributes.
void CheckUniqueAttributes(const pugi::xml_node& element, size_t count) {
    auto fault = [&element](std::string_view name) {
        throw EXmlFault("Attribut " + QuotedXmlText(name) + " doppelt", OffsetOf(element));
    };
    if (count <= kPairwiseAttributes) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
            for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                if (std::strcmp(a.name(), b.name()) == 0) fault(a.name());
        return;
    }
    std::vector<std::string_view> names;
    names.reserve(count);
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) names.emplace_back(a.name());
    std::sort(names.begin(), names.end());
    if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) fault(*twice);
}

// The namespace prefixes in scope while the element tree is walked, each with the number of
// elements on the path that declare it.
class TPrefixScope {
public:
    TPrefixScope() { FDeclared.emplace("xml", 1); }

    void Enter(const pugi::xml_node& element) {
        size_t count = 0;
        bool declares = false, prefixed = false;
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            ++count;
            const std::string_view name(a.name());
            if (name.starts_with("xmlns:")) {
                ++FDeclared[name.substr(6)];
                declares = true;
            } else if (name.find(':') != kNone) {
                prefixed = true;
            }
        }
        FDeclares.push_back(declares);
        CheckDeclared(element.name(), element);
        if (prefixed)
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                if (!IsNamespaceDeclaration(a.name())) CheckDeclared(a.name(), element);
        if (count > 1) CheckUniqueAttributes(element, count);
    }

    void Leave(const pugi::xml_node& element) {
        const bool declared = FDeclares.back();
        FDeclares.pop_back();
        if (!declared) return;
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name(a.name());
            if (!name.starts_with("xmlns:")) continue;
            auto it = FDeclared.find(name.substr(6));
            if (--it->second == 0) FDeclared.erase(it);
        }
    }

private:
    void CheckDeclared(const char* qualifiedName, const pugi::xml_node& element) const {
        const std::string_view prefix = PrefixOf(qualifiedName);
        if (!prefix.empty() && !FDeclared.contains(prefix))
            throw EXmlFault("nicht deklariertes Namensraumpräfix " + QuotedXmlText(prefix), OffsetOf(element));
    }

    std::unordered_map<std::string_view, int> FDeclared;
    std::vector<bool> FDeclares;  // per element on the path: it declares prefixes
};

pugi::xml_node FirstElementChild(const pugi::xml_node& node) {
    pugi::xml_node child = node.first_child();
    while (child && child.type() != pugi::node_element) child = child.next_sibling();
    return child;
}

pugi::xml_node NextElementSibling(const pugi::xml_node& node) {
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element) next = next.next_sibling();
    return next;
}

}  // namespace

void CheckXmlMarkup(std::string_view text) {
    size_t depth = 0;  // open elements
    bool rootSeen = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c != '<') {
            if (depth == 0 && !IsXmlBlank(c)) throw EXmlFault("Text außerhalb des Wurzelelements", i);
            i = c == '&' ? CheckReference(text, i) : i + 1;
            continue;
        }
        const std::string_view tag = text.substr(i);
        if (tag.starts_with("<!--")) {
            i = After(text, i + 4, "-->");
        } else if (tag.starts_with("<![CDATA[")) {
            if (depth == 0) throw EXmlFault("Text außerhalb des Wurzelelements", i);
            i = After(text, i + 9, "]]>");
        } else if (tag.starts_with("<?")) {
            i = After(text, i + 2, "?>");
        } else if (tag.starts_with("<!")) {
            return;  // a document type declaration
        } else if (tag.starts_with("</")) {
            if (depth == 0) return;  // no element to close: the parser refuses it
            --depth;
            i = After(text, i + 2, ">");
        } else {
            if (depth == 0 && rootSeen) throw EXmlFault("zweites Wurzelelement", i);
            rootSeen = true;
            bool empty = false;
            i = ScanStartTag(text, i + 1, empty);
            if (!empty) ++depth;
        }
        if (i == kNone) return;
    }
}

void CheckXmlNames(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    if (!root) return;
    TPrefixScope scope;
    // Iterative walk: elements may nest deeply.
    pugi::xml_node element = root;
    scope.Enter(element);
    for (;;) {
        if (pugi::xml_node child = FirstElementChild(element)) {
            element = child;
            scope.Enter(element);
            continue;
        }
        for (;;) {
            scope.Leave(element);
            if (element == root) return;
            if (pugi::xml_node next = NextElementSibling(element)) {
                element = next;
                scope.Enter(element);
                break;
            }
            element = element.parent();
        }
    }
}
