/*
 * Builds an XML inventory of the server and its neighbouring libraries from a fixed product table.
 * DLLInformation fills a pugixml tree, first with the server's own file and version, then with one
 * element per table row holding the file path, the file version and the captioned functions. No
 * library is called for this; paths are formed and version information is read. The tree is
 * finally printed in two pieces, declaration and root, which are joined into the returned text.
 */
#include "server/c_NIMAdapter.h"

#include "platform/paths.h"
#include "server/LocateNimIni.h"
#include "server/c_NIMDataUI_Typen.h"
#include "server/c_NIMDataUI_Utils.h"

#include <pugixml.hpp>

#include <initializer_list>

namespace {

struct TFunctionCaption {
    TRequestFunction Function;
    const char* Caption;
};

// Element is used as an XML element name, so it must be a valid one: a hyphen is allowed, a space
// is not. FileName has no folder because that is only known per call.
struct TProductInfo {
    const char* Element;
    const char* FileName;
    std::initializer_list<TFunctionCaption> Functions;
};

// The products in the order of the answer; the first lies in the product version's folder.
const TProductInfo Products[] = {
    {"NIMDataNimC", "NimDataNimC.DLL",
     {{rfPositionen, "LV-Positionen"}, {rfKataloge, "Kataloge"}, {rfKatAktualisieren, "Kataloge aktualisieren"}}},
    {"STLK-Auswahl", "NimDataSTLK.DLL",
     {{rfSTLKTree, "STLK Position auswählen"},
      {rfSTLKImport, "STLK Kataloge importieren"},
      {rfSTLKUpdate, "STLK Katalogliste updaten"}}},
    {"ZAW-dunvale", "NimDataZAW.DLL", {{rfZAWKatalogdaten, "Katalogdaten"}, {rfZAWTree, "ZOQ Übernahme"}}},
    {"SQLCorvidBridge", "SQLCorvidBridge.DLL",
     {{rfSQLCorvidData, "Datenansicht nach Übernahme"},
      {rfSQLCorvidReport, "Reportdialog nach Datenübernahme"},
      {rfSQLCorvidCom, "Reportdialog nach Datenübernahme über Com"}}},
    {"SQLNimBridgeFDB", "SQLNimBridge.DLL",
     {{rfExportLv, "Datenübernahme eines angegebenen LVs"},
      {rfExportProject, "Datenübernahme eines komletten Projekts"},
      {rfExportStamm, "Stammdatenübernahme"}}},
    {"NimDataSQL", "NimDataSQL.DLL",
     {{rfSQLExportCreate, "Datenübernahme eines angegebenen LVs"},
      {rfSQLExportProject, "Datenübernahme eines komletten Projekts"},
      {rfSQLExportStamm, "Stammdatenübernahme"},
      {rfSQLExportSettings, "Settings der IniDatei"}}},
    {"SQLNimRes", "SQLNimRes.DLL", {{rfExportResourcen, "Datenübernahme aller String-Resourcen"}}},
};

// pugixml escapes the text when it prints, so captions and paths may contain characters such as &
// or <.
void AppendText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

// pugixml delivers its output in chunks, so write has to append and not assign.
struct TStringWriter : pugi::xml_writer {
    std::string Text;
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

// Formatted printing ends a node with a line feed; it is cut off so that the caller alone decides
// what separates the pieces.
std::string NodeXml(const pugi::xml_node& node) {
    TStringWriter writer;
    node.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    while (!writer.Text.empty() && writer.Text.back() == '\n') writer.Text.pop_back();
    return writer.Text;
}

// A version that isn't found gives an empty folder, not an error.
std::string NimCFolder(const std::string& nimbraVersion) {
    auto version = GetNimbraVersions()->FindSection(nimbraVersion);
    return version ? ExtractFilePath(version->GetExeName()) : std::string();
}

}  // namespace

std::string TNIMAdapter::DLLInformation(std::string APath, const std::string& ANimbraVersion) {
    try {
        pugi::xml_document doc;
        pugi::xml_node declaration = doc.append_child(pugi::node_pi);
        declaration.set_name("xml");
        declaration.set_value("version=\"1.0\"");
        pugi::xml_node root = doc.append_child("NIMDataUI");
        const std::string ownFile = GetOwnModuleFileName();
        AppendText(root, "Filename", ownFile);
        AppendText(root, "Version", GetFileVersionText(ownFile));
        pugi::xml_node products = root.append_child("Products");

        std::string folder = NimCFolder(ANimbraVersion);
        bool first = true;
        for (const TProductInfo& product : Products) {
            // Only the first row keeps the folder from NimCFolder, so the table's first entry must
            // stay first. With APath "/opt/x" the second and later rows lie in /opt/x; an empty
            // APath is filled once with the server's folder and then stays filled.
            if (!first) {
                if (APath.empty()) APath = ExtractFilePath(ownFile);
                folder = APath;
            }
            first = false;
            const std::string fileName = IncludeTrailingPathDelimiter(folder) + product.FileName;
            pugi::xml_node node = products.append_child(product.Element);
            AppendText(node, "Filename", fileName);
            // Filename holds the path as formed, while the version is read from what
            // FindExistingPath returns for it. A file without readable version information keeps
            // its entry, with "NoVersionInfo" as the version.
            AppendText(node, "Version", GetFileVersionText(FindExistingPath(fileName)));
            pugi::xml_node functions = node.append_child("Functions");
            for (const TFunctionCaption& f : product.Functions)
                AppendText(functions, std::string(RequestFunctionName(f.Function)).c_str(), f.Caption);
        }
        // The nodes are printed one by one, not saved as a document, which allows the CR LF
        // between them.
        return NodeXml(declaration) + "\r\n" + NodeXml(root);
    } catch (...) {
        return "XML error";
    }
}
