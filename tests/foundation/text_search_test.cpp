// The stream text search: every non-overlapping occurrence, across block boundaries, for memory
// streams and file streams alike.

#include "foundation/c_TextSearch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Leftmost matches, each try starting behind the last match.
std::vector<int64_t> Reference(const std::string& text, const std::string& pattern) {
    std::vector<int64_t> found;
    // Going on a whole pattern length behind the match gives 0 and 2 for "aa" in "aaaa", never 1.
    // The pattern must not be empty: find would then return the same place again and the loop
    // would not end.
    for (size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern, pos + pattern.size()))
        found.push_back(static_cast<int64_t>(pos));
    return found;
}

// Runs one search and collects the positions reported. With the default stopAfter the limit is not
// reached and the search runs to the end of the stream.
std::vector<int64_t> Search(TStream& stream, const std::string& pattern, size_t stopAfter = SIZE_MAX) {
    std::vector<int64_t> found;
    TTextSearch search;
    search.SetText(pattern);
    search.SetStream(&stream);
    search.SetOnFound([&](TTextSearch*, int64_t position, bool& cancel) {
        found.push_back(position);
        // Set after the position is stored, so the match that reaches the limit is still part of
        // the result.
        cancel = found.size() >= stopAfter;
    });
    search.Execute();
    return found;
}

// The same search over a memory stream and a file stream of `text`.
void ExpectBoth(const std::string& text, const std::string& pattern, const std::vector<int64_t>& expected,
                const std::string& what) {
    TMemoryStream memory;
    memory.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // Writing left the position at the end. The remainder is a valid position for each length: 7
    // for 5000 bytes, 3 for "abc". The added 1 keeps the divisor from being 0 for an empty text.
    memory.SetPosition(7 % (text.size() + 1));  // the search starts at the stream's start anyway
    EXPECT_EQ(Search(memory, pattern), expected) << what << " (memory)";
    TempDir dir;
    WriteFile(dir / "t.bin", text);
    // Declared after dir, so the file is closed before the folder is removed.
    TFileStream file(dir / "t.bin", FileAccess::Read, FileShare::Read);
    EXPECT_EQ(Search(file, pattern), expected) << what << " (file)";
}

}  // namespace

TEST(TextSearch, TableOfPatternsAndTexts) {
    std::string at4094(5000, '.');
    // Takes up bytes 4094 to 4096: two in the first block of 4096 and one in the second.
    at4094.replace(4094, 3, "xyz");
    std::string end4095(6000, '.');
    // Takes up bytes 4093 to 4095 and so ends with the block's last byte; the match at 5000 shows
    // that the search goes on properly afterwards.
    end4095.replace(4093, 3, "xyz");
    end4095.replace(5000, 3, "xyz");
    std::string repeated(4096 * 3, 'a');
    const std::string big(5000, 'q');  // a pattern longer than a block
    // The q behind the first pattern makes a run of 5001. After the match at 3 the search goes on
    // at 5003, finds one q and two dots there, and matches again at 5006.
    std::string bigText = "..." + big + "q.." + big;
    struct Case {
        std::string what, text, pattern;
        std::vector<int64_t> expected;
    } cases[] = {
        {"two in a row", "abcabc", "abc", {0, 3}},
        {"no overlap", "aaaa", "aa", {0, 2}},
        {"odd run", "aaaaa", "aa", {0, 2}},
        {"repeated bytes in the pattern", "abaababaab", "abaab", {0, 5}},
        {"last byte twice in the pattern", "xxabcbcbcxx", "bcbc", {3}},
        {"crossing the first block boundary", at4094, "xyz", {4094}},
        {"ending at byte 4095, one more later", end4095, "xyz", {4093, 5000}},
        {"runs over many blocks", repeated, "aaa", Reference(repeated, "aaa")},
        {"pattern longer than a block", bigText, big, {3, 3 + 5000 + 3}},
        {"stream shorter than the pattern", "ab", "abc", {}},
        {"pattern equals the stream", "abc", "abc", {0}},
        {"bytes above 127 and NUL", std::string("\xE4\0\xFF\xE4\0\xFF", 6), std::string("\0\xFF", 2), {1, 4}},
        {"empty pattern", "abc", "", {}},
    };
    for (const Case& c : cases) ExpectBoth(c.text, c.pattern, c.expected, c.what);
}

TEST(TextSearch, AgreesWithTheReferenceOnRandomTexts) {
    // A fixed seed gives the same texts in each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        // A small alphabet makes many near-matches and matches at block boundaries.
        std::string text(1000 + random() % 20000, ' ');
        for (char& ch : text) ch = static_cast<char>('a' + random() % 3);
        // The first 30 rounds use patterns of 1 to 8 bytes, the last ten up to 6000, which can be
        // longer than a block or than the text itself.
        std::string pattern(1 + random() % (round < 30 ? 8 : 6000), ' ');
        for (char& ch : pattern) ch = static_cast<char>('a' + random() % 3);
        // Centres the pattern on byte 4096; one of 8 bytes goes to 4092 to 4099. The size check
        // keeps the replaced part inside the text, and 6000 / 2 is below 4096, so the start cannot
        // wrap around.
        if (round % 5 == 0 && text.size() > pattern.size() + 4100)  // plant one across a boundary
            text.replace(4096 - pattern.size() / 2, pattern.size(), pattern);
        ExpectBoth(text, pattern, Reference(text, pattern), "round " + std::to_string(round));
    }
}

TEST(TextSearch, CancelStopsAtOnce) {
    TMemoryStream memory;
    const std::string text = "[Globals] [Globals] [Globals]";
    memory.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // The three matches lie ten bytes apart, at 0, 10 and 20; the cancel at the first keeps the
    // other two from being reported.
    EXPECT_EQ(Search(memory, "[Globals]", 1), (std::vector<int64_t>{0}));
    TempDir dir;
    WriteFile(dir / "t.bin", std::string(9000, 'x') + text);
    TFileStream file(dir / "t.bin", FileAccess::Read, FileShare::Read);
    EXPECT_EQ(Search(file, "[Globals]", 2), (std::vector<int64_t>{9000, 9010}));

    TTextSearch search;  // no stream, no handler: nothing happens
    search.SetText("x");
    search.Execute();
    search.SetStream(&memory);
    search.Execute();
}
