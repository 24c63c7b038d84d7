#pragma once
// The GAEB DA XML object model the GXml brokers read through: a document opened from a GAEB DA XML
// file of version 3.0 to 3.3 (any exchange phase: X31, X81 ... X86, ...) and one element object per
// XML element.
//
// An element answers the interface id of its element type (`Supports`): the type follows from the
// element's local name (`Creator` and `Profiler` are address-typed, as the schema declares them).
// Values of an element are its child elements (`IsAbsent("CtlgID")` is the absence test,
// `Text("CtlgID")` the value as UTF-8 text) or its attributes (`IsAttributeAbsent("Days")`,
// `AttributeText("Days")`). Formatted texts (paragraphs, spans) read as plain text, one line per
// paragraph; `Markup` gives their inner XML as it stands in the file.
//
// Only elements and attributes in the document's GAEB namespace (the root's) are values: an
// element of another namespace is no child, and its content no text, of the element holding it; a
// prefixed attribute of another namespace is no attribute. `Markup` still shows them.
//
// A file is read in the encoding it declares (GXmlSourceText.h) and must be well-formed XML; what
// the parser would let pass is checked beside it (GXmlWellFormed.h). A file larger than
// kMaxGaebFileSize is refused before it is read.
//
// The document is read only. Elements keep their document alive.

#include "foundation/c_VxNimClasses.h"
#include "gaebxml/GXmlWellFormed.h"
#include "platform/exception.h"
#include "platform/guid.h"

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Interface ids of the element types the brokers read.
inline constexpr TGUID IID_GX_BoQInfo{0x5C6478E0, 0x77D0, 0x321A, {0xAD, 0xA8, 0x21, 0x31, 0xBE, 0xDC, 0x5B, 0x92}};
inline constexpr TGUID IID_GX_BoQBkdn{0x02CF1333, 0x028C, 0x311D, {0xA8, 0x72, 0x15, 0x9E, 0x20, 0x73, 0x0E, 0x10}};
inline constexpr TGUID IID_GX_Ctlg{0x3442284C, 0x50E2, 0x32C4, {0xAE, 0x6C, 0xBC, 0x68, 0x6C, 0x6F, 0xB0, 0xD3}};
inline constexpr TGUID IID_GX_LblUPComp{0xB33C4EAC, 0x87D0, 0x3B96, {0xBC, 0x05, 0x70, 0x89, 0x6E, 0x44, 0x7D, 0x70}};
inline constexpr TGUID IID_GX_CtlgAssign{0x782A3F16, 0x8633, 0x3889, {0xBE, 0x97, 0xDC, 0x5E, 0x46, 0xD1, 0x83, 0xD4}};
inline constexpr TGUID IID_GX_PrjInfo{0x82A3413C, 0x6FCD, 0x3F57, {0xB7, 0xA0, 0x86, 0x6C, 0xF2, 0x8B, 0xEF, 0x39}};
inline constexpr TGUID IID_GX_AwardInfo{0xCED14F1B, 0x1E0F, 0x30D6, {0xB7, 0xBB, 0xB2, 0x1F, 0x81, 0x41, 0x58, 0x54}};
inline constexpr TGUID IID_GX_CashDiscount{0x2F9C1378, 0xF3DC, 0x3FDB, {0x94, 0x5C, 0x84, 0x90, 0xC3, 0x7C, 0x46, 0xA1}};
inline constexpr TGUID IID_GX_CashDiscDays{0x598246DB, 0x5BCF, 0x3823, {0x81, 0xA0, 0x9C, 0xEC, 0x61, 0x1B, 0x09, 0x35}};
inline constexpr TGUID IID_GX_Bank{0x954DB555, 0xA95B, 0x30A2, {0x96, 0x91, 0xC5, 0x8D, 0xE4, 0x80, 0xB9, 0x0A}};
inline constexpr TGUID IID_GX_Address{0xD9B9C5B4, 0x456C, 0x3E9A, {0x83, 0x5A, 0x6D, 0x59, 0x58, 0x86, 0xB0, 0xA8}};
inline constexpr TGUID IID_GX_OWN{0xD7383F55, 0x1BC3, 0x3D09, {0xAF, 0xB6, 0x9E, 0xFA, 0xE7, 0x5D, 0x81, 0x8B}};
inline constexpr TGUID IID_GX_CTR{0xF3B1BEEA, 0xA2D2, 0x3D61, {0xAB, 0x00, 0xD4, 0xCC, 0xC6, 0xF9, 0x8C, 0xCB}};
inline constexpr TGUID IID_GX_InsAs{0x2363BF77, 0x7174, 0x3E9F, {0xBA, 0x71, 0xFB, 0xE9, 0x83, 0x23, 0xB0, 0xB0}};
inline constexpr TGUID IID_GX_AddText{0xDE1BA2A9, 0xB87B, 0x3028, {0x9D, 0x81, 0x3D, 0xE6, 0x24, 0x61, 0xE8, 0x33}};
inline constexpr TGUID IID_GX_QtyDetermInfo{0xC94181EB, 0x4D20, 0x32DB, {0xA2, 0x7F, 0x02, 0xC7, 0xBA, 0xB6, 0x07, 0x7F}};
inline constexpr TGUID IID_GX_BoQQD{0x1112FBB7, 0xFF17, 0x3E32, {0x92, 0xD4, 0x6F, 0xBA, 0xAE, 0xCA, 0x9D, 0x14}};

// Element kind numbers the award information selects its lists by; other known element types have
// kinds from kFirstOtherElementKind on, unknown elements 0.
inline constexpr int kElementKindCOInfo = 6;
inline constexpr int kElementKindMaintInfo = 7;
inline constexpr int kElementKindMastAgrInfo = 8;
inline constexpr int kElementKindCashDiscount = 88;
inline constexpr int kFirstOtherElementKind = 100;

// The largest file opened: the reader holds the whole text, decoded to UTF-8 (up to three times the
// bytes of a single-byte encoding), and the parsed tree beside it, several times the file's size
// in all.
inline constexpr uint64_t kMaxGaebFileSize = uint64_t{512} << 20;

// A file that cannot be opened as a GAEB DA XML 3.x document.
class EGXmlError : public Exception {
public:
    using Exception::Exception;
    EGXmlError(const std::string& message, int systemError) : Exception(message), FSystemError(systemError) {}
    // The errno of the file call that failed; 0 when the file was read and refused for its content.
    int SystemError() const { return FSystemError; }

private:
    int FSystemError = 0;
};

class TGXmlDocument;

class TGXmlElement final : public virtual IInterface {
public:
    TGXmlElement(std::shared_ptr<const TGXmlDocument> document, pugi::xml_node node);

    bool Supports(const TGUID& iid) const;
    // The local name (without a namespace prefix).
    std::string_view ElementName() const;
    // No child element and no text other than blanks.
    bool IsEmpty() const;
    std::shared_ptr<TGXmlElement> Parent() const;
    int KindNumber() const;
    int ChildCount() const;
    // The child element at `index` (from 0, document order); null outside the range.
    std::shared_ptr<TGXmlElement> Child(int index) const;

    // Child values by element name.
    bool IsAbsent(std::string_view name) const;
    std::string Text(std::string_view name) const;  // "" when absent
    // At most the first `limit` bytes of the text (for values that keep only so much).
    std::string Text(std::string_view name, size_t limit) const;
    std::shared_ptr<TGXmlElement> SubElement(std::string_view name) const;  // first of that name
    // Numeric values (XML number texts, blanks around them allowed); null when the value is absent,
    // is no number or lies outside the type's range.
    std::optional<uint8_t> ByteValue(std::string_view name) const;
    std::optional<int32_t> IntValue(std::string_view name) const;
    std::optional<double> FloatValue(std::string_view name) const;

    // Attribute values by name (the local name; namespace declarations are no values).
    bool IsAttributeAbsent(std::string_view name) const;
    std::string AttributeText(std::string_view name) const;  // "" when absent
    // Null when the attribute is absent or no number of the type (blanks around it allowed).
    std::optional<int32_t> IntAttribute(std::string_view name) const;

    // The element's own text: its text nodes, paragraphs ("p") and line breaks ("br") as CR LF;
    // at most `limit` bytes of it.
    std::string OwnText(size_t limit = std::string::npos) const;
    // The element's content as XML text, as it stands in the file.
    std::string Markup() const;

    pugi::xml_node Node() const { return FNode; }

private:
    pugi::xml_node FirstChild(std::string_view name) const;
    pugi::xml_attribute FindAttribute(std::string_view name) const;
    const std::vector<pugi::xml_node>& Children() const;

    std::shared_ptr<const TGXmlDocument> FDocument;
    pugi::xml_node FNode;
    int FTypeIndex;  // row of the element type table, -1 for unknown elements
    mutable std::unique_ptr<std::vector<pugi::xml_node>> FChildren;
};

class TGXmlDocument : public std::enable_shared_from_this<TGXmlDocument> {
public:
    // Raise EGXmlError for a name that is no file or cannot be read, a file larger than
    // kMaxGaebFileSize, an encoding that is not supported, bytes not valid in the file's encoding,
    // text that is not well-formed XML, a document type declaration, another root than GAEB, a
    // root in another namespace or in none, or a version other than 3.0 to 3.3.
    static std::shared_ptr<TGXmlDocument> Open(const std::string& fileName);
    // The bytes of a file held in memory ("<text>" in messages).
    static std::shared_ptr<TGXmlDocument> FromText(std::string_view text);

    // The GAEB root element.
    std::shared_ptr<TGXmlElement> Root() const;
    // The version the file declares ("3.2"), by its namespace or, in the namespace of 3.0 and 3.1
    // (".../200407"), by GAEBInfo/Version.
    const std::string& Version() const { return FVersion; }
    // The element or attribute lies outside the GAEB namespace.
    bool IsForeign(const pugi::xml_node& element) const { return FForeign.Contains(element); }
    bool IsForeign(const pugi::xml_attribute& attribute) const { return FForeign.Contains(attribute); }
    // The element at a path of local names below the root ("Award/AwardInfo"); null when missing.
    std::shared_ptr<TGXmlElement> Find(std::string_view path) const;

    TGXmlDocument(const TGXmlDocument&) = delete;
    TGXmlDocument& operator=(const TGXmlDocument&) = delete;

private:
    struct Token {};

public:
    explicit TGXmlDocument(Token) {}

private:
    // Decodes, checks and parses the bytes of a file; `source` names it in messages.
    void Load(std::string bytes, const std::string& source);
    void CheckGaebRoot(const std::string& source);

    std::string FText;  // the UTF-8 text a document of a UTF-8 file is parsed from, in place
    pugi::xml_document FDoc;
    TXmlForeignNodes FForeign;
    std::string FVersion;
};

// The local part of an XML name ("g:Ctlg" -> "Ctlg").
std::string_view LocalName(const char* qualifiedName);
