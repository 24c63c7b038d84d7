// GAEB files as they come: both namespace forms of the versions, the encodings a file may declare,
// ill-formed XML, files too large to read, names of other namespaces, names that are no file, and
// the memory long values take.

#include "gaeb_test_support.h"

#include "gaebxml/GXmlDump.h"
#include "gaebxml/c_GXmlWrapper.h"
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

using gaebtest::Fixture;
using gaebtest::LoadNew;

namespace {

// This string is 54 bytes long, and the byte offsets expected further down are counted from it. A
// child element of the root starts at byte 54, and after an added "</GAEB>" the next byte is 61.
// Changing the root shifts these expectations.
const std::string kRoot32 = "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\">";
// This namespace names no GAEB version, so the documents built on it carry a Version element in
// GAEBInfo.
const std::string kRoot200407 = "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\">";

// A 3.2 document whose project is named `name` (bytes as the encoding has them).
std::string NamedProject(const std::string& declaration, const std::string& name) {
    // The name goes in unescaped, so a case can place broken bytes, references or markup there.
    // Its first byte is at 72 plus the length of the declaration: 54 for the root, then 9 each for
    // "<PrjInfo>" and "<NamePrj>".
    return declaration + kRoot32 + "<PrjInfo><NamePrj>" + name + "</NamePrj></PrjInfo></GAEB>";
}

// The message of the EGXmlError that `open` raises; "" when it raises none.
std::string RefusalOf(const std::function<void()>& open) {
    try {
        // Only EGXmlError counts as a refusal. Any other exception passes through to the test and
        // fails it. An accepted document gives "", which contains none of the expected message
        // parts, so a missing refusal shows up as a failed search.
        open();
    } catch (const EGXmlError& e) {
        return e.what();
    }
    return {};
}

std::string RefusalOfText(const std::string& text) {
    return RefusalOf([&text] { TGXmlDocument::FromText(text); });
}

// `utf8` as UTF-16 bytes, with or without the byte-order mark.
std::string Utf16Bytes(const std::string& utf8, bool bigEndian, bool mark) {
    // The string is filled byte by byte and may hold NULs, since every ASCII letter brings one.
    // "A" with a mark becomes FF FE 41 00 in little-endian and FE FF 00 41 in big-endian order.
    std::string bytes;
    std::u16string units = Utf8ToUtf16(utf8);
    // The mark is added as an ordinary unit before the split into bytes, so it gets the same byte
    // order as the text. A character beyond U+FFFF is already two surrogate units here, and each
    // of them is split on its own.
    if (mark) units.insert(units.begin(), u'\uFEFF');
    for (char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The document must have a PrjInfo, because the result of Find is used without a check. It gives
// UTF-8, whatever encoding the file had.
std::string ProjectName(const TGXmlDocument& document) { return document.Find("PrjInfo")->Text("NamePrj"); }

// How far the peak memory of the process rises while `work` runs, in bytes; measured in a child
// process, so that nothing freed before shows as room.
long PeakGrowthOf(const std::function<void()>& work) {
    // Reads one field of the process status by matching the start of a line up to the colon. The
    // kernel gives these sizes in kB, hence the factor 1024. The result is -1 when no line has the
    // field.
    auto statusBytes = [](const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) * 1024;
        return -1L;
    };
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Free heap pages still count as resident, so work() could fill them without raising the
        // peak. They are handed back before the starting size is taken.
        malloc_trim(0);
        const long before = statusBytes("VmRSS");
        // Without the reset VmHWM would still hold the peak from before the trim. The stream is a
        // temporary, so the "5" is flushed and the file closed at the end of this statement,
        // before work() starts.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the current size
        // This runs on the child's copy of memory. Results, changed objects and gtest failures
        // recorded here do not reach the parent; the pipe carries the measured size alone.
        work();
        const long grown = statusBytes("VmHWM") - before;
        (void)!write(fds[1], &grown, sizeof grown);
        // Ends the child without running exit handlers or flushing stdio buffers copied from the
        // parent, and keeps it from going on with the remaining tests as a second test process.
        _exit(0);
    }
    long grown = -1;
    (void)!read(fds[0], &grown, sizeof grown);
    // Collects the child's exit status, so that no zombie process is left behind.
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    return grown;
}

using GXmlFilesTest = gaebtest::HostFixture;

}  // namespace

// The version comes from the namespace when that holds one, otherwise from GAEBInfo/Version with
// surrounding blanks removed. If both are there and differ, as 3.2 in the namespace and 3.1 in the
// element, the namespace decides. The second half checks that fixtures of either form fill the
// wrapper objects with the same kinds of values.
TEST_F(GXmlFilesTest, Versions3_0To3_3OpenInBothNamespaceForms) {
    struct Case {
        const char* name;
        // A function rather than an opened document, so that opening happens inside the loop's try
        // block. A version that is refused is then reported under its case name and the other
        // cases still run.
        std::function<std::shared_ptr<TGXmlDocument>()> open;
        const char* version;
    };
    const std::vector<Case> cases{
        {"3.1, version in GAEBInfo", [] { return TGXmlDocument::Open(Fixture("tender-3.1.X83")); }, "3.1"},
        {"3.3, version in the namespace", [] { return TGXmlDocument::Open(Fixture("tender-3.3.X83")); }, "3.3"},
        {"3.2, version in the namespace", [] { return TGXmlDocument::Open(Fixture("award.X86")); }, "3.2"},
        {"3.0", [] { return TGXmlDocument::FromText(kRoot200407 + "<GAEBInfo><Version>3.0</Version></GAEBInfo></GAEB>"); }, "3.0"},
        {"3.2 in the 200407 form, blanks around",
         [] { return TGXmlDocument::FromText(kRoot200407 + "<GAEBInfo><Version> 3.2\n</Version></GAEBInfo></GAEB>"); }, "3.2"},
        {"prefixed 200407 form",
         [] {
             // Elements are recognised by their namespace and not by how the name is written, so
             // the prefix g must make no difference to finding GAEBInfo and Version.
             return TGXmlDocument::FromText("<g:GAEB xmlns:g=\"http://www.gaeb.de/GAEB_DA_XML/200407\"><g:GAEBInfo>"
                                            "<g:Version>3.1</g:Version></g:GAEBInfo></g:GAEB>");
         },
         "3.1"},
        {"the namespace's version wins",
         [] { return TGXmlDocument::FromText(kRoot32 + "<GAEBInfo><Version>3.1</Version></GAEBInfo></GAEB>"); }, "3.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(c.open()->Version(), c.version);
        } catch (const EGXmlError& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // Both forms load alike.
    struct Loaded {
        const char* fixture;
        const char* name;
        int32_t days;
        TCashDiscDaysTypeOfDays typeOfDays;
    };
    // The wrapper's name is expected with "ü" as the single byte FC, unlike the UTF-8 that Text
    // gives in the encoding tests. The literal is split after \xFC because the following "d" would
    // otherwise be read as another hex digit.
    for (const Loaded& l : {Loaded{"tender-3.1.X83", "Sporthalle Nord", 10, cddtWorkDays},
                            Loaded{"tender-3.3.X83", "Sporthalle S\xFC" "d", 21, cddtCalendarDays}}) {
        SCOPED_TRACE(l.fixture);
        auto doc = TGXmlDocument::Open(Fixture(l.fixture));
        EXPECT_EQ(LoadNew<TNimGXmlPrjInfo>(doc->Find("PrjInfo"))->GetNamePrj(), l.name);
        auto award = LoadNew<TNimGXmlAwardInfo>(doc->Find("Award/AwardInfo"));
        // An ASSERT, since the next lines take item 0 and use it. With another count the test ends
        // here.
        ASSERT_EQ(award->GetCashDiscounts()->GetCount(), 1);
        auto discount = std::dynamic_pointer_cast<TNimGXmlCashDiscountItem>(award->GetCashDiscounts()->GetItems(0));
        EXPECT_EQ(discount->GetCashDiscDays()->GetDays(), l.days);
        EXPECT_EQ(discount->GetCashDiscDays()->GetTypeOfDays(), l.typeOfDays);
        EXPECT_EQ(LoadNew<TNimGXmlOWN>(doc->Find("Award/OWN"))->GetAddress()->GetCity(), "Nordhausen");
    }
}

TEST(GXmlFiles, TextsDecodeFromTheEncodingTheFileDeclares) {
    // The characters take two, three and four bytes in UTF-8, and the last one needs a surrogate
    // pair in UTF-16, so each length of sequence is covered. The literal is split before "e"
    // because that letter is a hex digit.
    const std::string grusse = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E";  // "Grüße € 𝄞"
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;  // UTF-8
    };
    // The declared names vary in case, quotes and blanks around "=", and must be understood all
    // the same. Byte 80 is the euro sign in windows-1252. The clef exists in neither single-byte
    // encoding, so those cases use shorter texts. In the last case "utf-16" states no byte order
    // and no mark is there, so the order has to be told from the bytes themselves.
    const std::vector<Case> cases{
        {"UTF-8, no declaration", NamedProject("", grusse), grusse},
        {"UTF-8 with a byte-order mark", NamedProject("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", grusse), grusse},
        {"windows-1252", NamedProject("<?xml version='1.0' encoding='Windows-1252'?>", "Gr\xFC\xDF" "e \x80"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"cp1252", NamedProject("<?xml version=\"1.0\" encoding=\"cp1252\" standalone=\"yes\"?>", "\x80"), "\xE2\x82\xAC"},
        {"ISO-8859-1", NamedProject("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Gr\xFC\xDF" "e"), "Gr\xC3\xBC\xC3\x9F" "e"},
        {"latin1", NamedProject("<?xml version=\"1.0\"   encoding = 'latin1' ?>", "\xE9"), "\xC3\xA9"},
        {"UTF-16LE with a byte-order mark",
         Utf16Bytes(NamedProject("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", grusse), false, true), grusse},
        {"UTF-16BE with a byte-order mark", Utf16Bytes(NamedProject("", grusse), true, true), grusse},
        {"UTF-16LE without a byte-order mark",
         Utf16Bytes(NamedProject("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>", grusse), false, false), grusse},
        {"UTF-16BE without a byte-order mark",
         Utf16Bytes(NamedProject("<?xml version=\"1.0\" encoding=\"utf-16\"?>", grusse), true, false), grusse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(ProjectName(*TGXmlDocument::FromText(c.bytes)), c.expected);
        } catch (const EGXmlError& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // The same decoding for a file on disk, opened by path. The description adds a dash (E2 80 93
    // in UTF-8), which windows-1252 has and ISO-8859-1 lacks.
    auto doc = TGXmlDocument::Open(Fixture("windows-1252.X86"));
    EXPECT_EQ(ProjectName(*doc), "Stra\xC3\x9F" "enbau M\xC3\xBCller \xE2\x82\xAC");
    EXPECT_EQ(doc->Find("PrjInfo")->Text("Descrip"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xC3\x84nderung");
}

TEST(GXmlFiles, IllFormedXmlIsRefusedWithWhereItIs) {
    struct Case {
        const char* name;
        // Raw bytes in the encoding under test. The lone surrogate is built with an explicit
        // length of 2, because its first byte is NUL and would end a plain literal.
        std::string text;
        std::string message;  // part of the error text after "Keine XML-Datei"
    };
    // This declaration is 45 bytes long, so the name in a NamedProject built with it starts at
    // byte 117. That puts the 02 after one "ü" at byte 118, and "&bad;" after two of them at 119.
    const std::string decl1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    // Offsets count bytes of the input as given, not of the text after conversion to UTF-8. In
    // UTF-16 with a mark, "&bad;" after the clef is at 2 + 72 * 2 + 4 = 150: the mark, the 72
    // characters before the name and the surrogate pair. In UTF-8, "M" is byte 72, so the bad byte
    // after it is 73.
    const std::vector<Case> cases{
        // Encodings
        {"a byte that starts no UTF-8 sequence", NamedProject("", "M\xFCller"), "ung\xC3\xBCltige UTF-8-Bytefolge bei Byte 73"},
        {"an overlong UTF-8 sequence", NamedProject("", "\xC0\xAF"), "UTF-8-Bytefolge bei Byte 72"},
        {"a surrogate in UTF-8", NamedProject("", "\xED\xA0\x80"), "UTF-8-Bytefolge bei Byte 72"},
        {"a UTF-8 sequence cut short", kRoot32 + "</GAEB>\xE2\x82", "UTF-8-Bytefolge bei Byte 61"},
        {"a control character", NamedProject("", "a\x01"), "Zeichen U+0001 ist in XML nicht erlaubt bei Byte 73"},
        {"U+FFFF", NamedProject("", "\xEF\xBF\xBF"), "Zeichen U+FFFF"},
        {"a control character in windows-1252", NamedProject(decl1252, "\xFC\x02"), "Zeichen U+0002 ist in XML nicht erlaubt bei Byte 118"},
        {"an unpaired UTF-16 surrogate", Utf16Bytes(NamedProject("", "a"), false, true) + std::string("\x00\xD8", 2),
         "ung\xC3\xBCltige UTF-16-Folge bei Byte 202"},
        {"UTF-16 of an odd length", Utf16Bytes(NamedProject("", "a"), true, true) + "x", "UTF-16-Folge"},
        {"an encoding that is not supported", NamedProject("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "a"),
         "Zeichenkodierung 'Shift_JIS' wird nicht unterst\xC3\xBCtzt"},
        {"UTF-16 declared, single bytes written", NamedProject("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "a"),
         "Zeichenkodierung 'UTF-16' widerspricht"},
        {"UTF-8 marked, windows-1252 declared", "\xEF\xBB\xBF" + NamedProject(decl1252, "a"), "'windows-1252' widerspricht"},
        {"UTF-16 marked, UTF-8 declared", Utf16Bytes(NamedProject("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "a"), false, true),
         "'UTF-8' widerspricht"},
        // References
        {"a reference to a control character", NamedProject("", "&#1;"), "Zeichenverweis '&#1;' auf ein in XML nicht erlaubtes Zeichen bei Byte 72"},
        {"a reference to NUL", NamedProject("", "a&#x0;b"), "'&#x0;'"},
        {"a reference to a surrogate", NamedProject("", "&#xD800;"), "'&#xD800;'"},
        {"a reference past U+10FFFF", NamedProject("", "&#1114112;"), "'&#1114112;'"},
        {"a reference in an attribute", kRoot32 + "<X a=\"&#8;\"/></GAEB>", "'&#8;'"},
        {"a reference without digits", NamedProject("", "&#x;"), "ung\xC3\xBCltiger Zeichenverweis '&#x;'"},
        {"an undefined entity", NamedProject("", "a &nbsp;"), "unbekannte Entit\xC3\xA4t '&nbsp;' bei Byte 74"},
        {"an undefined entity in an attribute", kRoot32 + "<X a=\"&euro;\"/></GAEB>", "unbekannte Entit\xC3\xA4t '&euro;'"},
        {"a lone ampersand", NamedProject("", "A & B"), "'&' ohne Verweis bei Byte 74"},
        {"a reference without its semicolon", NamedProject("", "&amp x"), "unvollst\xC3\xA4ndiger Verweis '&amp'"},
        {"a reference at the end of a cut file", kRoot32 + "<X>&#12", "ung\xC3\xBCltiger Zeichenverweis"},
        {"an undefined entity after windows-1252 letters", NamedProject(decl1252, "\xFC\xFC&bad;"), "bei Byte 119"},
        {"an undefined entity after UTF-16 surrogates",
         Utf16Bytes(NamedProject("", "\xF0\x9D\x84\x9E&bad;"), false, true), "bei Byte 150"},
        // Structure, in the binding's words where the parser finds the fault
        {"an empty file", "", "kein Wurzelelement bei Byte 0)"},
        {"an end tag of another element", kRoot32 + "<X></Y></GAEB>", "End-Tag passt nicht zum Start-Tag bei Byte"},
        {"a tag cut short", kRoot32 + "<X", "Art der Auszeichnung nicht erkennbar bei Byte"},
        {"a second root element", kRoot32 + "</GAEB><GAEB/>", "zweites Wurzelelement bei Byte 61"},
        {"text after the root element", kRoot32 + "</GAEB>x", "Text au\xC3\x9F" "erhalb des Wurzelelements bei Byte 61"},
        {"text before the root element", "x" + kRoot32 + "</GAEB>", "Text au\xC3\x9F" "erhalb des Wurzelelements bei Byte 0"},
        {"a CDATA section after the root element", kRoot32 + "</GAEB><![CDATA[x]]>", "Text au\xC3\x9F" "erhalb"},
        {"'<' in an attribute value", kRoot32 + "<X a=\"1 < 2\"/></GAEB>", "'<' in einem Attributwert bei Byte 62"},
        {"an undeclared element prefix", kRoot32 + "<PrjInfo><x:NamePrj/></PrjInfo></GAEB>",
         "nicht deklariertes Namensraumpr\xC3\xA4" "fix 'x' bei Byte 63"},
        {"an undeclared attribute prefix", kRoot32 + "<X y:a=\"1\"/></GAEB>", "Namensraumpr\xC3\xA4" "fix 'y'"},
        {"a prefix declared on a sibling only",
         kRoot32 + "<A xmlns:p=\"urn:p\"><p:B/></A><p:C/></GAEB>", "Namensraumpr\xC3\xA4" "fix 'p' bei Byte 83"},
        {"an undeclared prefix on the root", "<g:GAEB/>", "Namensraumpr\xC3\xA4" "fix 'g'"},
        {"an attribute twice", kRoot32 + "<X Days=\"1\" Days=\"2\"/></GAEB>", "Attribut 'Days' doppelt bei Byte 54"},
        {"an attribute twice among many",
         kRoot32 + "<X a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" e=\"\"/></GAEB>", "Attribut 'e' doppelt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = RefusalOfText(c.text);
        // A search from position 0 that must also match there, so this tests the start of the
        // message. A document read from memory has no path and is named <text> instead.
        EXPECT_EQ(message.rfind("Keine XML-Datei: <text> (", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }

    // Here the message carries the file's name in place of <text>. The closing parenthesis is part
    // of the expected text, so an offset that merely begins with 169 would not match.
    const std::string invalid = RefusalOf([] { TGXmlDocument::Open(Fixture("invalid-utf8.X86")); });
    EXPECT_NE(invalid.find("invalid-utf8.X86 (ung\xC3\xBCltige UTF-8-Bytefolge bei Byte 169)"), std::string::npos) << invalid;
}

TEST(GXmlFiles, WellFormedFormsNearTheRefusedOnesAreRead) {
    struct Case {
        const char* name;
        std::string body;  // below the 3.2 root
        std::string name_text;  // NamePrj of the project, UTF-8
    };
    // These are the allowed neighbours of the refused inputs: a reference to a tab, leading zeros
    // in a reference, and "&" or "<" inside comments, processing instructions and CDATA. In the
    // last case p is bound to the GAEB namespace outside and to another one on p:x alone, so p:x
    // adds nothing to the name.
    const std::vector<Case> cases{
        {"references to characters", "<PrjInfo><NamePrj>&#228;&#xE4;&#x1F600;&#x00000041;&#9;</NamePrj></PrjInfo>",
         "\xC3\xA4\xC3\xA4\xF0\x9F\x98\x80" "A\t"},
        {"the predefined entities", "<PrjInfo><NamePrj a=\"&lt;&gt;\">&lt;&gt;&amp;&apos;&quot;</NamePrj></PrjInfo>", "<>&'\""},
        {"markup characters where no markup is",
         "<!-- & < &#1; --><?pi & &#1;?><PrjInfo><NamePrj a='>' b=\"'\"><![CDATA[& < &#1;]]></NamePrj></PrjInfo>",
         "& < &#1;"},
        {"prefixes declared here and above",
         "<p:PrjInfo xmlns:p=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\" xml:lang=\"de\"><NamePrj p:a=\"1\"><p:x xmlns:p=\"urn:q\"/>n"
         "</NamePrj></p:PrjInfo>",
         "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The line break and the comment after the root element belong to the check: both are
            // allowed there, whereas text or CDATA in the same place is refused.
            EXPECT_EQ(ProjectName(*TGXmlDocument::FromText(kRoot32 + c.body + "</GAEB>\n<!-- end -->\n")), c.name_text);
        } catch (const EGXmlError& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // A document type declaration is refused as before, whatever follows it.
    EXPECT_NE(RefusalOfText("<!DOCTYPE GAEB>" + kRoot32 + "&bad;</GAEB>").find("Dokumenttyp"), std::string::npos);
}

TEST(GXmlFiles, WhatIsNoGaebOrNotWellFormedIsRefusedAndForeignNamesAreNotRead) {
    // Each input is a file of the test's own folder, opened as any file is. A refused input names
    // what is wrong; a read one gives its project name with its "Type" attribute, if any.
    const std::string decl = "<?xml version=\"1.0\"?>";
    // Starts with a blank so that it can be put directly behind an element name inside a tag.
    const std::string other = " xmlns:x=\"urn:other\"";
    auto gaeb32 = [](const std::string& body) { return kRoot32 + body + "</GAEB>"; };
    struct Case {
        const char* name;
        std::string bytes;
        std::string refusal;  // part of the message; "" when the file is read
        std::string read = "";  // project name as read
        // Lets the size limit be tested with the smallest refused size, kMaxGaebFileSize + 1,
        // without building a string that long.
        uint64_t sparseSize = 0;  // made as a sparse file of this size instead of `bytes`
    };
    // A row either expects a refusal or a value read, never both. "<absent>" means that
    // PrjInfo/NamePrj was not found, which differs from an empty name. Offsets count the
    // byte-order mark: mark and blank take 4 bytes, so the declaration after them is at byte 4. In
    // "foreign elements in a text" even the x:p is skipped with its content, leaving "ab".
    const std::vector<Case> cases{
        // Not GAEB DA XML
        {"a root in no namespace", "<GAEB><GAEBInfo><Version>3.2</Version></GAEBInfo></GAEB>", "Keine GAEB-DA-XML-Datei (Namensraum '')"},
        {"a root whose default namespace is undeclared", "<GAEB xmlns=\"\"><GAEBInfo><Version>3.2</Version></GAEBInfo></GAEB>",
         "Keine GAEB-DA-XML-Datei (Namensraum '')"},
        {"a file larger than the reader takes", "", "GAEB-Datei zu gro\xC3\x9F (" + std::to_string(kMaxGaebFileSize + 1) + " Bytes",
         "", kMaxGaebFileSize + 1},
        // Not well-formed
        {"'--' in a comment", gaeb32("<!-- a -- b -->"), "'--' in einem Kommentar bei Byte 61"},
        {"a comment ending in '-'", gaeb32("<!-- a --->"), "'--' in einem Kommentar bei Byte 61"},
        {"']]>' in text", NamedProject("", "a]]>b"), "']]>' im Text bei Byte 73"},
        {"a blank before the XML declaration", " " + NamedProject(decl, "n"), "XML-Deklaration nicht am Anfang der Datei bei Byte 1"},
        {"a blank after the byte-order mark", "\xEF\xBB\xBF " + NamedProject(decl, "n"), "XML-Deklaration nicht am Anfang der Datei bei Byte 4"},
        {"a comment before the XML declaration", "<!-- c -->" + NamedProject(decl, "n"), "XML-Deklaration nicht am Anfang der Datei bei Byte 10"},
        {"a second XML declaration", decl + NamedProject(decl, "n"), "XML-Deklaration nicht am Anfang der Datei bei Byte 21"},
        {"an XML declaration after the root", NamedProject("", "n") + "<?XML version=\"1.0\"?>", "XML-Deklaration nicht am Anfang"},
        {"a prefix bound to the empty namespace", gaeb32("<PrjInfo xmlns:p=\"\"><NamePrj>n</NamePrj></PrjInfo>"),
         "Namensraumpr\xC3\xA4" "fix 'p' an einen leeren Namensraum gebunden bei Byte 54"},
        {"a declaration of an empty prefix", gaeb32("<PrjInfo xmlns:=\"urn:other\"><NamePrj>n</NamePrj></PrjInfo>"),
         "Namensraumdeklaration ohne Pr\xC3\xA4" "fix bei Byte 54"},
        // Names of other namespaces are no GAEB values
        {"a foreign element named as a value", gaeb32("<PrjInfo><x:NamePrj" + other + ">foreign</x:NamePrj></PrjInfo>"), "", "<absent>"},
        {"a foreign element before the value", gaeb32("<PrjInfo><x:NamePrj" + other + ">foreign</x:NamePrj><NamePrj>n</NamePrj></PrjInfo>"), "", "n"},
        {"a foreign element as the parent of values", gaeb32("<x:PrjInfo" + other + "><NamePrj>foreign</NamePrj></x:PrjInfo>"), "", "<absent>"},
        {"the default namespace changed below the root", gaeb32("<PrjInfo><NamePrj xmlns=\"urn:other\">foreign</NamePrj></PrjInfo>"), "", "<absent>"},
        {"the default namespace undeclared below the root", gaeb32("<PrjInfo xmlns=\"\"><NamePrj>foreign</NamePrj></PrjInfo>"), "", "<absent>"},
        {"foreign elements in a text", gaeb32("<PrjInfo><NamePrj" + other + ">a<x:br/>b<x:note>foreign</x:note><x:p>c</x:p></NamePrj></PrjInfo>"),
         "", "ab"},
        {"a foreign attribute named as a value", gaeb32("<PrjInfo><NamePrj" + other + " x:Type=\"foreign\">n</NamePrj></PrjInfo>"), "", "n"},
        // Well-formed GAEB DA XML near the refused forms
        {"comments without '--'", gaeb32("<!---->" "<!-- a - b -->" "<PrjInfo><NamePrj>n<!-- - --></NamePrj></PrjInfo>"), "", "n"},
        {"']]' alone in text", NamedProject("", "a]]b ]] > ]"), "", "a]]b ]] > ]"},
        {"a CDATA section holding ']]'", NamedProject("", "<![CDATA[a]]b]]>"), "", "a]]b"},
        {"a byte-order mark before the XML declaration", "\xEF\xBB\xBF" + NamedProject(decl, "n"), "", "n"},
        {"a processing instruction whose name starts with xml", NamedProject(decl + "<?xml-stylesheet href=\"a\"?>", "n"), "", "n"},
        {"a foreign extension element with GAEB names inside",
         kRoot32 + "<x:Ext" + other + "><PrjInfo><NamePrj>foreign</NamePrj></PrjInfo></x:Ext>" +
             "<PrjInfo><NamePrj>n</NamePrj></PrjInfo></GAEB>",
         "", "n"},
        {"the default namespace declared on the root", gaeb32("<PrjInfo><NamePrj Type=\"t\">n</NamePrj></PrjInfo>"), "", "n Type=t"},
        {"the GAEB namespace by a prefix and as the default",
         "<g:GAEB xmlns:g=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\" xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\">"
         "<PrjInfo><g:NamePrj g:Type=\"t\">n</g:NamePrj></PrjInfo></g:GAEB>",
         "", "n Type=t"},
    };
    testsupport::TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The index keeps the names apart and free of the quotes, blanks and brackets that the
        // case names contain.
        const std::string path = dir / ("case" + std::to_string(i) + ".X86");
        if (c.sparseSize) {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Sets the length without writing data, so the file reports its full size but takes up
            // hardly any disk space.
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.sparseSize)), 0);
            ::close(fd);
        } else {
            testsupport::WriteFile(path, c.bytes);
        }
        std::string read;
        const std::string refusal = RefusalOf([&] {
            // The pointer to the document is a temporary that ends with this statement, so the
            // element must stay usable without it.
            auto name = TGXmlDocument::Open(path)->Find("PrjInfo/NamePrj");
            // The attribute is appended only when present, which lets one string check both: "n
            // Type=t" for a GAEB attribute, plain "n" when the only Type belongs to another
            // namespace. After a refusal this line is not reached and read stays empty.
            read = !name ? "<absent>" : name->OwnText() + (name->IsAttributeAbsent("Type") ? "" : " Type=" + name->AttributeText("Type"));
        });
        // For an accepted file the refusal is compared with "" first, so that an unexpected
        // message appears in the test output.
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(read, c.read);
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
        }
    }
}

// The folder and the device exist but are not regular files, and get a message of their own. A
// missing path is reported as unreadable instead. The messages are compared whole, so they must
// end with the path.
TEST(GXmlFiles, WhatIsNoFileIsRefusedAsSuch) {
    const std::string folder = RefusalOf([] { TGXmlDocument::Open(std::string(NIM_FIXTURES_DIR) + "/gaebxml"); });
    EXPECT_EQ(folder, "Keine Datei: " + std::string(NIM_FIXTURES_DIR) + "/gaebxml");
    EXPECT_EQ(RefusalOf([] { TGXmlDocument::Open("/dev/null"); }), "Keine Datei: /dev/null");
    EXPECT_EQ(RefusalOf([] { TGXmlDocument::Open(Fixture("missing.X86")); }),
              "GAEB-Datei kann nicht gelesen werden: " + Fixture("missing.X86"));
}

TEST_F(GXmlFilesTest, ShortFieldsStopCollectingWhatTheyCannotKeep) {
    // 64 MiB, large enough that one copy of the text stands out clearly from the other memory used
    // while loading.
    constexpr long kValueSize = 64L << 20;
    auto project = [](const char* element, char letter) {
        std::string text = kRoot32 + "<PrjInfo><" + element + "><p>";
        // Appends in place to the one string, so the long value is not copied again while the
        // document's text is put together.
        text.append(kValueSize, letter).append("</p></").append(element).append("></PrjInfo></GAEB>");
        return TGXmlDocument::FromText(text)->Find("PrjInfo");
    };
    // A 60-character field reads no more than it keeps; a text of any length is collected once.
    auto name = project("NamePrj", 'n');
    // The document was parsed before this call, so its memory is already in the starting size and
    // only what loading the fields adds is measured.
    const long shortField = PeakGrowthOf([&] {
        if (LoadNew<TNimGXmlPrjInfo>(name)->GetNamePrj() != std::string(60, 'n')) _exit(1);
    });
    // PeakGrowthOf gives -1 when it cannot create its pipe, and that would pass the upper limit
    // below.
    EXPECT_GE(shortField, 0);
    // An eighth of the value's size: collecting the whole text first and cutting it to 60
    // characters afterwards would go far beyond it.
    EXPECT_LT(shortField, 8L << 20);
    auto description = project("Descrip", 'd');
    const long longText = PeakGrowthOf([&] {
        if (LoadNew<TNimGXmlPrjInfo>(description)->GetDescrip_Empty()) _exit(1);
    });
    // The lower limit shows that the measurement does notice a long text being held, which gives
    // the small figure for the short field its meaning.
    EXPECT_GT(longText, kValueSize / 2);
    // 96 MiB leaves room for one copy of 64 MiB, but not for two held at the same time, which
    // would take 128 MiB.
    EXPECT_LT(longText, kValueSize * 3 / 2);
}
