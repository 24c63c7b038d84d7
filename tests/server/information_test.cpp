/*
 * Checks the XML answer of ProcessInformation, through the server object and directly from the
 * adapter that builds the same document. SetUp registers one client, Ask sends a request under
 * that client's id and returns the answer as text, and Load compares the fixed head of that text
 * before parsing it. The tests then walk the parsed tree in document order against the
 * ExpectedProducts table, so a missing, additional or reordered element fails. File names and
 * versions depend on the folders and the ini file that a test lays out first.
 */
#include "server/ComNimDataUi.h"
#include "server/c_ClientManagement.h"
#include "server/c_NIMAdapter.h"
#include "server/c_NIMDataUI_Utils.h"
#include "server_test_support.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

namespace {

// The client collection lives outside the fixture and is reached through free functions. TearDown
// therefore empties it before the base class cleans up, otherwise client 77 would still be
// registered when the next test starts.
class InformationTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Server.RegisterClient(Client, 77);
    }
    void TearDown() override {
        FreeClientCollection();
        ServerTest::TearDown();
    }

    // Uses EXPECT rather than ASSERT because a GoogleTest ASSERT can't be used in a function that
    // returns a value. After a failed call the test goes on with whatever text the response holds.
    std::string Ask(const std::string& request, const std::string& path) {
        OleVariant response;
        EXPECT_EQ(Server.ProcessInformation(Client, request, response, path), 1);
        return VarToStr(response);
    }

    // The answer's document; its first bytes, the declaration line without byte-order mark, are
    // checked first.
    static pugi::xml_document Load(const std::string& answer) {
        // Compared as raw bytes because the parser would hide a byte-order mark or a different
        // line end. An answer shorter than the head simply gives a shorter substring and fails the
        // comparison.
        const std::string head = "<?xml version=\"1.0\"?>\r\n<NIMDataUI>";
        EXPECT_EQ(answer.substr(0, head.size()), head);
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(answer.c_str()));
        return doc;
    }

    // A missing child gives an empty string, not a crash, since pugixml's null nodes can be
    // queried like real ones.
    static std::string Text(const pugi::xml_node& node, const char* child) { return node.child(child).text().get(); }

    TNimDataUi Server;
    TGUID Client;
};

// One element below Products, with the library file it stands for. Functions holds pairs of
// element name and caption, in the order in which the answer must list them.
struct ExpectedProduct {
    const char* Element;
    const char* File;
    std::vector<std::pair<const char*, const char*>> Functions;
};

// Captions are UTF-8 bytes. Some literals are split after a hex escape because the next letter
// would be read as part of it: in "\x9C" "bernahme" the b is itself a hex digit.
const std::vector<ExpectedProduct>& ExpectedProducts() {
    static const std::vector<ExpectedProduct> products = {
        {"NIMDataNimC", "NimDataNimC.DLL",
         {{"rfPositionen", "LV-Positionen"}, {"rfKataloge", "Kataloge"}, {"rfKatAktualisieren", "Kataloge aktualisieren"}}},
        {"STLK-Auswahl", "NimDataSTLK.DLL",
         {{"rfSTLKTree", "STLK Position ausw\xC3\xA4hlen"},
          {"rfSTLKImport", "STLK Kataloge importieren"},
          {"rfSTLKUpdate", "STLK Katalogliste updaten"}}},
        {"ZAW-dunvale", "NimDataZAW.DLL", {{"rfZAWKatalogdaten", "Katalogdaten"}, {"rfZAWTree", "ZOQ \xC3\x9C" "bernahme"}}},
        {"SQLCorvidBridge", "SQLCorvidBridge.DLL",
         {{"rfSQLCorvidData", "Datenansicht nach \xC3\x9C" "bernahme"},
          {"rfSQLCorvidReport", "Reportdialog nach Daten\xC3\xBC" "bernahme"},
          {"rfSQLCorvidCom", "Reportdialog nach Daten\xC3\xBC" "bernahme \xC3\xBC" "ber Com"}}},
        {"SQLNimBridgeFDB", "SQLNimBridge.DLL",
         {{"rfExportLv", "Daten\xC3\xBC" "bernahme eines angegebenen LVs"},
          {"rfExportProject", "Daten\xC3\xBC" "bernahme eines komletten Projekts"},
          {"rfExportStamm", "Stammdaten\xC3\xBC" "bernahme"}}},
        {"NimDataSQL", "NimDataSQL.DLL",
         {{"rfSQLExportCreate", "Daten\xC3\xBC" "bernahme eines angegebenen LVs"},
          {"rfSQLExportProject", "Daten\xC3\xBC" "bernahme eines komletten Projekts"},
          {"rfSQLExportStamm", "Stammdaten\xC3\xBC" "bernahme"},
          {"rfSQLExportSettings", "Settings der IniDatei"}}},
        {"SQLNimRes", "SQLNimRes.DLL", {{"rfExportResourcen", "Daten\xC3\xBC" "bernahme aller String-Resourcen"}}},
    };
    return products;
}

}  // namespace

TEST_F(InformationTest, InventoryNamesEveryLibraryWithVersionAndCaptions) {
    // Two folders keep the search rules apart: the first product is expected beside the executable
    // named in the ini section 3300.0, the others in the path given with the call.
    const fs::path product = Root / "nimbra3300", libs = Root / "libs";
    WriteFile(product / "nim.exe", "exe");
    WriteNimIni("brenmark/nimbra/nim.ini", "[3300.0]\r\nExeName=@DIR@/nim.exe\r\n", product);
    // Just two of the seven libraries are installed. The others must still be listed with their
    // full file name, but with NoVersionInfo as version.
    Install(product, "NimDataNimC.DLL");
    Install(libs, "NimDataZAW.DLL");

    pugi::xml_document doc = Load(Ask(MakeRequest("rfDLLInformation", "0", "3300.0"), libs.string()));
    pugi::xml_node root = doc.child("NIMDataUI");
    EXPECT_EQ(Text(root, "Filename"), GetOwnModuleFileName());
    EXPECT_EQ(Text(root, "Version"), "3.30.0.12 debug beta");

    pugi::xml_node node = root.child("Products").first_child();
    for (const ExpectedProduct& expected : ExpectedProducts()) {
        SCOPED_TRACE(expected.Element);
        // Stops at the first missing element, since each later comparison would only repeat the
        // same failure on a null node.
        ASSERT_TRUE(node);
        EXPECT_STREQ(node.name(), expected.Element);
        const fs::path folder = node == root.child("Products").first_child() ? product : libs;
        EXPECT_EQ(Text(node, "Filename"), (folder / expected.File).string());
        const bool installed = expected.File == std::string("NimDataNimC.DLL") || expected.File == std::string("NimDataZAW.DLL");
        EXPECT_EQ(Text(node, "Version"), installed ? "3300.3.2025.723" : "NoVersionInfo");
        pugi::xml_node function = node.child("Functions").first_child();
        for (const auto& [name, caption] : expected.Functions) {
            ASSERT_TRUE(function);
            EXPECT_STREQ(function.name(), name);
            EXPECT_STREQ(function.text().get(), caption);
            function = function.next_sibling();
        }
        // A null node here proves that the product has no function beyond the expected ones. The
        // check on node after the loop does the same for the products.
        EXPECT_FALSE(function);
        node = node.next_sibling();
    }
    EXPECT_FALSE(node);
    EXPECT_TRUE(PluginEvents().empty());  // nothing is loaded
}

// No ini section is written for 4711.0, so the first product has no folder and its name is reduced
// to "/" plus the file. The other products fall back to the folder of the running module when the
// path is empty.
TEST_F(InformationTest, UnknownVersionAndEmptyPath) {
    pugi::xml_document doc = Load(Ask(MakeRequest("rfDLLInformation", "0", "4711.0"), ""));
    pugi::xml_node products = doc.child("NIMDataUI").child("Products");
    pugi::xml_node nimc = products.first_child();
    EXPECT_EQ(Text(nimc, "Filename"), "/NimDataNimC.DLL");
    EXPECT_EQ(Text(nimc, "Version"), "NoVersionInfo");
    const std::string own = fs::path(GetOwnModuleFileName()).parent_path().string() + "/";
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the name starts with the module's folder.
    for (pugi::xml_node product = nimc.next_sibling(); product; product = product.next_sibling())
        EXPECT_EQ(Text(product, "Filename").rfind(own, 0), 0u) << Text(product, "Filename");
}

// The requested function doesn't influence the information answer as long as the request carries
// data; only the path and the version do, and they are kept equal here.
TEST_F(InformationTest, AnyKnownFunctionGetsTheSameAnswer) {
    const std::string reference = Ask(MakeRequest("rfDLLInformation"), "/x");
    EXPECT_EQ(Ask(MakeRequest("rfBauteile"), "/x"), reference);
    EXPECT_EQ(Ask(MakeRequest("rfPositionen"), "/x"), reference);
    EXPECT_EQ(Ask(Fixture("requests/positionen.xml"), "/x"), reference);
    EXPECT_TRUE(Boxes->Boxes.empty());
}

TEST_F(InformationTest, AdapterAnswerIsOneDocument) {
    TNIMAdapter adapter(nullptr);
    const std::string answer = adapter.DLLInformation("/opt/libs", "");
    // The returned document is dropped; the call is made for the checks inside Load.
    Load(answer);
    // Declaration, CR LF, then the root element alone; no line break after it.
    EXPECT_EQ(answer.find("\r\n"), answer.find("?>") + 2);
    // 12 is the length of "</NIMDataUI>", so a line break or blank after the root would shift the
    // substring and fail.
    EXPECT_EQ(answer.substr(answer.size() - 12), "</NIMDataUI>");
}
