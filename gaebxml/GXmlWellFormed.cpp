/*
 * Checks an XML text before and after it is parsed, and reports a broken rule by throwing
 * EXmlFault. CheckXmlMarkup scans the raw text once from left to right; its helpers return the
 * position after a construct, or kNone when it is not closed. CheckXmlNames walks the parsed tree
 * in document order, and TNamespaceScope is entered at each element before its children and left
 * after them, to resolve prefixes and collect nodes outside the root's namespace. The scope holds
 * views into the document's own strings, so the document must not change during the walk.
 */
#include "gaebxml/GXmlWellFormed.h"

#include "platform/text_case.h"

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

// The -1 for any other character is what ends the digits in CheckReference.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes from 0x80 on count as name characters, so a name with non-ASCII letters is read whole and
// reported as an unknown entity.
bool IsEntityNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Checks the reference that starts with the "&" at `pos`; the position after it.
size_t CheckReference(std::string_view text, size_t pos) {
    size_t i = pos + 1;
    if (i < text.size() && text[i] == '#') {
        // Only a small "x" marks a hexadecimal reference. "&#X41;" is read as decimal, finds no
        // digit and is refused.
        const bool hex = ++i < text.size() && text[i] == 'x';
        if (hex) ++i;
        const size_t digits = i;
        uint32_t value = 0;
        // The value is capped at 0x110000, one past the last code point, after each digit. Even
        // 0x110000 * 16 + 15 fits in 32 bits, so a long run of digits cannot wrap round to an
        // allowed character; once capped, the value stays capped and IsXmlChar refuses it.
        for (int d; i < text.size() && (d = DigitValue(text[i], hex)) >= 0; ++i)
            value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
        // Quotes one character past the digits: the ";" or the character found in its place. At
        // the end of the text substr simply stops short.
        auto reference = [&] { return QuotedXmlText(text.substr(pos, i + 1 - pos)); };
        if (i == digits || i >= text.size() || text[i] != ';') throw EXmlFault("ungültiger Zeichenverweis " + reference(), pos);
        if (!IsXmlChar(value)) throw EXmlFault("Zeichenverweis " + reference() + " auf ein in XML nicht erlaubtes Zeichen", pos);
        return i + 1;
    }
    while (i < text.size() && IsEntityNameChar(text[i])) ++i;
    const std::string_view name = text.substr(pos + 1, i - pos - 1);
    if (name.empty()) throw EXmlFault("'&' ohne Verweis", pos);
    if (i >= text.size() || text[i] != ';') throw EXmlFault("unvollständiger Verweis " + QuotedXmlText(text.substr(pos, i - pos)), pos);
    // The comparison minds letter case: "&amp;" passes, "&AMP;" is an unknown entity.
    if (std::find(std::begin(kPredefinedEntities), std::end(kPredefinedEntities), name) == std::end(kPredefinedEntities))
        throw EXmlFault("unbekannte Entität " + QuotedXmlText(text.substr(pos, i + 1 - pos)), pos);
    return i + 1;
}

// The position after the first `end` from `pos` on; kNone when there is none.
size_t After(std::string_view text, size_t pos, std::string_view end) {
    const size_t found = text.find(end, pos);
    return found == kNone ? kNone : found + end.size();
}

// The position after the comment whose content starts at `pos`; kNone when it is not closed. The
// content holds no "--" and does not end with "-".
size_t AfterComment(std::string_view text, size_t pos) {
    const size_t dashes = text.find("--", pos);
    // With nothing after the two dashes no ">" can follow, so the comment counts as unclosed; the
    // test also keeps the next line from reading past the end.
    if (dashes == kNone || dashes + 2 == text.size()) return kNone;
    // This catches a content ending in "-" too: in "a--->" the first "--" is followed by "-", not
    // ">".
    if (text[dashes + 2] != '>') throw EXmlFault("'--' in einem Kommentar", dashes);
    return dashes + 3;
}

// The processing instruction at `pos` has the target reserved for the XML declaration ("xml" in
// any letter case).
bool IsXmlDeclaration(std::string_view text, size_t pos) {
    // Three characters of target and the one after it. The fourth shows that the name ends there,
    // so "xml-stylesheet" is no declaration.
    const std::string_view target = text.substr(pos + 2, 4);
    return target.size() == 4 && SameTextAscii(target.substr(0, 3), "xml") && (IsXmlBlank(target[3]) || target[3] == '?');
}

// Scans the start tag whose name begins at `pos`: the position after its ">", kNone when it is
// not closed. `empty`: the tag closes the element itself ("/>").
size_t ScanStartTag(std::string_view text, size_t pos, bool& empty) {
    // The quote character that is open, or 0 outside a value. Inside a value ">" and the other
    // quote are plain text, while a reference is checked and jumped over as a whole.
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
            // `i` is at least `pos`, and the "<" stands before that, so there is a character to
            // look at. In <a b="x/"> it is the quote, so the slash in the value does not close the
            // element.
            empty = text[i - 1] == '/';
            return i + 1;
        } else if (c == '<') {
            // A new tag before this one ended: the tag is unclosed, which stops the caller's scan
            // without a fault.
            return kNone;
        }
    }
    return kNone;
}

// Splits at the first colon. A name that starts with a colon has an empty prefix and is treated as
// having none.
std::string_view PrefixOf(const char* qualifiedName) {
    const std::string_view name(qualifiedName);
    const size_t colon = name.find(':');
    return colon == kNone ? std::string_view() : name.substr(0, colon);
}

bool IsNamespaceDeclaration(std::string_view attribute) { return attribute == "xmlns" || attribute.starts_with("xmlns:"); }

// The prefix a namespace declaration binds; "" for the default namespace ("xmlns").
std::string_view DeclaredPrefix(std::string_view declaration) {
    // "xmlns" has five characters and gives "", "xmlns:g" gives "g". A bare "xmlns:" also gives
    // "", which Enter tells apart by the full name.
    return declaration.size() > 5 ? declaration.substr(6) : std::string_view();
}

// Where an element's tag starts: its name follows the "<".
size_t OffsetOf(const pugi::xml_node& element) {
    // offset_debug gives the offset of the name, or a negative value when it has none. One less is
    // the "<"; anything below 1 leaves no room for that and becomes kNone.
    const ptrdiff_t offset = element.offset_debug();
    return offset < 1 ? kNone : static_cast<size_t>(offset - 1);
}

// `count`: the element's attributes.
void CheckUniqueAttributes(const pugi::xml_node& element, size_t count) {
    auto fault = [&element](std::string_view name) {
        throw EXmlFault("Attribut " + QuotedXmlText(name) + " doppelt", OffsetOf(element));
    };
    // Eight attributes make at most 28 comparisons and need no allocation. Beyond that, sorting
    // brings equal names together, so the work does not grow with the square of the count.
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
    // The duplicate reported is the first in sorted order, not in document order.
    if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) fault(*twice);
}

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The namespace bindings in scope while the element tree is walked: per prefix, and for the default
// namespace, the namespace names of the elements on the path that bind it, innermost last.
class TNamespaceScope {
public:
    // The prefix "xml" is bound from the start, so a document may use it without declaring it.
    explicit TNamespaceScope(TXmlForeignNodes& foreign) : FForeign(foreign) { FBound["xml"].push_back(kXmlNamespace); }

    // Binds all declarations of the element before resolving any name, because a prefix may be
    // used ahead of its declaration in the same tag, as in <g:a g:x="1" xmlns:g="u">. Each call
    // needs a matching Leave, innermost element first; after a fault the scope is no longer
    // usable.
    void Enter(const pugi::xml_node& element) {
        size_t count = 0;
        bool declares = false, prefixed = false;
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            ++count;
            const std::string_view name(a.name());
            if (IsNamespaceDeclaration(name)) {
                const std::string_view prefix = DeclaredPrefix(name), uri(a.value());
                if (name != "xmlns" && prefix.empty()) throw EXmlFault("Namensraumdeklaration ohne Präfix", OffsetOf(element));
                // Only a prefix is barred from the empty name. xmlns="" is accepted and puts the
                // unprefixed elements below it in no namespace.
                if (!prefix.empty() && uri.empty())
                    throw EXmlFault("Namensraumpräfix " + QuotedXmlText(prefix) + " an einen leeren Namensraum gebunden",
                                    OffsetOf(element));
                (prefix.empty() ? FDefault : FBound[prefix]).push_back(uri);
                declares = true;
            } else if (name.find(':') != kNone) {
                prefixed = true;
            }
        }
        // Pushed for elements without declarations too, so that the size is the depth of the path;
        // the next lines recognise the root by size 1.
        FDeclares.push_back(declares);
        const std::string_view uri = NamespaceOf(element.name(), element);
        if (FDeclares.size() == 1) FRootNamespace = uri;
        // The namespace names are compared, not the prefixes: an element with another prefix bound
        // to the root's namespace is not foreign.
        if (uri != FRootNamespace) FForeign.Elements.insert(element.internal_object());
        // The second pass over the attributes is needed only when one has a prefix, and it skips
        // the declarations themselves.
        if (prefixed)
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                if (!IsNamespaceDeclaration(a.name()) && !PrefixOf(a.name()).empty() && NamespaceOf(a.name(), element) != FRootNamespace)
                    FForeign.Attributes.insert(a.internal_object());
        if (count > 1) CheckUniqueAttributes(element, count);
    }

    // Takes back what Enter bound by reading the same attributes again: one pop for each
    // declaration. The stored flag spares elements without declarations that pass.
    void Leave(const pugi::xml_node& element) {
        const bool declared = FDeclares.back();
        FDeclares.pop_back();
        if (!declared) return;
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name(a.name());
            if (!IsNamespaceDeclaration(name)) continue;
            const std::string_view prefix = DeclaredPrefix(name);
            if (prefix.empty()) {
                FDefault.pop_back();
                continue;
            }
            auto it = FBound.find(prefix);
            it->second.pop_back();
            // An empty list must not stay in the map: NamespaceOf takes a prefix found there as
            // declared and reads its last entry.
            if (it->second.empty()) FBound.erase(it);
        }
    }

private:
    // The namespace name of an element name or a prefixed attribute name (`element`: the name's
    // element, where a fault is reported).
    std::string_view NamespaceOf(const char* qualifiedName, const pugi::xml_node& element) const {
        const std::string_view prefix = PrefixOf(qualifiedName);
        // Right for element names only. An attribute without a prefix does not take the default
        // namespace, so Enter leaves such attributes out before calling.
        if (prefix.empty()) return FDefault.empty() ? std::string_view() : FDefault.back();
        const auto bound = FBound.find(prefix);
        if (bound == FBound.end()) throw EXmlFault("nicht deklariertes Namensraumpräfix " + QuotedXmlText(prefix), OffsetOf(element));
        return bound->second.back();
    }

    std::unordered_map<std::string_view, std::vector<std::string_view>> FBound;  // by prefix
    std::vector<std::string_view> FDefault;
    std::vector<bool> FDeclares;  // per element on the path: it declares namespaces
    std::string_view FRootNamespace;
    TXmlForeignNodes& FForeign;
};

// Text, comments and other nodes that are not elements are passed over, so the walk meets elements
// only.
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
            // Outside the root only blanks may stand between tags; a reference such as "&amp;"
            // counts as text there too.
            if (depth == 0 && !IsXmlBlank(c)) throw EXmlFault("Text außerhalb des Wurzelelements", i);
            // Tested at each "]", so "]]]>" is caught at its second bracket.
            if (c == ']' && text.substr(i, 3) == "]]>") throw EXmlFault("']]>' im Text", i);
            i = c == '&' ? CheckReference(text, i) : i + 1;
            continue;
        }
        const std::string_view tag = text.substr(i);
        // The order of these tests matters: comments and CDATA sections also start with "<!",
        // which further down ends the scan.
        if (tag.starts_with("<!--")) {
            i = AfterComment(text, i + 4);
        } else if (tag.starts_with("<![CDATA[")) {
            if (depth == 0) throw EXmlFault("Text außerhalb des Wurzelelements", i);
            i = After(text, i + 9, "]]>");
        } else if (tag.starts_with("<?")) {
            // Position 0 is the one place where the declaration may stand; the byte-order mark is
            // no longer part of the text.
            if (i != 0 && IsXmlDeclaration(text, i)) throw EXmlFault("XML-Deklaration nicht am Anfang der Datei", i);
            i = After(text, i + 2, "?>");
        } else if (tag.starts_with("<!")) {
            return;  // a document type declaration
        } else if (tag.starts_with("</")) {
            if (depth == 0) return;  // no element to close: the parser refuses it
            // Only the number of open elements is kept; the names of start and end tags are not
            // compared here.
            --depth;
            i = After(text, i + 2, ">");
        } else {
            // In "<a/><b/>" the first tag leaves the depth at 0 with rootSeen set, so the second
            // is refused.
            if (depth == 0 && rootSeen) throw EXmlFault("zweites Wurzelelement", i);
            rootSeen = true;
            bool empty = false;
            i = ScanStartTag(text, i + 1, empty);
            if (!empty) ++depth;
        }
        if (i == kNone) return;
    }
}

TXmlForeignNodes CheckXmlNames(const pugi::xml_document& document) {
    TXmlForeignNodes foreign;
    const pugi::xml_node root = document.document_element();
    if (!root) return foreign;
    TNamespaceScope scope(foreign);
    // Iterative walk: elements may nest deeply.
    pugi::xml_node element = root;
    scope.Enter(element);
    for (;;) {
        // For <a><b/><c/></a> the calls are Enter a, Enter b, Leave b, Enter c, Leave c, Leave a.
        if (pugi::xml_node child = FirstElementChild(element)) {
            element = child;
            scope.Enter(element);
            continue;
        }
        for (;;) {
            // Leaving comes before the next sibling is entered, so that declarations of one
            // element do not reach the other.
            scope.Leave(element);
            // Tested before looking for a sibling, so the walk ends at the root and does not go on
            // to nodes beside it.
            if (element == root) return foreign;
            if (pugi::xml_node next = NextElementSibling(element)) {
                element = next;
                scope.Enter(element);
                break;
            }
            // All children are done; the next turn leaves the parent and looks for its sibling.
            element = element.parent();
        }
    }
}
