/*
 * Turns loaded GAEB objects into indented text. For a document, LoadAndWrite fills a fresh object
 * from an element while a TGXmlReadNotes collects what reading altered, then hands both to
 * WriteObject. WriteObject picks a branch by the object's dynamic type and prints through a
 * Writer, which formats values with the Show overloads and calls WriteObject again, one level
 * deeper, for sub-objects and lists. DumpGXmlObject enters the same path without notes, so its
 * output cannot tell that a value was cut or a date refused.
 */
#include "gaebxml/GXmlDump.h"

#include "foundation/GuidEx.h"
#include "gaebxml/GXmlReadNotes.h"
#include "gaebxml/c_GXmlWrapper.h"
#include "platform/ansi.h"

#include <charconv>
#include <ostream>
#include <sstream>
#include <typeinfo>

namespace {

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

// One-byte texts are Windows-1252; the dump is UTF-8.
std::string Show(const std::string& ansi) { return Quoted(AnsiToUtf8(ansi)); }
std::string Show(bool value) { return value ? "True" : "False"; }
std::string Show(int32_t value) { return std::to_string(value); }
// std::to_string takes the byte as an int, so 5 prints as "5"; streamed directly it would come out
// as a character.
std::string Show(uint8_t value) { return std::to_string(value); }
// Without a precision argument to_chars gives the shortest text that reads back as the same
// double, whatever the locale: 0.1 prints as "0.1". Such a text has at most 24 characters, so the
// buffer is large enough.
std::string Show(double value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? end : text);
}
std::string Show(const TGUID& value) { return TGuidEx::ToString(value); }
std::string Show(TExtCtlgType v) { return Quoted(CtlgTypeAsString(v)); }
std::string Show(TBoQBkdnType v) { return std::string(BoQBkdnTypeAsString(v)); }
std::string Show(TBoQBkdnAligment v) { return std::string(BoQBkdnAlignmentAsString(v)); }
std::string Show(TAwardInfoCatType v) { return std::string(TGXmlAwardInfoBroker::CatAsString(v)); }
std::string Show(TAwardInfoSpecialType v) { return Quoted(TGXmlAwardInfoBroker::SpecialTypeAsString(v)); }
std::string Show(TAwardInfoWarrUnit v) { return Quoted(TGXmlAwardInfoBroker::WarrUnitAsString(v)); }
std::string Show(TCashDiscDaysTypeOfDays v) { return Quoted(TypeOfDaysAsString(v)); }
std::string Show(TNimCntryType v) { return std::string(TGXmlOWNCTRCommonBroker::CntryTypeAsString(v)); }
std::string Show(TSectorType v) { return Quoted(TGXmlCTRBroker::SectorTypeAsString(v)); }
std::string Show(TPrefBidType v) { return Quoted(TGXmlCTRBroker::PrefBidTypeAsString(v)); }
std::string Show(TSCType v) { return Quoted(TGXmlCTRBroker::ScTypeAsString(v)); }
std::string Show(TCOStatus v) { return Quoted(CoStatusAsString(v)); }
std::string Show(TQtyDetermMethodDescription v) {
    return Quoted(TGXmlQtyDetermInfoBroker::MethodDescriptionAsString(v));
}
// Texts that are UTF-8 already (any length): written on one line, line breaks as "\n", piece by
// piece.
void WriteUtf8(std::ostream& out, std::string_view text) {
    out << '"';
    // Each pass writes the text before a "\r\n", then a backslash and an n, and drops that part
    // from the view: a, "\r\n", b becomes "a\nb" on one line. The remainder after the last pair is
    // written below. Working on views avoids building a second copy of a long text.
    for (size_t lineBreak; (lineBreak = text.find("\r\n")) != std::string_view::npos; text.remove_prefix(lineBreak + 2))
        out << text.substr(0, lineBreak) << "\\n";
    out << text << '"';
}

// Declared ahead because Writer::Nested and WriteObject call each other.
void WriteObject(std::ostream& out, INimPersistentInterface& object, int indent, const TGXmlReadNotes* notes);

// Writes the values of one object; `notes` (may be null) tells which values reading changed.
class Writer {
public:
    // `object` is never dereferenced here; its address serves as the key under which the notes are
    // looked up.
    Writer(std::ostream& out, int indent, const void* object, const TGXmlReadNotes* notes)
        : FOut(out), FIndent(indent), FObject(object), FNotes(notes) {}
    void Line(std::string_view name, std::string_view value) { Name(name) << ": " << value << '\n'; }
    // Skips Show, whose string overload converts from Windows-1252 and would garble a text that is
    // UTF-8 already. Notes are not consulted on this way.
    void Utf8Line(std::string_view name, bool empty, const std::string& text) {
        if (empty) return Line(name, kGXmlEmptyMark);
        WriteUtf8(Name(name) << ": ", text);
        FOut << '\n';
    }
    // The empty mark takes precedence over a note, and a note over the plain value.
    template <class T>
    void Value(std::string_view name, bool empty, const T& value) {
        if (empty) return Line(name, kGXmlEmptyMark);
        // Notes are found by object address and value name, so the name passed in has to be
        // spelled as the reading broker spelled it, for example "Value" for a label item.
        const TGXmlReadNotes::TNote* note = FNotes ? FNotes->Find(FObject, name) : nullptr;
        if (!note) return Line(name, Show(value));
        // For a date that could not be read the object's own value says nothing useful, so the
        // original text from the note is shown instead.
        if (note->BadDate) return Line(name, "invalid date " + Quoted(note->Text));
        Line(name, Show(value) + " (cut to " + std::to_string(note->Width) + " of " + std::to_string(note->Length) +
                       " characters)");
    }
    // A null object writes nothing, not even its name, which sets a missing sub-object apart from
    // an empty list.
    void Nested(std::string_view name, INimPersistentInterface* object) {
        if (!object) return;
        Name(name) << ":\n";
        WriteObject(FOut, *object, FIndent + 1, FNotes);
    }
    void List(std::string_view name, const std::shared_ptr<INimInterfaceList>& list) {
        Nested(name, list.get());
    }

private:
    // Two spaces per level, then the name; returns the stream so that the caller can go on with
    // the value.
    std::ostream& Name(std::string_view name) {
        for (int i = 0; i < FIndent; ++i) FOut << "  ";
        return FOut << name;
    }

    std::ostream& FOut;
    int FIndent;
    const void* FObject;
    const TGXmlReadNotes* FNotes;
};

// Needs a Writer `w` and an object pointer `o` in scope. DUMP_VALUE(CONo, int32_t) becomes
// w.Value("CONo", o->GetCONo_Empty(), o->GetCONo()). Type is ignored: the getter's return type
// selects the Show overload. It is a parameter so that the NIM_GXML lists can be expanded with
// this macro.
#define DUMP_VALUE(Name, Type) w.Value(#Name, o->Get##Name##_Empty(), o->Get##Name());
// Takes the width that the text lists pass as a third argument and drops it.
#define DUMP_TEXT(Name, Type, Width) DUMP_VALUE(Name, Type)

// The pointer form of dynamic_cast yields null on a mismatch instead of throwing, which lets
// WriteObject chain its tests.
template <class T>
T* As(INimPersistentInterface& object) {
    return dynamic_cast<T*>(&object);
}

// A new data class needs its own branch here; until it has one, its objects end in the last branch
// as a single line with their type name.
void WriteObject(std::ostream& out, INimPersistentInterface& object, int indent, const TGXmlReadNotes* notes) {
    // The cast to void gives the address of the complete object. An interface base may lie at a
    // different address, and the notes would then not be found, as brokers record them under the
    // complete object's address.
    Writer w(out, indent, dynamic_cast<const void*>(&object), notes);
    if (auto* list = dynamic_cast<INimInterfaceList*>(&object)) {
        for (int i = 0; i < list->GetCount(); ++i) {
            // An entry of another kind casts to null and is skipped by Nested, but the index still
            // advances, so "[2]" is the entry at position 2 even when "[1]" is not shown.
            auto item = std::dynamic_pointer_cast<INimPersistentInterface>(list->GetItems(i));
            std::string label = std::to_string(i);
            label.insert(label.begin(), '[');
            label.push_back(']');
            w.Nested(label, item.get());
        }
        // Keeps an empty list visible, since its name alone would look like output broken off.
        if (list->GetCount() == 0) w.Line("items", "none");
    } else if (auto* o = As<TNimGXmlBoQInfo>(object)) {
        DUMP_VALUE(Name, std::string)
        DUMP_VALUE(LblBoQ, std::string)
        DUMP_VALUE(CONo, int32_t)
        DUMP_VALUE(COStatus, TCOStatus)
        DUMP_VALUE(Date, int32_t)
        w.Line("OutlCompl", o->GetOutlCompl_Empty() ? kGXmlEmptyMark : OutlComplAsString(o->GetOutlCompl()));
        DUMP_VALUE(NoUpComps, uint8_t)
        DUMP_VALUE(LbLTime, std::string)
        w.List("LblUPComps", o->GetLblUPComps());
        w.List("BoQBkdns", o->GetBoQBkdns());
        w.List("Ctlgs", o->GetCtlgs());
        w.List("CtlgAssigns", o->GetCtlgAssigns());
    } else if (auto* o = As<TNimGXmlLblUpCompItem>(object)) {
        // The number is written beside the name, as in "2 Wages", because types 1 and 6 share the
        // name "Unknown".
        w.Line("Type", std::to_string(o->Getattr_Type()) + " " + o->Getattr_TypeAsString());
        // The item has no empty flag, hence the constant false. Value is used rather than Line so
        // that a caption cut while reading is reported.
        w.Value("Value", false, o->GetValue());
    } else if (auto* o = As<TNimGXmlPrjInfo>(object)) {
        DUMP_VALUE(AlterBidPerm, bool)
        DUMP_VALUE(BidCommPerm, bool)
        DUMP_VALUE(Cur, std::string)
        DUMP_VALUE(CurLbl, std::string)
        w.Utf8Line("Descrip", o->GetDescrip_Empty(), o->GetDescrip());
        DUMP_VALUE(LblPrj, std::string)
        DUMP_VALUE(NamePrj, std::string)
        DUMP_VALUE(UPFracDig, TUPFracDig)
        w.List("AddTexts", o->GetAddTexts());
    } else if (auto* o = As<TNimGXmlAwardInfo>(object)) {
        NIM_GXML_AWARDINFO_VALUES(DUMP_VALUE)
        w.List("COInfos", o->GetCOInfos());
        w.List("MaintInfos", o->GetMaintInfos());
        w.List("MastAgrInfos", o->GetMastAgrInfos());
        w.List("CashDiscounts", o->GetCashDiscounts());
    } else if (auto* o = As<TNimGXmlCashDiscountItem>(object)) {
        w.Value("CashDiscDate", o->GetCashDiscDate_Empty(), o->GetCashDiscDate());
        w.Value("DiscountPcnt", o->GetDiscountPcnt_Empty(), o->GetDiscountPcnt());
        if (o->GetCashDiscDays_Empty())
            w.Line("CashDiscDays", kGXmlEmptyMark);
        else
            w.Nested("CashDiscDays", std::dynamic_pointer_cast<TNimGXmlCashDiscDays>(o->GetCashDiscDays()).get());
    } else if (auto* o = As<TNimGXmlCashDiscDays>(object)) {
        NIM_GXML_CASHDISCDAYS_VALUES(DUMP_VALUE)
    } else if (auto* o = As<TNimGXmlOWN>(object)) {
        // The shared pointer made by the cast is a temporary that lives to the end of the full
        // statement, so the raw pointer stays valid throughout Nested. The other nested casts rely
        // on the same rule.
        w.Nested("Address", std::dynamic_pointer_cast<TNimGXmlAddress>(o->GetAddress()).get());
        NIM_GXML_OWN_TEXTS(DUMP_TEXT)
        DUMP_VALUE(CntryType, TNimCntryType)
        w.List("AddTexts", o->GetAddTexts());
    } else if (auto* o = As<TNimGXmlCTR>(object)) {
        w.Nested("Address", std::dynamic_pointer_cast<TNimGXmlAddress>(o->GetAddress()).get());
        NIM_GXML_CTR_TEXTS(DUMP_TEXT)
        DUMP_VALUE(CntryType, TNimCntryType)
        NIM_GXML_CTR_KINDS(DUMP_VALUE)
        w.List("InsAss", o->GetInsAss());
        w.List("AddTexts", o->GetAddTexts());
    } else if (auto* o = As<TNimGXmlAddress>(object)) {
        NIM_GXML_ADDRESS_TEXTS(DUMP_TEXT)
        w.List("Banks", o->GetBanks());
        w.List("CtlgAssigns", o->GetCtlgAssigns());
    } else if (auto* o = As<TNimGXmlBankItem>(object)) {
        NIM_GXML_BANK_TEXTS(DUMP_TEXT)
    } else if (auto* o = As<TNimGXmlCtlgAssignItem>(object)) {
        NIM_GXML_CTLGASSIGN_VALUES(DUMP_VALUE)
    } else if (auto* o = As<TNimGXmlCtlgItem>(object)) {
        NIM_GXML_CTLG_VALUES(DUMP_VALUE)
    } else if (auto* o = As<TNimGXmlBoQBkdnItem>(object)) {
        NIM_GXML_BOQBKDN_VALUES(DUMP_VALUE)
    } else if (auto* o = As<TNimGXmlAddTextItem>(object)) {
        w.Utf8Line("OutlineAddText", o->GetOutlineAddText_Empty(), o->GetOutlineAddTextAsANSI());
        w.Utf8Line("DetailAddText", o->GetDetailAddText_Empty(), o->GetDetailAddTextAsANSI());
    } else if (auto* o = As<TNimGXmlQtyDetermInfo>(object)) {
        // Written without asking for an empty flag, so this line always shows a method.
        w.Line("MethodDescription", Show(o->GetMethodDescription()));
        NIM_GXML_QTYDETERMINFO_VALUES(DUMP_VALUE)
        w.Nested("Creator", std::dynamic_pointer_cast<TNimGXmlAddress>(o->GetCreator()).get());
        w.Nested("Profiler", std::dynamic_pointer_cast<TNimGXmlAddress>(o->GetProfiler()).get());
    } else if (auto* o = As<TNimGXmlBoQQD>(object)) {
        w.List("BoQBkdns", o->GetBoQBkdns());
        w.List("Ctlgs", o->GetCtlgs());
    } else {
        // typeid on the reference names the dynamic type; the spelling of that name depends on the
        // compiler.
        w.Line("object", typeid(object).name());
    }
}

// The object is freed on return, so a document dump holds the data of one section at a time.
template <class T>
void LoadAndWrite(std::ostream& out, const std::shared_ptr<TGXmlElement>& element, std::string_view title) {
    auto object = std::make_shared<T>();
    TGXmlReadNotes notes;  // lives no longer than the objects it names
    // The notes must already exist here although they are not passed along: brokers ask
    // TGXmlReadNotes::Taking() and record through static functions.
    LoadFromGXml(*object, element);
    out << title << ":\n";
    WriteObject(out, *object, 1, &notes);
}

}  // namespace

std::string DumpGXmlObject(INimPersistentInterface& object, int indent) {
    std::ostringstream out;
    WriteObject(out, object, indent, nullptr);
    // Calling str() on an rvalue stream lets C++20 move the buffer out instead of copying it.
    return std::move(out).str();
}

void DumpGXmlDocument(const TGXmlDocument& document, std::ostream& out) {
    out << "GAEB DA XML " << document.Version() << '\n';
    auto root = document.Root();
    if (auto prjInfo = root->SubElement("PrjInfo")) LoadAndWrite<TNimGXmlPrjInfo>(out, prjInfo, "PrjInfo");
    for (int i = 0, count = root->ChildCount(); i < count; ++i) {
        auto phase = root->Child(i);
        const std::string name(phase->ElementName());
        // These two are no exchange phases; what remains is dumped under its element name, such as
        // "Award/AwardInfo".
        if (name == "GAEBInfo" || name == "PrjInfo") continue;
        if (auto e = phase->SubElement("AwardInfo")) LoadAndWrite<TNimGXmlAwardInfo>(out, e, name + "/AwardInfo");
        if (auto e = phase->SubElement("QtyDetermInfo")) LoadAndWrite<TNimGXmlQtyDetermInfo>(out, e, name + "/QtyDetermInfo");
        if (auto e = phase->SubElement("OWN")) LoadAndWrite<TNimGXmlOWN>(out, e, name + "/OWN");
        if (auto e = phase->SubElement("CTR")) LoadAndWrite<TNimGXmlCTR>(out, e, name + "/CTR");
        auto boq = phase->SubElement("BoQ");
        auto boqInfo = boq ? boq->SubElement("BoQInfo") : nullptr;
        // Ends the work on this phase only; the loop goes on with the next child of the root.
        if (!boqInfo) continue;
        // Has to be asked first: the BoQInfo of a quantity determination supports the ordinary BoQ
        // interface too, so testing for that one would never reach the TNimGXmlBoQQD form.
        if (boqInfo->Supports(IID_GX_BoQQD))
            LoadAndWrite<TNimGXmlBoQQD>(out, boqInfo, name + "/BoQ/BoQInfo");
        else
            LoadAndWrite<TNimGXmlBoQInfo>(out, boqInfo, name + "/BoQ/BoQInfo");
    }
}

std::string DumpGXmlDocument(const TGXmlDocument& document) {
    std::ostringstream out;
    DumpGXmlDocument(document, out);
    return std::move(out).str();
}
