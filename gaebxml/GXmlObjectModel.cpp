/*
 * Reads a GAEB DA XML file or text into a pugixml tree, refuses what is not a supported GAEB
 * document, and offers the tree through small element objects. Open and FromText both go through
 * Load, which decodes, checks the markup, parses, checks the names and finally has CheckGaebRoot
 * settle the version. A TGXmlElement is a node plus a shared pointer to its document, so an
 * element keeps the whole tree alive, and navigation creates new elements on request. Lookups by
 * name compare local names, whatever the prefix, and pass over nodes the document calls foreign.
 * Refusals reach the caller as EGXmlError with a German message.
 */
#include "gaebxml/GXmlObjectModel.h"

#include "gaebxml/GXmlSourceText.h"
#include "gaebxml/GXmlWellFormed.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ties a local name to the interface its elements answer to and to a kind number. Rows may share
// these: the numbered labels have the interface and kind of LblUPComp, while Address, Creator and
// Profiler share an interface but keep separate kinds.
struct ElementType {
    std::string_view Name;
    const TGUID* Iid;  // null: the element has no interface of its own
    int Kind;
};

// Element types by local name. `Creator` and `Profiler` hold an address; the labels of the BoQ
// information's components are numbered by position.
constexpr std::array kElementTypes{
    ElementType{"BoQInfo", &IID_GX_BoQInfo, kFirstOtherElementKind + 0},
    ElementType{"BoQBkdn", &IID_GX_BoQBkdn, kFirstOtherElementKind + 1},
    ElementType{"Ctlg", &IID_GX_Ctlg, kFirstOtherElementKind + 2},
    ElementType{"LblUPComp", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"LblUPComp1", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"LblUPComp2", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"LblUPComp3", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"LblUPComp4", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"LblUPComp5", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"LblUPComp6", &IID_GX_LblUPComp, kFirstOtherElementKind + 3},
    ElementType{"CtlgAssign", &IID_GX_CtlgAssign, kFirstOtherElementKind + 4},
    ElementType{"PrjInfo", &IID_GX_PrjInfo, kFirstOtherElementKind + 5},
    ElementType{"AwardInfo", &IID_GX_AwardInfo, kFirstOtherElementKind + 6},
    ElementType{"CashDiscount", &IID_GX_CashDiscount, kElementKindCashDiscount},
    ElementType{"CashDiscDays", &IID_GX_CashDiscDays, kFirstOtherElementKind + 7},
    ElementType{"Bank", &IID_GX_Bank, kFirstOtherElementKind + 8},
    ElementType{"Address", &IID_GX_Address, kFirstOtherElementKind + 9},
    ElementType{"Creator", &IID_GX_Address, kFirstOtherElementKind + 10},
    ElementType{"Profiler", &IID_GX_Address, kFirstOtherElementKind + 11},
    ElementType{"OWN", &IID_GX_OWN, kFirstOtherElementKind + 12},
    ElementType{"CTR", &IID_GX_CTR, kFirstOtherElementKind + 13},
    ElementType{"InsAs", &IID_GX_InsAs, kFirstOtherElementKind + 14},
    ElementType{"AddText", &IID_GX_AddText, kFirstOtherElementKind + 15},
    ElementType{"QtyDetermInfo", &IID_GX_QtyDetermInfo, kFirstOtherElementKind + 16},
    ElementType{"COInfo", nullptr, kElementKindCOInfo},
    ElementType{"MaintInfo", nullptr, kElementKindMaintInfo},
    ElementType{"MastAgrInfo", nullptr, kElementKindMastAgrInfo},
};

// Returns the row's index in kElementTypes, or -1 for an element the table does not list; users of
// the index have to test for that before they access the table.
int TypeIndexOf(std::string_view name) {
    for (size_t i = 0; i < kElementTypes.size(); ++i)
        if (kElementTypes[i].Name == name) return static_cast<int>(i);
    return -1;
}

// True for an empty text as well. The four characters are the ones XML counts as white space.
bool IsBlank(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

// CDATA sections count as text like ordinary character data.
bool IsTextNode(const pugi::xml_node& n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The BoQ information of a quantity determination (QtyDeterm/BoQ/BoQInfo) also answers as the
// BoQ part of that file.
bool IsQuantityDeterminationBoQInfo(const pugi::xml_node& node) {
    // Looks two levels up. pugixml answers a missing parent with a null node, so an element near
    // the root simply gives false.
    pugi::xml_node boq = node.parent();
    return boq && LocalName(boq.name()) == "BoQ" && boq.parent() && LocalName(boq.parent().name()) == "QtyDeterm";
}

// The namespaces of GAEB DA XML: "http://www.gaeb.de/GAEB_DA_XML/200407" for 3.0 and 3.1 (every
// exchange phase; the version is in GAEBInfo/Version), "http://www.gaeb.de/GAEB_DA_XML/DA86/3.2"
// from 3.2 on (exchange phase and version).
constexpr std::string_view kGaebNamespaceBase = "http://www.gaeb.de/GAEB_DA_XML/";
constexpr std::string_view kGaebNamespaceWithoutVersion = "200407";

// The versions read.
constexpr std::string_view kSupportedVersions[] = {"3.0", "3.1", "3.2", "3.3"};
// Shown in messages only; it has to be changed by hand together with kSupportedVersions.
constexpr const char* kSupportedVersionsText = "3.0 bis 3.3";
// Longest part of an unsupported version a message quotes.
constexpr size_t kMaxQuotedVersion = 40;

// An empty text is refused explicitly, since all_of would accept it.
bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The version a GAEB namespace carries: "" for the namespace of 3.0 and 3.1; null for a namespace
// that is none of GAEB DA XML.
std::optional<std::string> VersionOfNamespace(std::string_view uri) {
    // With the base removed, "DA86/3.2" has its slash at 4, so the digits are "86" and the version
    // is "3.2".
    if (!uri.starts_with(kGaebNamespaceBase)) return std::nullopt;
    uri.remove_prefix(kGaebNamespaceBase.size());
    // The empty string means "GAEB, but look up the version elsewhere" and must stay distinct from
    // null, which means "not GAEB".
    if (uri == kGaebNamespaceWithoutVersion) return std::string();
    const size_t slash = uri.find('/');
    // The test for "DA" comes first, so a slash that is found lies at 2 or later and slash - 2
    // cannot wrap around. "DA/3.2" fails because there are no digits between.
    if (!uri.starts_with("DA") || slash == std::string_view::npos || !IsDigits(uri.substr(2, slash - 2))) return std::nullopt;
    const std::string_view version = uri.substr(slash + 1);
    // Refuses "DA86/" and anything with a further path step, such as "DA86/3.2/x".
    if (version.empty() || version.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(version);
}

// Compares the whole text, so "3.2.1" does not pass as 3.2.
bool IsSupportedVersion(std::string_view version) {
    return std::find(std::begin(kSupportedVersions), std::end(kSupportedVersions), version) != std::end(kSupportedVersions);
}

}  // namespace

// "g:BoQ" gives "BoQ", and a name without a colon is returned whole. The result is a view into the
// given characters and must not outlive them.
std::string_view LocalName(const char* qualifiedName) {
    std::string_view name(qualifiedName);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// ---- element ----

TGXmlElement::TGXmlElement(std::shared_ptr<const TGXmlDocument> document, pugi::xml_node node)
    : FDocument(std::move(document)), FNode(node), FTypeIndex(TypeIndexOf(LocalName(node.name()))) {}

// An element can answer to two interfaces: the BoQInfo below QtyDeterm/BoQ supports IID_GX_BoQInfo
// through the table and IID_GX_BoQQD through its place in the tree. Unlisted elements and rows
// without an interface fall through to the second test and give false.
bool TGXmlElement::Supports(const TGUID& iid) const {
    if (FTypeIndex >= 0 && kElementTypes[FTypeIndex].Iid && *kElementTypes[FTypeIndex].Iid == iid) return true;
    return iid == IID_GX_BoQQD && ElementName() == "BoQInfo" && IsQuantityDeterminationBoQInfo(FNode);
}

std::string_view TGXmlElement::ElementName() const { return LocalName(FNode.name()); }

// Empty means no child element and no text beyond white space. Attributes do not count, but a
// foreign child element does, although ChildCount leaves it out.
bool TGXmlElement::IsEmpty() const {
    for (pugi::xml_node n = FNode.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) return false;
        if (IsTextNode(n) && !IsBlank(n.value())) return false;
    }
    return true;
}

std::shared_ptr<TGXmlElement> TGXmlElement::Parent() const {
    pugi::xml_node parent = FNode.parent();
    // The parent of the root element is the document node, which is no element, so the root has no
    // parent here.
    if (!parent || parent.type() != pugi::node_element) return nullptr;
    return std::make_shared<TGXmlElement>(FDocument, parent);
}

// 0 stands for an element that is not in the type table.
int TGXmlElement::KindNumber() const { return FTypeIndex >= 0 ? kElementTypes[FTypeIndex].Kind : 0; }

// Collected on the first call and kept, so that a loop over Child(i) on one element does not walk
// the siblings again for each index. The returned reference is valid as long as this element
// object.
const std::vector<pugi::xml_node>& TGXmlElement::Children() const {
    if (!FChildren) {
        FChildren = std::make_unique<std::vector<pugi::xml_node>>();
        for (pugi::xml_node n = FNode.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && !FDocument->IsForeign(n)) FChildren->push_back(n);
    }
    return *FChildren;
}

int TGXmlElement::ChildCount() const { return static_cast<int>(Children().size()); }

// The index counts the elements in Children(), not texts or foreign elements. An index outside the
// range, negative ones included, gives null.
std::shared_ptr<TGXmlElement> TGXmlElement::Child(int index) const {
    const auto& children = Children();
    if (index < 0 || static_cast<size_t>(index) >= children.size()) return nullptr;
    return std::make_shared<TGXmlElement>(FDocument, children[index]);
}

// When a name occurs more than once the first in document order wins. Walks the siblings directly,
// without building the list that Children() keeps. A null node means not found.
pugi::xml_node TGXmlElement::FirstChild(std::string_view name) const {
    for (pugi::xml_node n = FNode.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && LocalName(n.name()) == name && !FDocument->IsForeign(n)) return n;
    return {};
}

bool TGXmlElement::IsAbsent(std::string_view name) const { return !FirstChild(name); }

std::string TGXmlElement::Text(std::string_view name) const { return Text(name, std::string::npos); }

// A missing child and an empty one both give an empty string; IsAbsent tells them apart. The limit
// counts bytes, not characters.
std::string TGXmlElement::Text(std::string_view name, size_t limit) const {
    pugi::xml_node child = FirstChild(name);
    return child ? TGXmlElement(FDocument, child).OwnText(limit) : std::string();
}

pugi::xml_attribute TGXmlElement::FindAttribute(std::string_view name) const {
    for (pugi::xml_attribute a = FNode.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view qualified(a.name());
        // Namespace declarations are left out because their local name could match: "xmlns:Type"
        // would otherwise be taken for an attribute Type.
        if (qualified != "xmlns" && !qualified.starts_with("xmlns:") && LocalName(a.name()) == name && !FDocument->IsForeign(a))
            return a;
    }
    return {};
}

bool TGXmlElement::IsAttributeAbsent(std::string_view name) const { return !FindAttribute(name); }

// A missing attribute gives an empty string, as pugixml returns an empty value for a null
// attribute; IsAttributeAbsent tells the difference.
std::string TGXmlElement::AttributeText(std::string_view name) const { return FindAttribute(name).value(); }

std::shared_ptr<TGXmlElement> TGXmlElement::SubElement(std::string_view name) const {
    pugi::xml_node child = FirstChild(name);
    return child ? std::make_shared<TGXmlElement>(FDocument, child) : nullptr;
}

namespace {
std::string_view TrimXmlBlanks(std::string_view text) {
    while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
    return text;
}

// The number must fill the whole text apart from surrounding white space: " +7 " gives 7, while "7
// m", "1,5" and an empty text give null. from_chars ignores the locale, so the decimal sign is the
// point.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
    text = TrimXmlBlanks(text);
    // from_chars accepts a leading minus but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflowing number shows in ec, and trailing characters show in an end that stops short.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which are no usable amounts.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}
}  // namespace

// Parsed as int first so that the range can be checked: "300" gives null instead of wrapping to
// 44. Null covers an absent element as well as an unusable text.
std::optional<uint8_t> TGXmlElement::ByteValue(std::string_view name) const {
    if (IsAbsent(name)) return std::nullopt;
    auto value = ParseNumber<int>(Text(name));
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    return static_cast<uint8_t>(*value);
}

std::optional<int32_t> TGXmlElement::IntValue(std::string_view name) const {
    return IsAbsent(name) ? std::nullopt : ParseNumber<int32_t>(Text(name));
}

std::optional<double> TGXmlElement::FloatValue(std::string_view name) const {
    return IsAbsent(name) ? std::nullopt : ParseNumber<double>(Text(name));
}

std::optional<int32_t> TGXmlElement::IntAttribute(std::string_view name) const {
    pugi::xml_attribute attribute = FindAttribute(name);
    return attribute ? ParseNumber<int32_t>(attribute.value()) : std::nullopt;
}

// Walks the subtree in document order without recursion. Two p elements holding A and B give A,
// "\r\n", B: the first p finds no open line and adds nothing, the second closes the line that A
// opened.
std::string TGXmlElement::OwnText(size_t limit) const {
    // Iterative walk: formatted texts may nest deeply. A paragraph after text starts a new line.
    std::string text;
    // Keeps a p from adding a second break right after a br, and from putting one at the very
    // start.
    bool lineOpen = false;  // text since the last line break
    auto breakLine = [&] {
        if (lineOpen) text += "\r\n";
        lineOpen = false;
    };
    pugi::xml_node n = FNode.first_child();
    while (n) {
        if (IsTextNode(n)) {
            // The room left is the limit less what is already there, held at 0 so that the
            // subtraction cannot wrap. strnlen stops at that bound, so a long text is neither
            // scanned nor copied beyond it.
            text.append(n.value(), strnlen(n.value(), limit - std::min(limit, text.size())));
            lineOpen = true;
        } else if (n.type() == pugi::node_element && !FDocument->IsForeign(n)) {
            std::string_view name = LocalName(n.name());
            if (name == "br") {
                text += "\r\n";
                lineOpen = false;
            } else if (name == "p") {
                breakLine();
            }
            // Goes down before moving to the next sibling. A foreign element never gets here, so
            // its whole subtree is passed over.
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
        }
        if (text.size() >= limit) break;
        while (n != FNode && !n.next_sibling()) n = n.parent();
        // The line before climbs until a node has a next sibling. Arriving back at FNode means its
        // content is finished; without this stop the walk would run on into the element's own
        // siblings.
        if (n == FNode) break;
        n = n.next_sibling();
    }
    // Texts are bounded as they are appended, but line breaks are not: with a limit of 5, "abcd"
    // plus a break has 6 bytes and is cut here.
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Gives the content without the element's own tags. The raw format adds no indentation or line
// breaks, which would change a formatted text. Foreign children are included, unlike in OwnText.
std::string TGXmlElement::Markup() const {
    struct StringWriter : pugi::xml_writer {
        std::string Text;
        // pugixml hands the output over in pieces, so each call has to append.
        void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
    } writer;
    for (pugi::xml_node n = FNode.first_child(); n; n = n.next_sibling())
        n.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.Text;
}

// ---- document ----

namespace {

// Document type declarations are refused: GAEB files have none, and entities are never expanded.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_doctype;

// Owns a descriptor and closes it on every way out of ReadGaebFile, exceptions included.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    // A copy would close the same descriptor a second time, when the number may already belong to
    // another file.
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void ThrowTooLarge(const std::string& fileName, uint64_t size) {
    throw EGXmlError("GAEB-Datei zu groß (" + std::to_string(size) + " Bytes, höchstens " + std::to_string(kMaxGaebFileSize) +
                     "): " + fileName);
}

[[noreturn]] void ThrowUnreadable(const std::string& fileName, int error) {
    throw EGXmlError("GAEB-Datei kann nicht gelesen werden: " + fileName, error);
}

// The bytes of a regular file. A folder, device or pipe is "no file" (opened without waiting for a
// writer, never read); a file larger than kMaxGaebFileSize is refused by its size, unread.
std::string ReadGaebFile(const std::string& fileName) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    // errno is read directly after whichever of the two calls failed, before anything else can
    // overwrite it.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) ThrowUnreadable(fileName, errno);
    // Tested before the size is used, as st_size is a byte count to rely on for regular files
    // only.
    if (!S_ISREG(status.st_mode)) throw EGXmlError("Keine Datei: " + fileName);
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    if (fileSize > kMaxGaebFileSize) ThrowTooLarge(fileName, fileSize);
    try {
        // One byte more than the size, so that a file that grew meanwhile is read whole, or found
        // to have grown past the bound.
        std::string bytes(static_cast<size_t>(fileSize) + 1, '\0');
        size_t size = 0;
        for (;;) {
            // A full buffer means the file has grown since fstat. With 100 bytes reported the
            // buffer has 101; if byte 101 arrives too, it grows to 202. Growth stops at one byte
            // past the bound, and filling that byte proves the file too large.
            if (size == bytes.size()) {
                if (size > kMaxGaebFileSize) ThrowTooLarge(fileName, size);
                bytes.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{size} * 2, kMaxGaebFileSize + 1)));
            }
            // The requested length is never 0, since a full buffer has just been enlarged. A
            // result of 0 therefore means the end of the file.
            const ssize_t got = ::read(file.Get(), bytes.data() + size, bytes.size() - size);
            // A signal interrupted the call before any byte was read, so it is simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ThrowUnreadable(fileName, errno);
            if (got == 0) break;
            size += static_cast<size_t>(got);
        }
        // Drops the unused tail, which would otherwise reach the decoder as zero bytes.
        bytes.resize(size);
        return bytes;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as EGXmlError, so callers handle it like other
        // unreadable files.
        throw EGXmlError("GAEB-Datei zu groß für den Speicher: " + fileName);
    }
}

// The parser's refusal in the binding's words (its own descriptions are English).
const char* ParseFault(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_out_of_memory: return "zu wenig Speicher";
        case pugi::status_unrecognized_tag: return "Art der Auszeichnung nicht erkennbar";
        case pugi::status_bad_pi: return "fehlerhafte Verarbeitungsanweisung oder XML-Deklaration";
        case pugi::status_bad_comment: return "fehlerhafter Kommentar";
        case pugi::status_bad_cdata: return "fehlerhafter CDATA-Abschnitt";
        case pugi::status_bad_doctype: return "fehlerhafte Dokumenttyp-Deklaration";
        case pugi::status_bad_pcdata: return "fehlerhafter Text";
        case pugi::status_bad_start_element: return "fehlerhaftes Start-Tag";
        case pugi::status_bad_attribute: return "fehlerhaftes Attribut";
        case pugi::status_bad_end_element: return "fehlerhaftes End-Tag";
        case pugi::status_end_element_mismatch: return "End-Tag passt nicht zum Start-Tag";
        case pugi::status_no_document_element: return "kein Wurzelelement";
        default: return "interner Fehler des XML-Parsers";
    }
}

// An offset of npos means the position is unknown, and the "bei Byte" part is then left out.
[[noreturn]] void ThrowNoXml(const std::string& source, const std::string& description, size_t fileOffset) {
    std::string text = "Keine XML-Datei: " + source + " (" + description;
    if (fileOffset != std::string::npos) text += " bei Byte " + std::to_string(fileOffset);
    throw EGXmlError(text + ")");
}

}  // namespace

std::shared_ptr<TGXmlDocument> TGXmlDocument::Open(const std::string& fileName) {
    // The document has to be owned by a shared pointer before Load runs, because CheckGaebRoot
    // calls Root(), which uses shared_from_this.
    auto doc = std::make_shared<TGXmlDocument>(Token{});
    doc->Load(ReadGaebFile(fileName), fileName);
    return doc;
}

std::shared_ptr<TGXmlDocument> TGXmlDocument::FromText(std::string_view text) {
    auto doc = std::make_shared<TGXmlDocument>(Token{});
    // The view is copied because Load takes over the bytes and a UTF-8 text is altered while it is
    // parsed.
    doc->Load(std::string(text), "<text>");
    return doc;
}

// The order of steps matters: the markup check needs the text before the parser changes it, and
// the root check needs the parsed tree and its checked names.
void TGXmlDocument::Load(std::string bytes, const std::string& source) {
    TXmlSourceText text;
    try {
        text = DecodeXmlSource(std::move(bytes));
    } catch (const EXmlFault& fault) {
        // A decoding fault carries its position in the file's own bytes, so it is passed on
        // unconverted.
        ThrowNoXml(source, fault.Message(), fault.Offset);
    }
    // Later faults give positions in the decoded UTF-8 text, which differ from the file's when it
    // used another encoding. An unknown position is handed through unchanged.
    auto fileOffset = [&text](size_t offset) { return offset == std::string::npos ? offset : text.FileOffset(offset); };
    try {
        CheckXmlMarkup(text.Utf8);
        // A UTF-8 file is parsed in place. A decoded text is copied by the parser and dropped after
        // the checks: its offsets map back to the file only while it is unchanged.
        pugi::xml_parse_result result;
        if (text.Encoding == TXmlEncoding::Utf8) {
            // The tree's names and values point into this buffer after an in-place parse, so FText
            // must stay unchanged for as long as FDoc is used.
            FText = std::move(text.Utf8);
            result = FDoc.load_buffer_inplace(FText.data(), FText.size(), kParseOptions, pugi::encoding_utf8);
        } else {
            result = FDoc.load_buffer(text.Utf8.data(), text.Utf8.size(), kParseOptions, pugi::encoding_utf8);
        }
        if (!result) ThrowNoXml(source, ParseFault(result.status), fileOffset(static_cast<size_t>(result.offset)));
        // The doctype option in kParseOptions makes the parser keep a declaration as a node;
        // without it the declaration would be dropped silently and this loop would find nothing.
        for (pugi::xml_node n = FDoc.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_doctype)
                throw EGXmlError("GAEB-Datei mit Dokumenttyp-Deklaration wird nicht gelesen: " + source);
        // Runs before CheckGaebRoot, whose search for GAEBInfo already asks the document which
        // nodes are foreign.
        FForeign = CheckXmlNames(FDoc);
    } catch (const EXmlFault& fault) {
        ThrowNoXml(source, fault.Message(), fileOffset(fault.Offset));
    }
    CheckGaebRoot(source);
}

// Checks the root's name, then its namespace, then the version. FVersion is set last, so it holds
// a supported version or nothing from this call.
void TGXmlDocument::CheckGaebRoot(const std::string& source) {
    pugi::xml_node root = FDoc.document_element();
    if (!root || LocalName(root.name()) != "GAEB")
        throw EGXmlError("Keine GAEB-DA-XML-Datei (Wurzelelement '" + std::string(root ? root.name() : "") +
                         "'): " + source);

    // The namespace the root is in: its prefix's declaration, else the default namespace.
    std::string_view qualified(root.name());
    size_t colon = qualified.find(':');
    // A root named "g:GAEB" is looked up under "xmlns:g", a root named "GAEB" under "xmlns".
    std::string nsAttribute = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(qualified.substr(0, colon));
    // A missing declaration gives an empty text, which is no GAEB namespace and is refused below.
    const std::string nsUri = root.attribute(nsAttribute.c_str()).value();
    std::optional<std::string> version = VersionOfNamespace(nsUri);
    if (!version) throw EGXmlError("Keine GAEB-DA-XML-Datei (Namensraum '" + nsUri + "'): " + source);
    // The shared namespace of 3.0 and 3.1 leaves the version open, so GAEBInfo/Version decides. If
    // that element is missing or blank the version stays empty and the next check refuses the
    // file.
    if (version->empty()) {
        if (auto info = Root()->SubElement("GAEBInfo")) version = std::string(TrimXmlBlanks(info->Text("Version")));
    }
    if (version->empty()) throw EGXmlError("GAEB-DA-XML-Datei ohne Versionsangabe: " + source);
    if (!IsSupportedVersion(*version))
        throw EGXmlError("GAEB-DA-XML-Version " + version->substr(0, kMaxQuotedVersion) + " wird nicht unterstützt (erwartet " +
                         kSupportedVersionsText + "): " + source);
    FVersion = *version;
}

// Passing shared_from_this gives the element a share in the document, so a caller may let go of
// the document and keep working with elements.
std::shared_ptr<TGXmlElement> TGXmlDocument::Root() const {
    return std::make_shared<TGXmlElement>(shared_from_this(), FDoc.document_element());
}

// The path starts below the root and does not name it: "Award/BoQ" finds BoQ in the root's child
// Award. An empty path gives the root itself, and a step that is not found ends the search with
// null. Among children of the same name the first is followed, with no return to the others.
std::shared_ptr<TGXmlElement> TGXmlDocument::Find(std::string_view path) const {
    std::shared_ptr<TGXmlElement> element = Root();
    while (element && !path.empty()) {
        size_t slash = path.find('/');
        element = element->SubElement(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return element;
}
