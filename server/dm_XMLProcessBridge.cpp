#include "server/dm_XMLProcessBridge.h"

#include <pugixml.hpp>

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
