#include "foundation/AnsiCase.h"

#include "platform/ansi.h"
#include "platform/text_case.h"

#include <array>
#include <cstdint>

std::string AnsiUpperCase(std::string_view utf8) { return UpperCaseAnsi(Utf8ToAnsi(utf8)); }

int AnsiCompareText(std::string_view a, std::string_view b) { return CompareTextAnsi(Utf8ToAnsi(a), Utf8ToAnsi(b)); }

// --- Word sort ------------------------------------------------------------------------------------
//
// Each Windows-1252 character gives weights on four levels, compared level by level over the whole
// text (a text that is a prefix of another on a level sorts first):
//   1. the letter or digit: every other character (blanks, punctuation, symbols, controls, the bytes
//      1252 leaves unassigned) first, in byte order; then the digits 0-9 (the superscripts ¹²³ as
//      their digits); then the letters a-z, an accented letter as its base letter (ä, á, à, â, ã,
//      å as a; ç as c; ð as d; ñ as n; ø as o; š as s; ý, ÿ as y; ž as z; ƒ as f; ª as a, º as o),
//      ß as "ss", æ as "ae", œ as "oe"; þ after z and µ after þ, as letters of their own.
//   2. the accent: none, then acute, grave, circumflex, caron, ring, diaeresis, tilde, cedilla,
//      stroke, hook, the ordinal and superscript forms, and last the letters read as two (ß, æ, œ):
//      "Arger" < "Ärger", "Masse" < "Maße".
//   3. the case: lower before upper, as a Windows word sort has it: "anna" < "Anna" < "ärger".
//   4. the hyphens, apostrophes and soft hyphens the levels above pass over: "coop" < "co-op".
// Texts equal on all four levels (they differ only in where a hyphen stands, or in characters
// outside 1252) are ordered by their bytes, so the order is total.

namespace {

enum TAccent : uint8_t { kNone, kAcute, kGrave, kCircumflex, kCaron, kRing, kDiaeresis, kTilde, kCedilla, kStroke,
                         kHook, kOrdinal, kTwoLetters };

struct TCharWeight {
    uint8_t Primary[2] = {0, 0};  // 0: none (a second primary only for letters read as two)
    uint8_t Accent = kNone;
    bool Upper = false;
    bool PassedOver = false;  // hyphens and apostrophes
};

// The weights of the key's sections are 2 or more: 1 ends a section, so a shorter section sorts
// first.
constexpr char kSectionEnd = '\x01';
constexpr uint8_t kFirstWeight = 2;

struct TWeightTable {
    std::array<TCharWeight, 256> Chars{};

    TWeightTable() {
        // Letters and digits, by byte: base letter (or two), accent, upper case.
        struct TLetter {
            uint8_t Byte;
            char Base1, Base2;
            TAccent Mark;
            bool Upper;
        };
        static constexpr char kThorn = '{', kMicro = '|';  // the letters after z, ranked in order below
        // Base letter and accent of 0xC0..0xDE, and of the lower-case letters 0x20 above them.
        static constexpr const char* kAccentedFrom0xC0 = "aaaaaaaceeeeiiiidnooooo?ouuuuy?";
        static constexpr TAccent kAccentsFrom0xC0[31] = {
            kGrave,   kAcute,  kCircumflex, kTilde,  kDiaeresis, kRing,  kTwoLetters, kCedilla,
            kGrave,   kAcute,  kCircumflex, kDiaeresis, kGrave,  kAcute, kCircumflex, kDiaeresis,
            kStroke,  kTilde,  kGrave,  kAcute,  kCircumflex, kTilde, kDiaeresis, kNone,
            kStroke,  kGrave,  kAcute,  kCircumflex, kDiaeresis, kAcute, kNone};
        std::array<TLetter, 256> letters{};
        size_t count = 0;
        auto add = [&](uint8_t byte, char base1, char base2, TAccent mark, bool upper) {
            letters[count++] = {byte, base1, base2, mark, upper};
        };
        for (char c = 'a'; c <= 'z'; ++c) {
            add(static_cast<uint8_t>(c), c, 0, kNone, false);
            add(static_cast<uint8_t>(c - 'a' + 'A'), c, 0, kNone, true);
        }
        for (int i = 0; i < 31; ++i) {
            const auto upper = static_cast<uint8_t>(0xC0 + i);
            if (upper == 0xD7) continue;  // ×
            const char base = upper == 0xDE ? kThorn : kAccentedFrom0xC0[i];
            const char second = upper == 0xC6 ? 'e' : 0;
            add(upper, base, second, kAccentsFrom0xC0[i], true);
            add(static_cast<uint8_t>(upper + 0x20), base, second, kAccentsFrom0xC0[i], false);
        }
        add(0xDF, 's', 's', kTwoLetters, false);  // ß
        add(0xFF, 'y', 0, kDiaeresis, false);      // ÿ
        add(0x9F, 'y', 0, kDiaeresis, true);       // Ÿ
        add(0x8A, 's', 0, kCaron, true);           // Š
        add(0x9A, 's', 0, kCaron, false);          // š
        add(0x8E, 'z', 0, kCaron, true);           // Ž
        add(0x9E, 'z', 0, kCaron, false);          // ž
        add(0x8C, 'o', 'e', kTwoLetters, true);    // Œ
        add(0x9C, 'o', 'e', kTwoLetters, false);   // œ
        add(0x83, 'f', 0, kHook, false);           // ƒ
        add(0xAA, 'a', 0, kOrdinal, false);        // ª
        add(0xBA, 'o', 0, kOrdinal, false);        // º
        add(0xB5, kMicro, 0, kNone, false);        // µ

        // Primary weights: the other characters in byte order, then digits, then letters.
        for (uint8_t passed : {uint8_t{'-'}, uint8_t{'\''}, uint8_t{0xAD}}) Chars[passed].PassedOver = true;
        std::array<bool, 256> alphanumeric{};
        for (size_t i = 0; i < count; ++i) alphanumeric[letters[i].Byte] = true;
        for (uint8_t digit : {0xB9, 0xB2, 0xB3}) alphanumeric[digit] = true;
        for (int b = '0'; b <= '9'; ++b) alphanumeric[b] = true;
        uint8_t weight = kFirstWeight;
        for (int b = 0; b < 256; ++b)
            if (!alphanumeric[b] && !Chars[b].PassedOver) Chars[b].Primary[0] = weight++;
        const uint8_t firstDigit = weight;
        for (int d = 0; d <= 9; ++d) Chars['0' + d].Primary[0] = static_cast<uint8_t>(firstDigit + d);
        const std::pair<uint8_t, int> superscripts[] = {{0xB9, 1}, {0xB2, 2}, {0xB3, 3}};
        for (const auto& [byte, digit] : superscripts) {
            Chars[byte].Primary[0] = static_cast<uint8_t>(firstDigit + digit);
            Chars[byte].Accent = kOrdinal;
        }
        const uint8_t firstLetter = static_cast<uint8_t>(firstDigit + 10);
        // a-z, then þ ('{') and µ ('|'), which follow 'z' in ASCII.
        auto letterWeight = [&](char base) { return static_cast<uint8_t>(firstLetter + (base - 'a')); };
        for (size_t i = 0; i < count; ++i) {
            TCharWeight& w = Chars[letters[i].Byte];
            w.Primary[0] = letterWeight(letters[i].Base1);
            w.Primary[1] = letters[i].Base2 ? letterWeight(letters[i].Base2) : 0;
            w.Accent = letters[i].Mark;
            w.Upper = letters[i].Upper;
        }
    }
};

const TWeightTable& Weights() {
    static const TWeightTable table;
    return table;
}

}  // namespace

std::string AnsiSortKey(std::string_view utf8) {
    const std::string ansi = Utf8ToAnsi(utf8);
    const auto& chars = Weights().Chars;
    std::string primary, accents, cases, passedOver;
    primary.reserve(ansi.size() + 4);
    for (char c : ansi) {
        const TCharWeight& w = chars[static_cast<uint8_t>(c)];
        if (w.PassedOver) {
            passedOver.push_back(c);
            continue;
        }
        for (int part = 0; part < 2 && w.Primary[part]; ++part) {
            primary.push_back(static_cast<char>(w.Primary[part]));
            // Of a letter read as two, the first carries the mark.
            accents.push_back(static_cast<char>(kFirstWeight + (part == 0 ? w.Accent : uint8_t{kNone})));
            cases.push_back(static_cast<char>(kFirstWeight + (w.Upper ? 1 : 0)));
        }
    }
    std::string key;
    key.reserve(primary.size() * 3 + passedOver.size() + utf8.size() + 4);
    for (const std::string* section : {&primary, &accents, &cases, &passedOver}) key.append(*section).push_back(kSectionEnd);
    key.append(utf8);
    return key;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
    const int order = AnsiSortKey(a).compare(AnsiSortKey(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
