#pragma once
// The forms a key of an index takes, and the rules that turn one into another. A key is a text of
// fixed-width fields (KeyTexts.h) as wide as its index; #4 (KeyFiller) fills a field without value
// and #0 is where the key match of the kernel ends. `own(at)` tells whether a #0 at place `at` (from
// 0) is the value of a field whose unset value is #0 (the table knows it from the index's
// encodings: a one-character field without a default); any other #0 is "a field's #0", which no
// write stores (older files hold such keys: "older keys").
//
//   form        made by                            holds
//   ----------  ---------------------------------  ------------------------------------------------
//   stored      the record's fields (the key file)  the index's width; #4 over each unset field
//   handed out  every walk, batch call, enumerator  a stored key with its first #4 as #0 (the mark);
//               and write (HandedOutKey)           one without #4 as it stands; an older key whose
//                                                  field's #0 has no #4 before it (which a reader
//                                                  would take for the mark) as stored, followed by
//                                                  one #0: one byte longer than the index
//   search      a caller                           any text; its first #4 matches anything from
//                                                  there on, and the match ends at its first #0
//   sought      a search of the key file           Wildcard: the search key, all #4 from its first
//               (SoughtKey, TKeySearch)            #4 on; Prefix and Exact: the stored key as it is,
//                                                  Exact taking each byte as itself, #4 and #0 too
//
// A key given back to a read, a write or a delete means (KeyMeaningOf):
//   - one byte longer than the index, ending in #0, whose bytes before hold a field's #0 with no #4
//     before it: the row stored under those bytes (a handed-out older key);
//   - of the index's width, whose first field's #0 has no #4 before it: the mark; with #4 in its
//     place, the stored key of a row (an older one, when another field's #0 is left);
//   - of the index's width, holding #0 only as fields' own values and no #4: a row's key as stored;
//   - anything else: a search.
// No two stored keys are handed out as one text, and no handed-out key begins with #4 (a caller's
// "no key"): the mark is the first #4, and an older key handed out longer has none before its #0.

#include "foundation/KeyTexts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the key file is searched for the key of a table's current record (the sought form).
enum class TKeySearch : uint8_t {
    Wildcard,  // a caller's key: its first #4 and what follows it match any characters
    Prefix,    // a row's own fields: each byte up to the last that is not #4 as it stands, any after
    Exact,     // a row's key: only the stored key equal to it, trailing #4 included
};

// What a key given to a read, a write or a delete names (KeyMeaningOf, TStdTB::MeaningOf): a search,
// the row whose stored key is `Stored`, or no row at all (a form whose fields do not give it back).
struct TKeyMeaning {
    enum TKind : uint8_t { Search, Row, NoRow } Kind;
    std::string Stored;
};

// The place of the first field's #0 in `key` (a #0 that `own` does not call a field's own value);
// npos when there is none.
template <class Own>
size_t FieldNulOf(std::string_view key, Own own) {
    for (size_t at = 0; at < key.size(); ++at)
        if (key[at] == '\0' && !own(at)) return at;
    return std::string_view::npos;
}

// The place of the mark in `key`: its first field's #0, when no #4 stands before it; npos when
// there is none.
template <class Own>
size_t MarkOf(std::string_view key, Own own) {
    const size_t at = FieldNulOf(key, own);
    return at != std::string_view::npos && key.find(KeyFiller) > at ? at : std::string_view::npos;
}

// Puts the #4 back that the mark of `key` (MarkOf) stands for: the mark's place, npos when `key`
// carries none (and stays as it is).
template <class Own>
size_t PutBackMark(std::string& key, Own own) {
    const size_t mark = MarkOf(key, own);
    if (mark != std::string::npos) key[mark] = KeyFiller;
    return mark;
}

// A stored key with its first #4 as #0 (a key without #4 as it stands): the handed-out form of an
// ordinary row's key.
std::string MarkedKey(std::string key);
// The same in place, for a key of `width` bytes.
void MarkKey(char* key, size_t width);

// Whether `key`, a stored key, is an older key: it holds a field's #0.
template <class Own>
bool IsOlderKey(std::string_view key, Own own) {
    return FieldNulOf(key, own) != std::string_view::npos;
}
// Whether the stored key `key` holds a field's #0 that a reader of its marked form would take for
// the mark (no #4 before it): such a key is handed out one byte longer.
template <class Own>
bool HandedOutLonger(std::string_view key, Own own) {
    return MarkOf(key, own) != std::string_view::npos;
}

// The form in which the stored key `stored` is handed out (see the table above).
template <class Own>
std::string HandedOutKey(std::string stored, Own own) {
    if (HandedOutLonger(stored, own)) {
        stored += '\0';
        return stored;
    }
    return MarkedKey(std::move(stored));
}

// What `key`, given back to a read, a write or a delete of an index `width` characters wide, means
// by its form (see the table above). A Row's stored key is one the form allows; whether the
// index's fields give it back is the table's to decide.
template <class Own>
TKeyMeaning KeyMeaningOf(std::string_view key, size_t width, Own own) {
    if (key.find('\0') == std::string_view::npos) return {TKeyMeaning::Search, {}};
    if (key.size() == width + 1 && key.back() == '\0') {
        const std::string_view stored = key.substr(0, width);
        if (HandedOutLonger(stored, own)) return {TKeyMeaning::Row, std::string(stored)};
        return {TKeyMeaning::Search, {}};
    }
    if (key.size() != width) return {TKeyMeaning::Search, {}};
    std::string stored(key);
    // A #4 before a field's #0: a caller's key, which the search reads up to its #4.
    if (PutBackMark(stored, own) == std::string::npos && (IsOlderKey(key, own) || key.find(KeyFiller) != std::string_view::npos))
        return {TKeyMeaning::Search, {}};
    return {TKeyMeaning::Row, std::move(stored)};
}

// The stored key a handed-out key `key` stands for (a longer one without its last #0, a marked one
// with its #4 back); any other key as it stands.
template <class Own>
std::string StoredKeyOf(std::string key, size_t width, Own own) {
    if (key.size() == width + 1 && key.back() == '\0' && HandedOutLonger(std::string_view(key).substr(0, width), own))
        key.pop_back();
    else
        PutBackMark(key, own);
    return key;
}

// The sought form of a key of `width` bytes for a search of `search`: a wildcard search is cut at
// its first #4 (every byte from there on #4); a row's key is sought as it is stored.
void SoughtKey(char* key, size_t width, TKeySearch search);
