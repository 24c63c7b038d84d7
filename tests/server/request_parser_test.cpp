/*
 * Checks how request text is turned into a function value and a data object by
 * TdmXMLProcessBridge. Parse feeds one text to a new bridge, and the tests then read
 * RequestFunction and RequestData from it. Two kinds of failure are kept apart: rfNone when the
 * text isn't a usable request document, rfUnknown when a request names no known function. In
 * neither case is there a data object, so callers can use a null pointer as the sign to stop. The
 * inputs range from fixture files and generated requests to malformed text and a very large
 * request.
 */
#include "server/dm_XMLProcessBridge.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace {

// Expected outcome for one fixture file. The last two fields are compared only when HasData is
// true and are left empty otherwise.
struct ParseCase {
    const char* File;
    uint8_t Function;
    bool HasData;
    const char* Debugmode;
    const char* NimbraVersion;
};

// Each call uses a new bridge, so no function or data from an earlier text can carry over into the
// next case.
TdmXMLProcessBridge Parse(const std::string& text) {
    TdmXMLProcessBridge parser;
    parser.SetRequest(sforXML, text);
    return parser;
}

}  // namespace

TEST(RequestParser, ReadsFunctionDebugSwitchAndVersionFromRequestFiles) {
    // The rows cover names in other letter case, a leading blank, wrong roots and nested elements.
    // An absent or empty debug switch still leaves a data object, whose Debugmode is then an empty
    // string.
    const ParseCase cases[] = {
        {"positionen.xml", rfPositionen, true, "1", "3300.0"},
        {"lowercase_function.xml", rfPositionen, true, "1", "3300.0"},
        {"leading_blank.xml", rfUnknown, false, "", ""},
        {"unknown_function.xml", rfUnknown, false, "", ""},
        {"element_in_function.xml", rfUnknown, false, "", ""},
        {"not_xml.txt", rfNone, false, "", ""},
        {"wrong_root.xml", rfNone, false, "", ""},
        {"lowercase_root.xml", rfNone, false, "", ""},
        {"comment_first.xml", rfNone, false, "", ""},
        {"none.xml", rfNone, false, "", ""},
        {"bauteile.xml", rfBauteile, true, "1", "3300.0"},
        {"empty_debugmode.xml", rfLokalitaeten, true, "", "3300.0"},
        {"third_overrides.xml", rfZAWTree, true, "1", "3300.0"},
        // The first NIMProcess in document order, at any depth.
        {"nested_process.xml", rfExportLv, true, "0", "3200.0"},
        // A text node where the data element belongs ends the parsing after the function.
        {"text_as_data.xml", rfKataloge, true, "", ""},
        // Only an element named NIMProcess is the process element, not an instruction of that name.
        {"pi_named_process.xml", rfKataloge, true, "1", "3300.0"},
        // Text that is no well-formed document: a second root, text outside the root.
        {"two_roots.xml", rfNone, false, "", ""},
        {"text_after_root.xml", rfNone, false, "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.File);
        TdmXMLProcessBridge parser = Parse(Fixture(std::string("requests/") + c.File));
        EXPECT_EQ(parser.RequestFunction(), c.Function);
        // Must stop on a mismatch, because the lines below either skip the case or use the data
        // object according to HasData.
        ASSERT_EQ(parser.RequestData() != nullptr, c.HasData);
        if (!c.HasData) continue;
        // The cast also checks the concrete type, which is needed here to reach NimbraVersion.
        auto* data = dynamic_cast<TNIMExportRequestData*>(parser.RequestData());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Debugmode(), c.Debugmode);
        EXPECT_EQ(data->NimbraVersion(), c.NimbraVersion);
    }
}

// Walks the whole value range and turns each value into its name and back through the parser. A
// function added without a matching name, or with the name of another one, fails here.
TEST(RequestParser, EveryFunctionNameSelectsItsValueAndOnlyNoneLacksData) {
    for (int value = 0; value < RequestFunctionCount; ++value) {
        std::string name(RequestFunctionName(static_cast<uint8_t>(value)));
        SCOPED_TRACE(name);
        TdmXMLProcessBridge parser = Parse(MakeRequest(name));
        EXPECT_EQ(parser.RequestFunction(), value);
        EXPECT_EQ(parser.RequestData() != nullptr, value != rfNone);
    }
}

TEST(RequestParser, OddInputEndsParsingQuietly) {
    // 2 + 298 = 300 characters, well above the limit of 255 for a function name.
    const std::string longName = "rf" + std::string(298, 'x');
    // A known name of 12 characters followed by 300 blanks. It must not be cut or trimmed back to
    // the known name.
    const std::string paddedName = "rfPositionen" + std::string(300, ' ');
    // Ranges from no text at all to documents that stop one level before a function name. The last
    // entry passes its length, 12 + 1 + 12 = 25, because the string would otherwise end at the
    // embedded NUL.
    const std::string cases[] = {
        "",
        "<",
        "<?xml version=\"1.0\"?>",
        "<NIMRequest/>",
        "<NIMRequest><NIMProcess/></NIMRequest>",
        "<NIMRequest><NIMProcess><Function/></NIMProcess></NIMRequest>",
        "<NIMRequest><NIMProcess><?pi rfPositionen?></NIMProcess></NIMRequest>",
        "<NIMRequest><NIMProcess><Function>rfPositionen</Function></NIMProcess>",  // unclosed
        MakeRequest(longName),
        MakeRequest(paddedName),
        std::string("<NIMRequest>\0<NIMProcess>", 25),
    };
    for (const std::string& text : cases) {
        // Shortened so that the long inputs don't flood the failure message.
        SCOPED_TRACE(text.substr(0, 80));
        TdmXMLProcessBridge parser = Parse(text);
        // Either value is accepted, as the inputs fail at different stages; what they share is
        // that no data object may appear.
        EXPECT_TRUE(parser.RequestFunction() == rfNone || parser.RequestFunction() == rfUnknown);
        EXPECT_EQ(parser.RequestData(), nullptr);
    }
}

// The lookup ignores letter case but not blanks: "RFZAWTREE" matches, "rfZAWTree " doesn't. A name
// without a match gives an empty optional, not rfUnknown.
TEST(RequestParser, NameLengthLimitIs255Characters) {
    EXPECT_FALSE(RequestFunctionFromName(std::string(256, 'a')).has_value());
    EXPECT_EQ(RequestFunctionFromName("RFZAWTREE"), rfZAWTree);
    EXPECT_FALSE(RequestFunctionFromName("rfZAWTree ").has_value());
}

// The text is a valid XML request, so only the format argument can be the reason that nothing is
// read.
TEST(RequestParser, StringFormIsNotParsed) {
    TdmXMLProcessBridge parser;
    parser.SetRequest(sforStrings, MakeRequest("rfPositionen"));
    EXPECT_EQ(parser.RequestFunction(), rfNone);
    EXPECT_EQ(parser.RequestData(), nullptr);
}

TEST(RequestParser, TenMegabyteRequestIsRead) {
    std::string request = MakeRequest("rfExportStamm", "1", "3300.0");
    const std::string payload = "<Payload>" + std::string(10 * 1024 * 1024, 'x') + "</Payload>";
    // Inserted before the last closing NIMProcess tag, so the payload of 10,485,760 characters
    // becomes the final child of the process element and the document stays well-formed.
    request.insert(request.rfind("</NIMProcess>"), payload);
    TdmXMLProcessBridge parser = Parse(request);
    EXPECT_EQ(parser.RequestFunction(), rfExportStamm);
    ASSERT_NE(parser.RequestData(), nullptr);
    // The switch must still be read correctly although the large element shares its parent.
    EXPECT_EQ(parser.RequestData()->Debugmode(), "1");
}

TEST(RequestParser, ByteOrderMarkAndNonAsciiTextAreAccepted) {
    // The three leading bytes are the UTF-8 byte-order mark. The version literal is split before
    // the f because that letter would be taken as a further hex digit of the escape.
    std::string request = "\xEF\xBB\xBF" + MakeRequest("rfKataloge", "1", "Nimbra Pr\xC3\xBC" "f 3300.0");
    TdmXMLProcessBridge parser = Parse(request);
    EXPECT_EQ(parser.RequestFunction(), rfKataloge);
    auto* data = dynamic_cast<TNIMExportRequestData*>(parser.RequestData());
    ASSERT_NE(data, nullptr);
    // The value must come back with the same UTF-8 bytes, without conversion to another code page.
    EXPECT_EQ(data->NimbraVersion(), "Nimbra Pr\xC3\xBC" "f 3300.0");
}

// A document is accepted or refused as a whole: although the malformed cases contain the name
// rfZAWTree, none of them may yield that function. The well-formed neighbours guard against
// refusing too much.
TEST(RequestParser, TextThatIsNotWellFormedNamesNoFunction) {
    // A request around `function`, with `before` ahead of the root, `attribute` on the data element
    // and `after` behind the root.
    const auto request = [](const std::string& function, const std::string& before = "<?xml version=\"1.0\"?>",
                            const std::string& attribute = "", const std::string& after = "") {
        // The attribute text is appended directly after Debugmode="1", so it has to bring its own
        // leading blank.
        return before + "<NIMRequest><NIMProcess><Function>" + function + "</Function><Data Debugmode=\"1\"" +
               attribute + "/></NIMProcess></NIMRequest>" + after;
    };
    // In the first case, text cut at a NUL would read as exactly rfZAWTree and wrongly select that
    // function. The value 110000 hex is one past the last Unicode character, 10FFFF. Among the
    // valid cases, &#84; stands for T, so "rfZAW&#84;ree" is the known name after decoding.
    const struct {
        const char* What;
        std::string Text;
        bool WellFormed;
    } cases[] = {
        {"NUL character reference in the function name", request("rfZAWTree&#0;junk"), false},
        {"NUL as hexadecimal reference", request("rfZAWTree&#x00;"), false},
        {"reference to a control character", request("rfZAWTree&#1;"), false},
        {"reference beyond Unicode", request("rfZAWTree&#x110000;"), false},
        {"reference without digits", request("rfZAWTree&#;"), false},
        {"NUL character reference in an attribute", request("rfZAWTree", "<?xml version=\"1.0\"?>", " a=\"&#0;\""), false},
        {"raw control character", request("rfZAWTree\x01"), false},
        {"raw < in an attribute value", request("rfZAWTree", "<?xml version=\"1.0\"?>", " a=\"x<y\""), false},
        {"raw < in a single-quoted value", request("rfZAWTree", "", " a='<'"), false},
        {"second XML declaration", request("rfZAWTree", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?>"), false},
        {"declaration after a comment", request("rfZAWTree", "<!-- c --><?xml version=\"1.0\"?>"), false},
        {"declaration after a blank", request("rfZAWTree", " <?xml version=\"1.0\"?>"), false},
        {"declaration in upper case", request("rfZAWTree", "<?XML version=\"1.0\"?>"), false},
        {"DOCTYPE after the root", request("rfZAWTree", "", "", "<!DOCTYPE NIMRequest>"), false},
        // Their well-formed neighbours.
        {"character references of allowed characters", request("rfZAW&#84;ree"), true},
        {"escaped < in an attribute value", request("rfZAWTree", "", " a=\"x&lt;y\" b='>'"), true},
        {"references and < inside a comment", request("rfZAWTree", "<!-- &#0; <?xml?> a=\"<\" -->"), true},
        {"byte order mark before the declaration", request("rfZAWTree", "\xEF\xBB\xBF<?xml version=\"1.0\"?>"), true},
        {"other instructions after the declaration", request("rfZAWTree", "<?xml version=\"1.0\"?><?xml-stylesheet href=\"a\"?>"), true},
        {"DOCTYPE before the root", request("rfZAWTree", "<?xml version=\"1.0\"?><!DOCTYPE NIMRequest [<!ENTITY e \"<\">]>"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TdmXMLProcessBridge parser = Parse(c.Text);
        // Refused text gives rfNone, not rfUnknown, because the function name of a malformed
        // document must not be looked at.
        EXPECT_EQ(parser.RequestFunction(), c.WellFormed ? rfZAWTree : rfNone);
        EXPECT_EQ(parser.RequestData() != nullptr, c.WellFormed);
    }
}
