#pragma once
// The loaded GAEB data objects as indented text, one value a line ("Name: value"), values whose
// empty twin is set marked "<empty>", lists with their items below them. A document's dump also
// says what reading changed: `NamePrj: "..." (cut to 60 of 75 characters)` for a text cut to its
// field's width, `Date: invalid date "2024-13-45"` for a date text that is no date.

#include "gaebxml/c_NimCommonDataMapper.h"

#include <iosfwd>
#include <string>

inline constexpr const char* kGXmlEmptyMark = "<empty>";

// `object` is a data object or list of the GAEB binding; other objects give one line naming them.
std::string DumpGXmlObject(INimPersistentInterface& object, int indent = 0);

class TGXmlDocument;

// Loads every data object the brokers serve from `document` (project information; per exchange
// phase below the root: award information, owner, contractor, quantity-determination header, and
// the bill's BoQ information with its labels, breakdown and catalogues) and dumps each under its
// path, as it goes: a long text is written from the object that holds it.
void DumpGXmlDocument(const TGXmlDocument& document, std::ostream& out);
std::string DumpGXmlDocument(const TGXmlDocument& document);
