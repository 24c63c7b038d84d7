#pragma once
// The rules of well-formed XML (with namespaces) that the parser lets pass, checked beside it so
// that an ill-formed file is refused instead of read in part:
//
//   before parsing (CheckXmlMarkup, on the UTF-8 text)
//     - every "&" starts a reference to one of the five predefined entities or to a character XML
//       allows ("&#1;", "&nbsp;" and a lone "&" are refused; the parser kept them as text or
//       wrote the control character);
//     - no "<" in an attribute value;
//     - one root element, and no text outside it;
//     - no "--" inside a comment, no "]]>" in text outside a CDATA section;
//     - an XML declaration only at the very start of the text (nothing before it, not twice).
//   after parsing (CheckXmlNames, on the parsed document)
//     - every prefix of an element or attribute name is declared on it or above it, and no
//       prefix is bound to the empty namespace name;
//     - no attribute appears twice on one element.
//
// Comments, CDATA sections and processing instructions are otherwise skipped. Faults are EXmlFault
// with the offset of the fault in the UTF-8 text.

#include "gaebxml/GXmlSourceText.h"

#include <pugixml.hpp>

#include <string_view>
#include <unordered_set>

// Stops quietly at markup the parser refuses on its own (an unclosed tag, comment or section)
// and at a document type declaration, which the caller refuses.
void CheckXmlMarkup(std::string_view utf8);

// The elements and prefixed attributes of a document whose namespace is not the root element's.
// An attribute without a prefix is in no namespace and belongs to its element.
struct TXmlForeignNodes {
    std::unordered_set<const pugi::xml_node_struct*> Elements;
    std::unordered_set<const pugi::xml_attribute_struct*> Attributes;

    bool Contains(const pugi::xml_node& element) const {
        return !Elements.empty() && Elements.contains(element.internal_object());
    }
    bool Contains(const pugi::xml_attribute& attribute) const {
        return !Attributes.empty() && Attributes.contains(attribute.internal_object());
    }
};

// Offsets are those of the buffer the document was parsed from in place. Returns what lies outside
// the root element's namespace.
TXmlForeignNodes CheckXmlNames(const pugi::xml_document& document);
