/*
 * Keeps the open records of a thread as a chain: the newest takes the notes, and its destructor
 * reopens the one before. Records must therefore be destroyed on the thread that made them, in
 * reverse order.
 */
#include "gaebxml/GXmlReadNotes.h"

#include "gaebxml/GXmlObjectModel.h"
#include "gaebxml/c_MorvalineXml.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "platform/text_case.h"

namespace {
thread_local TGXmlReadNotes* tOpenNotes = nullptr;
}  // namespace

TGXmlReadNotes::TGXmlReadNotes() : FOuter(tOpenNotes) { tOpenNotes = this; }

TGXmlReadNotes::~TGXmlReadNotes() { tOpenNotes = FOuter; }

bool TGXmlReadNotes::Taking() { return tOpenNotes != nullptr; }

const TGXmlReadNotes::TNote* TGXmlReadNotes::Find(const void* object, std::string_view field) const {
    for (const TNote& note : FNotes)
        if (note.Object == object && SameTextAscii(note.Field, field)) return &note;
    return nullptr;
}

void TGXmlReadNotes::NoteText(const void* object, std::string_view field, size_t kept, std::string_view utf8) {
    if (!tOpenNotes) return;
    // Counted as the one-byte text the reader makes of it.
    const size_t length = Utf8ToAnsi(utf8).size();
    // With 60 characters kept of 75, the note holds 60 and 75.
    if (kept < length) tOpenNotes->FNotes.push_back({object, std::string(field), false, kept, length, {}});
}

void TGXmlReadNotes::NoteDate(const void* object, const TGXmlElement& source, std::string_view field) {
    if (!tOpenNotes) return;
    std::string text = source.Text(field);
    try {
        // Called only to see whether it throws; the date itself is dropped.
        GaebStrToDate(text);
    } catch (const Exception&) {
        tOpenNotes->FNotes.push_back({object, std::string(field), true, 0, 0, std::move(text)});
    }
}
