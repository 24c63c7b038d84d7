#pragma once
// What reading a GAEB file did to values the object model cannot hold as the file has them: a
// one-byte text cut to its field's width, a date text that is no date (read as the value the field
// had, 0 on a new object). The values read stay as they are; the notes are extra information for a
// tool that shows a file, such as the dump. Notes are taken only while a record is open on the
// reading thread; without one, reading notes nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TGXmlElement;

class TGXmlReadNotes {
public:
    struct TNote {
        const void* Object;   // the data object, as its most-derived address
        std::string Field;    // the element the value was read from
        bool BadDate;         // else a cut text
        size_t Width;         // cut: the characters kept
        size_t Length;        // cut: the characters the file has
        std::string Text;     // bad date: the file's text (UTF-8)
    };

    // Opens the record on this thread until it is destroyed (a record opened before waits).
    TGXmlReadNotes();
    ~TGXmlReadNotes();
    TGXmlReadNotes(const TGXmlReadNotes&) = delete;
    TGXmlReadNotes& operator=(const TGXmlReadNotes&) = delete;

    // The note on `object`'s field `field` (letter case ignored); null when none.
    const TNote* Find(const void* object, std::string_view field) const;

    // The reading side: True while a record is open on this thread. `object` keeps `kept`
    // characters of its field `field`, read from the file's text `utf8` (all of it).
    static bool Taking();
    static void NoteText(const void* object, std::string_view field, size_t kept, std::string_view utf8);
    // The text of `source`'s child `field` is read as a date.
    static void NoteDate(const void* object, const TGXmlElement& source, std::string_view field);

private:
    std::vector<TNote> FNotes;  // a file has few
    TGXmlReadNotes* FOuter;
};
