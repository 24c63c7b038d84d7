/*
 * Checks the element tree read from GAEB DA XML: type ids, child order, conversion of texts,
 * numbers and attributes, refusal of unsuitable input, and extreme depth and size. A test parses a
 * fixture file or a short text, reaches an element with Find by its path below the root, and reads
 * values from it. Numeric readers return an empty optional for a missing value as well as for an
 * unreadable one. Text readers return an empty string for a missing value, so only the absence
 * checks tell it from an empty one. The tests share no state.
 */
#include "gaeb_test_support.h"

#include "gaebxml/GXmlObjectModel.h"
#include "gaebxml/GXmlText.h"

#include <gtest/gtest.h>

using gaebtest::Fixture;
using gaebtest::Gaeb;

TEST(GXmlObjectModel, ElementsAnswerTheIdOfTheirTypeAndWalkInDocumentOrder) {
    auto doc = TGXmlDocument::Open(Fixture("award.X86"));
    EXPECT_EQ(doc->Version(), "3.2");
    auto info = doc->Find("Award/AwardInfo");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->Supports(IID_GX_AwardInfo));
    EXPECT_FALSE(info->Supports(IID_GX_PrjInfo));
    EXPECT_EQ(info->Parent()->ElementName(), "Award");

    // Children by index, in document order, with the kind numbers the award information selects by.
    std::vector<std::pair<std::string, int>> kinds;
    for (int i = 0; i < info->ChildCount(); ++i) {
        auto child = info->Child(i);
        // Children without a kind number, such as Cat, answer 0 and are left out here.
        if (child->KindNumber() > 0 && child->KindNumber() < kFirstOtherElementKind + 100)
            kinds.emplace_back(std::string(child->ElementName()), child->KindNumber());
    }
    // The two CashDiscount entries share the number 88 and stay on either side of COInfo: the
    // number follows the element's type, and children are not grouped by it.
    std::vector<std::pair<std::string, int>> expected{
        {"CashDiscount", 88}, {"COInfo", 6}, {"CashDiscount", 88}, {"MaintInfo", 7}};
    EXPECT_EQ(kinds, expected);
    // An index before the first or just past the last child gives null instead of an exception.
    EXPECT_EQ(info->Child(-1), nullptr);
    EXPECT_EQ(info->Child(info->ChildCount()), nullptr);
    EXPECT_EQ(info->SubElement("Cat")->KindNumber(), 0);

    EXPECT_FALSE(info->IsAbsent("Cat"));
    EXPECT_TRUE(info->IsAbsent("BidDate"));
    EXPECT_EQ(info->Text("Cat"), "negproc");
    EXPECT_EQ(info->Text("BidDate"), "");
    EXPECT_EQ(info->ByteValue("WarrDur"), 120);
    EXPECT_EQ(info->FloatValue("PerformPcnt"), 5.5);
    // The element exists, but its text is no number, so the result is the same as for a missing
    // one.
    EXPECT_EQ(info->FloatValue("WarrantPcnt"), std::nullopt);  // "ten"
    EXPECT_EQ(info->SubElement("MaintInfo")->IsEmpty(), true);
    EXPECT_EQ(info->SubElement("CashDiscount")->IsEmpty(), false);
}

TEST(GXmlObjectModel, PrefixedNamesAddressTypedPartiesAndTheQuantityDeterminationBill) {
    auto doc = TGXmlDocument::Open(Fixture("qtydeterm.X31"));
    auto info = doc->Find("QtyDeterm/QtyDetermInfo");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->Supports(IID_GX_QtyDetermInfo));
    EXPECT_TRUE(info->SubElement("Creator")->Supports(IID_GX_Address));
    // The same element name answers different ids depending on where it stands: below QtyDeterm it
    // supports both, while below Award it is no BoQQD.
    auto boqInfo = doc->Find("QtyDeterm/BoQ/BoQInfo");
    EXPECT_TRUE(boqInfo->Supports(IID_GX_BoQQD));
    EXPECT_TRUE(boqInfo->Supports(IID_GX_BoQInfo));
    // A bill outside a quantity determination is no BoQQD.
    EXPECT_FALSE(TGXmlDocument::Open(Fixture("award.X86"))->Find("Award/BoQ/BoQInfo")->Supports(IID_GX_BoQQD));
}

TEST(GXmlObjectModel, FormattedTextsReadAsLinesOrAsTheirMarkup) {
    auto doc = Gaeb("<PrjInfo><Descrip><p><span>A</span> b</p><p>c<br/>d</p><p></p><p>e</p></Descrip>"
                    "<NamePrj>x &amp; y</NamePrj></PrjInfo>");
    auto info = doc->Find("PrjInfo");
    // Inline tags vanish, and paragraphs and br each start a new line with CR LF. The empty
    // paragraph adds no line, and nothing follows the last one.
    EXPECT_EQ(info->Text("Descrip"), "A b\r\nc\r\nd\r\ne");
    // The limit counts characters of the finished text, with CR and LF as two. A limit of 4 gives
    // "A b" plus the CR alone, and 100 exceeds the 12 characters and returns them all.
    for (size_t limit : {0, 2, 4, 6, 9, 100}) EXPECT_EQ(info->Text("Descrip", limit), std::string("A b\r\nc\r\nd\r\ne").substr(0, limit));
    EXPECT_EQ(info->Text("NamePrj"), "x & y");
    // Markup is written anew from the tree, so the empty paragraph comes back in its short form.
    EXPECT_EQ(info->SubElement("Descrip")->Markup(), "<p><span>A</span> b</p><p>c<br/>d</p><p/><p>e</p>");
}

TEST(GXmlObjectModel, NumbersOutsideTheirTypeReadAsAbsent) {
    // 255 is the largest byte, so 256 and -1 are absent rather than clamped or wrapped. Blanks
    // around 7 and the plus sign of +3 are accepted. 1e400 is beyond a double, and the trailing x
    // makes all of 2.5x unreadable instead of giving 2.5.
    auto e = Gaeb("<X><A>255</A><B>256</B><C>-1</C><D> 7 </D><E>1e400</E><F>2.5x</F><G>+3</G></X>")->Find("X");
    EXPECT_EQ(e->ByteValue("A"), 255);
    EXPECT_EQ(e->ByteValue("B"), std::nullopt);
    EXPECT_EQ(e->ByteValue("C"), std::nullopt);
    EXPECT_EQ(e->ByteValue("D"), 7);
    EXPECT_EQ(e->FloatValue("E"), std::nullopt);
    EXPECT_EQ(e->FloatValue("F"), std::nullopt);
    EXPECT_EQ(e->IntValue("G"), 3);
    EXPECT_EQ(e->IntValue("Missing"), std::nullopt);
}

TEST(GXmlObjectModel, AttributesAreValuesOfTheirElement) {
    // The prefix p is bound to the same namespace as the root, and A is both an attribute and a
    // child, so the two ways of reading must not mix.
    auto e = Gaeb("<X xmlns:p=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\" A=\" 18 \" p:B=\"&lt;&#x41;\" C=\"\" D=\"1x\" E=\"99999999999\"><A>child</A></X>")
                 ->Find("X");
    EXPECT_FALSE(e->IsAttributeAbsent("A"));
    // The text keeps its blanks, while the number read from it ignores them.
    EXPECT_EQ(e->AttributeText("A"), " 18 ");
    EXPECT_EQ(e->IntAttribute("A"), 18);
    EXPECT_EQ(e->Text("A"), "child");  // a child of the same name is another value
    EXPECT_EQ(e->AttributeText("B"), "<A");  // by its local name, references resolved
    // An empty attribute is present, with an empty text, but holds no number.
    EXPECT_FALSE(e->IsAttributeAbsent("C"));
    EXPECT_EQ(e->AttributeText("C"), "");
    EXPECT_EQ(e->IntAttribute("C"), std::nullopt);
    EXPECT_EQ(e->IntAttribute("D"), std::nullopt);
    EXPECT_EQ(e->IntAttribute("E"), std::nullopt);  // past the Integer range
    EXPECT_TRUE(e->IsAttributeAbsent("p"));  // a namespace declaration is no value
    EXPECT_TRUE(e->IsAttributeAbsent("Missing"));
    EXPECT_EQ(e->AttributeText("Missing"), "");
    EXPECT_EQ(e->IntAttribute("Missing"), std::nullopt);

    auto label = Gaeb("<Award><BoQ><BoQInfo><LblUPComp Type=\"Wages\">Lohn</LblUPComp></BoQInfo></BoQ></Award>")
                     ->Find("Award/BoQ/BoQInfo/LblUPComp");
    EXPECT_TRUE(label->Supports(IID_GX_LblUPComp));
    EXPECT_EQ(label->AttributeText("Type"), "Wages");
    EXPECT_EQ(label->OwnText(), "Lohn");
}

TEST(GXmlObjectModel, RefusesWhatIsNoGaebDaXml3File) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // part of the error text
    };
    // The version comes either from the end of the namespace, as in DA86/3.2, or, with the 200407
    // namespace, from GAEBInfo/Version. Both entity cases are refused for their document type
    // declaration, whether the entity is internal or external.
    const std::vector<Case> cases{
        {"not XML", "PK\x03\x04 binary", "Keine XML-Datei"},
        {"unclosed", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\"><PrjInfo>", "Keine XML-Datei"},
        {"other root", "<Invoice><GAEBInfo><Version>3.2</Version></GAEBInfo></Invoice>", "Wurzelelement 'Invoice'"},
        {"other namespace", "<GAEB xmlns=\"urn:example:gaeb\"/>", "Namensraum"},
        {"namespace without the exchange phase", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/3.2\"/>", "Namensraum"},
        {"namespace with more after the version", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2/x\"/>", "Namensraum"},
        {"version 3.4 in the namespace", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.4\"/>", "Version 3.4"},
        {"version 3.4 by info", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\"><GAEBInfo><Version>3.4</Version></GAEBInfo></GAEB>",
         "Version 3.4"},
        {"old version by info", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\"><GAEBInfo><Version>2.0</Version></GAEBInfo></GAEB>",
         "Version 2.0"},
        {"no version", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\"><GAEBInfo/></GAEB>", "ohne Versionsangabe"},
        {"200407 without a version", "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\"/>", "ohne Versionsangabe"},
        {"internal entity",
         "<!DOCTYPE GAEB [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\"><PrjInfo><NamePrj>&b;</NamePrj></PrjInfo></GAEB>",
         "Dokumenttyp"},
        {"external entity",
         "<!DOCTYPE GAEB [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\"><PrjInfo><NamePrj>&x;</NamePrj></PrjInfo></GAEB>",
         "Dokumenttyp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TGXmlDocument::FromText(c.text);
            // Reached only if the text was accepted. It records the failure and lets the remaining
            // cases run; an exception of another type would end the test as failed.
            ADD_FAILURE() << "accepted";
        } catch (const EGXmlError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(TGXmlDocument::Open(Fixture("missing.X86")), EGXmlError);
    // The 200407 namespace alone is no reason to refuse: with version 3.3 it loads, while 3.4 and
    // 2.0 above do not.
    EXPECT_NO_THROW(TGXmlDocument::FromText("<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\"><GAEBInfo><Version>3.3</Version></GAEBInfo></GAEB>"));
}

// One stack frame for each level could exhaust the stack at this depth, in parsing, in reading the
// text or in writing the markup.
TEST(GXmlObjectModel, TenThousandLevelsOfNestingReadWithoutRecursion) {
    std::string deep;
    constexpr int kDepth = 10000;
    for (int i = 0; i < kDepth; ++i) deep += "<p>";
    deep += "x";
    for (int i = 0; i < kDepth; ++i) deep += "</p>";
    auto doc = Gaeb("<PrjInfo><Descrip>" + deep + "</Descrip></PrjInfo>");
    // The nested paragraphs hold no text of their own, so they add no line breaks around the x.
    EXPECT_EQ(doc->Find("PrjInfo")->Text("Descrip"), "x");
    EXPECT_EQ(doc->Find("PrjInfo")->SubElement("Descrip")->Markup(), deep);
}

TEST(GXmlObjectModel, A200MegabyteValueReadsWholeAndReachesASetterCut) {
    const std::string head = "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\"><PrjInfo><NamePrj>";
    const std::string tail = "</NamePrj></PrjInfo></GAEB>";
    // 200 times 1,048,576, which is 209,715,200 characters.
    constexpr size_t kSize = 200u << 20;
    std::string text;
    // Reserving the full length avoids regrowth, which would copy the text and briefly hold two
    // large buffers.
    text.reserve(head.size() + kSize + tail.size());
    text.append(head).append(kSize, 'a').append(tail);
    auto doc = TGXmlDocument::FromText(text);
    // The source text is given up before anything is read, so the document must not depend on that
    // buffer. Clearing alone would keep the capacity; shrinking asks for the memory back.
    text.clear();
    text.shrink_to_fit();
    auto info = doc->Find("PrjInfo");
    // Compares only the length, so that a failure does not print the whole value.
    EXPECT_EQ(info->Text("NamePrj").size(), kSize);
    // The short text keeps the first 255 characters of the value.
    EXPECT_EQ(GXmlShortText(info->Text("NamePrj")), std::string(255, 'a'));
}
