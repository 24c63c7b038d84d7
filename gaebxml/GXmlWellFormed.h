#pragma once
// The rules of well-formed XML (with namespaces) that the parser lets pass, checked beside it so
// that an ill-formed file is refused instead of read in part:
//
//   before parsing (CheckXmlMarkup, on the UTF-8 text)
//     - every "&" starts a reference to one of the five predefined entities or to a character XML
//       allows ("&#1;", "&nbsp;" and a lone "&" are refused; the parser kept them as text or
//       wrote the control character);
//     - no "<" in an attribute value;
//     - one root element, and no text outside it.
//   after parsing (CheckXmlNames, on the parsed document)
//     - every prefix of an element or attribute name is declared on it or above it;
//     - no attribute appears twice on one element.
//
// Comments, CDATA sections and processing instructions are skipped. Faults are EXmlFault with the
// offset of the fault in the UTF-8 text.

#include "gaebxml/GXmlSourceText.h"

#include <pugixml.hpp>

#include <string_view>

// Stops quietly at markup the parser refuses on its own (an unclosed tag, comment or section)
// and at a document type declaration, which the caller refuses.
void CheckXmlMarkup(std::string_view utf8);

// Offsets are those of the buffer the document was parsed from in place.
void CheckXmlNames(const pugi::xml_document& document);
