/*
 * Plays one worked example against a data environment and prints each step: a project is set up, a
 * bill of quantities is written and read back, a GAEB file's head data is loaded, the project's
 * folder is checked, rebuilt and dumped, and a second bill is deleted. RunWalkThrough fixes that
 * order and the helpers above it do the steps. They share the library's global databases
 * (gDbYProjekt, gDbLV, gDbKat, gDbTexte), through which rows written by one helper reach the next.
 * Rows are tied together by computed ids, so writers and readers must use the same arithmetic. A
 * step that fails raises std::runtime_error, which ends the run.
 */
#include "WalkThrough.h"

#include "Maintenance.h"

#include "nimdata/config/c_MachineConfig.h"
#include "nimdata/config/c_ProjectManager.h"
#include "nimdata/config/c_SystemInfo.h"
#include "nimdata/dbaccess/TableWalk.h"
#include "nimdata/dbkernel/DbStatus.h"
#include "nimdata/foundation/KeyTexts.h"
#include "nimdata/foundation/ModulDependentFunctions.h"
#include "nimdata/platform/delphi_format.h"
#include "nimdata/foundation/YGlobals.h"
#include "nimdata/gaebxml/GXmlAwardInfo.h"
#include "nimdata/gaebxml/GXmlObjectModel.h"
#include "nimdata/gaebxml/GXmlOwnCtr.h"
#include "nimdata/gaebxml/GXmlPrjInfo.h"
#include "nimdata/gaebxml/c_NimCommonDataMapper.h"
#include "nimdata/host/TemplateDatabases.h"
#include "nimdata/platform/ansi.h"
#include "nimdata/tables/HostChoices.h"
#include "nimdata/tables/boq/tb_Beschr.h"
#include "nimdata/tables/boq/tb_Lv.h"
#include "nimdata/tables/boq/tb_LvBeschr.h"
#include "nimdata/tables/boq/tb_LvBg.h"
#include "nimdata/tables/boq/tb_Struktur.h"
#include "nimdata/tables/boq/tb_Texte.h"
#include "nimdata/tables/boq/tb_Textzeile.h"
#include "nimdata/tables/general/tb_YProjekt.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Heading(std::ostream& out, const std::string& title) { out << "\n== " << title << " ==\n"; }

// A table of class T on `db`, freed with the object.
template <class T>
TStdTBPtr Table(const std::shared_ptr<IStdDB>& db) {
    return TStdTBPtr(T::Create(db));
}

// Saves `record` under the key of its own index '1'; raises with the table's status when it fails.
template <class Record>
void Save(TStdTB& table, Record& record, const std::string& what) {
    // The cast is unchecked, so `table` must really be a TSpecTable. The key is built from the
    // record's own fields by the parts of index '1', so every field that belongs to that key has
    // to be filled before Save is called.
    auto& spec = static_cast<TSpecTable&>(table);
    const std::string key = table.UpDateRec(&record, '1', TSpecTable::KeyOf(&record, spec.IndexOf('1')->Parts));
    // Either sign counts as a failure: no key given back, or a status left on the table.
    if (key.empty() || table.GetLastError() != 0)
        throw std::runtime_error(what + " could not be written (status " + std::to_string(table.GetLastError()) + ")");
}

// For values on their way out: the helpers convert names and texts with Utf8ToAnsi before they
// store them, and this turns the stored ANSI text back into UTF-8 for the stream.
std::string Text(const std::string& ansi) { return AnsiToUtf8(ansi); }

// A walk that ended on a read that failed gave only part of the rows: raises saying so, so that
// nothing is shown as whole that is not.
void RequireAllRead(const TTableWalk& walk, const std::string& what) {
    // Next() gives false at the end of the rows and also on a failed read, so a loop over it
    // cannot tell the two apart. Call this after the loop and before its result is used.
    if (walk.Failed()) throw std::runtime_error(WalkFailureText(what, walk.Status()));
}

// Reads the row of `table` under `key` on `index` into `record`; raises with `missing` when there
// is none, and naming `what` with the read's status when the read failed.
void Read(TStdTB& table, void* record, char index, const std::string& key, const std::string& what,
          const std::string& missing) {
    // The answer has three outcomes, and a missing row is dealt with first: it raises the caller's
    // own sentence, without a status. Only a read that failed is reported with the table's status
    // and its text.
    const TReadAnswer read = ReadByKey(table, record, index, key);
    if (read == TReadAnswer::None) throw std::runtime_error(missing);
    const int status = table.GetLastError();
    if (read == TReadAnswer::Failed)
        throw std::runtime_error(what + " could not be read: " + std::to_string(status) + " " +
                                 TDBErrorTranslate().GetErrorString(status));
}

// --- The project ---------------------------------------------------------------------------------

std::string MakeProject(std::ostream& out) {
    Heading(out, "A project in the project list, with its settings file");
    TMachineConfig& machine = *SystemInfo()->MachineConfig();
    const std::string folderName = "Neubau Kita";
    // ObjektstammDirectory is joined without a separator, so it has to end in one. The folder gets
    // its own closing slash because "ObjectData.Ini" is appended to it directly below.
    const std::string folder = machine.ObjektstammDirectory + folderName + "/";
    fs::create_directories(folder);

    TStdTBPtr projects = Table<TTbYProjekt>(gDbYProjekt);
    t_YProjekt row;
    projects->InitRec(&row);
    row.Id = 1;
    row.PjNr = "2025-017";
    row.Bezeichnung = Utf8ToAnsi("Neubau Kindertagesst\xC3\xA4tte Am Park");
    row.Pfad = folderName;
    Save(*projects, row, "The project row");

    // The project becomes the machine's project folder; its settings go into its ObjectData.Ini.
    machine.SetObjektDirectory(folder);
    TProjectManager& manager = GetProjectManager();
    // The manager opens the folder only after it exists and has been set on the machine.
    // ActiveProject() is tested for null because OpenActiveProject's outcome is not looked at
    // here.
    manager.OpenActiveProject(folder);
    TProjectInfo* project = manager.ActiveProject();
    if (!project) throw std::runtime_error("the project folder " + folder + " cannot be opened");
    project->ProjectData().SetIdentifier("2025-017");
    project->ProjectData().Description = Utf8ToAnsi("Neubau Kindertagesst\xC3\xA4tte Am Park");
    if (!project->Save(true)) throw std::runtime_error("the settings of " + folder + " cannot be saved");

    // A second record is read by the project number on index '3', so the lines printed below show
    // what the table holds and not what `row` was given. The last user is among them, a field this
    // function does not fill itself.
    t_YProjekt found;
    projects->InitRec(&found);
    Read(*projects, &found, '3', StrToKey(20, "2025-017"), "the project list",
         "the project is not found in the project list by its number");
    out << "project list: " << gDbYProjekt->GetDbPath() << "\n"
        << "  number " << Text(found.PjNr.Str()) << ", \"" << Text(found.Bezeichnung.Str()) << "\", folder \""
        << Text(found.Pfad.Str()) << "\", last user " << Text(found.LastUser.Str()) << "\n"
        << "settings file: " << folder << "ObjectData.Ini ("
        << fs::file_size(folder + "ObjectData.Ini") << " bytes), identifier \""
        << project->ProjectData().Identifier() << "\"\n";
    return folder;
}

// --- The bill of quantities ------------------------------------------------------------------------
//
// A bill with one group and three positions is written through the tables: the bill's row, its
// structure, the group and position rows, and the catalogue descriptions of the project with their
// short and long texts. It is read back in structure order. At the end a second bill, written the
// same way, is deleted with its cascade; the first stays for a data environment that is kept.

struct TBill {
    int32_t Id;
    const char* Name;
    int32_t GroupEntry;  // its structure entries are numbered from here
};
// The group takes the entry number GroupEntry and the positions take the numbers after it: with
// three positions, bill 1 uses 10 to 13 and bill 2 uses 20 to 23. The ranges must stay apart,
// since both bills write into the same tables; a tenth position would give bill 1 the entry 20,
// which is bill 2's group.
constexpr TBill kBill{1, "Rohbau", 10};
constexpr TBill kDeletedBill{2, "Rohbau (Entwurf)", 20};
// Gives the descriptions 110 to 113 for bill 1 and 120 to 123 for bill 2. PrintBill finds a
// description by adding this offset to the entry, not through the stored IDBeschr, so both sides
// have to use the constant.
constexpr int32_t kDescriptionOffset = 100;  // the description of entry n is n + 100

// Texts are held as UTF-8. Name and the text lines are converted to ANSI when written, while
// Number and Unit are handed on as they stand and should therefore stay plain ASCII.
struct TPosition {
    const char* Number;
    const char* Name;
    std::vector<const char*> ShortText;
    std::vector<const char*> LongText;
    double Quantity;
    const char* Unit;
    double Price;
};

// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: without the split in "\x9F" "enw", the "e" would become part of the escape. The amounts
// are 4,850.00, 17,958.00 and 9,136.00, which PrintBill adds up to 31,944.00.
const std::vector<TPosition> kPositions = {
    {"01.0010", "Baustelle einrichten", {"Baustelleneinrichtung", "vorhalten und r\xC3\xA4umen"},
     {"Einrichten, Vorhalten und R\xC3\xA4umen der Baustelle", "mit allen Ger\xC3\xA4ten und Unterk\xC3\xBC" "nften."}, 1,
     "psch", 4850.00},
    {"01.0020", "Mauerwerk KS 24 cm", {"Mauerwerk aus Kalksandstein"},
     {"Mauerwerk der Au\xC3\x9F" "enw\xC3\xA4nde aus KS-Steinen", "Festigkeitsklasse 12, Rohdichte 1,8"}, 182.5, "m2",
     98.40},
    {"01.0030", "Stahlbetondecke C25/30", {"Stahlbetondecke, d = 20 cm"}, {"Ortbeton C25/30, Expositionsklasse XC1"}, 64,
     "m2", 142.75},
};

// The catalogue description `id` with its short-text and long-text lines.
void WriteDescription(int32_t id, char kind, const char* number, const char* name, const char* unit,
                      const std::vector<const char*>& shortText, const std::vector<const char*>& longText) {
    TStdTBPtr descriptions = Table<TTbBeschr>(gDbKat);
    t_Beschr_DB_VERSION_201601 b;
    descriptions->InitRec(&b);
    // The same id links three tables: it is the description's key, the IdBezug of its short-text
    // lines and the IdHeader of its long-text lines.
    b.Id = id;
    b.KzBeschr = kind;
    b.KatOZ = number;
    b.Name = Utf8ToAnsi(name);
    b.SetEinheit(unit);
    Save(*descriptions, b, std::string("The description of ") + number);

    TStdTBPtr shortTexts = Table<TTbTexte>(gDbTexte);
    int16_t line = 0;
    for (const char* text : shortText) {
        t_Texte t;
        shortTexts->InitRec(&t);
        t.IdBezug = id;
        // ShortTextOf looks for id and 'K', and PrintBill counts the long-text lines under id and
        // 'L'. A change to either letter here must be made there too, or the texts are no longer
        // found.
        t.KzBezug = 'K';
        t.IdLang = 1;
        // Lines are numbered from 1 in each of the two text tables; the counter is set back to 0
        // before the long text.
        t.Zeile = ++line;
        t.Text = Utf8ToAnsi(text);
        Save(*shortTexts, t, "A short-text line");
    }
    TStdTBPtr longTexts = Table<TTbTextzeile>(gDbTexte);
    line = 0;
    for (const char* text : longText) {
        t_Textzeile t;
        longTexts->InitRec(&t);
        t.IdHeader = id;
        t.KzHeader = 'L';
        t.KzTyp = 'T';
        t.Zeile = ++line;
        SetText(t, Utf8ToAnsi(text));
        // What the record holds after SetText is released by FreeRecord and not by leaving the
        // scope, so it is called on both ways out. The exception then goes on to the caller
        // unchanged.
        try {
            Save(*longTexts, t, "A long-text line");
        } catch (...) {
            longTexts->FreeRecord(&t);
            throw;
        }
        longTexts->FreeRecord(&t);
    }
}

// The structure row of `entry` at place `place` of the bill, below `group` (a group: below the root).
void WriteStructure(const TBill& bill, int32_t entry, int32_t place, char kind, int32_t group, int32_t placeInGroup) {
    TStdTBPtr structure = Table<TTbStruktur>(gDbLV);
    t_Struktur s;
    structure->InitRec(&s);
    s.IdLv = bill.Id;
    // The place counts through the whole bill, the group included, and SzBg counts within the
    // parent only. The second position of bill 1 is entry 12 with place 3 in the bill and place 2
    // in its group.
    s.SzLv = place;
    s.IdBgBeschr = entry;
    s.KzBgBeschr = kind;
    s.ZuBg = group;
    s.SzBg = placeInGroup;
    Save(*structure, s, "A structure row");
}

// The bill with its group and positions; each step is shown on `out` where `shown`.
void WriteBill(std::ostream& out, const TBill& bill, bool shown) {
    TStdTBPtr bills = Table<TTbLV>(gDbLV);
    t_Lv_DB_VERSION_3100 lv;
    bills->InitRec(&lv);
    lv.FId = bill.Id;
    lv.SzPrj = 1;
    lv.Name = bill.Name;
    Save(*bills, lv, "The bill");
    // Printed for either value of `shown`, which governs only the group and position lines.
    out << "  bill " << bill.Id << " \"" << bill.Name << "\" in " << gDbLV->GetDbPath() << "\n";

    // A top-level group has no parent entry. Its ZuBg gets this value, one below NoId, for which
    // no structure row is written.
    const int32_t root = NoId - 1;
    const int32_t group = bill.GroupEntry;
    WriteStructure(bill, group, 1, 'B', root, 1);
    TStdTBPtr groups = Table<TTbLvBg>(gDbLV);
    t_LvBg g;
    groups->InitRec(&g);
    // The group row carries the number of its structure entry, and position rows do the same.
    // PrintBill relies on this when it reads a group or position under the IdBgBeschr of the
    // structure row.
    g.LvBgBeschr.ID = group;
    g.LvBgBeschr.IDBeschr = group + kDescriptionOffset;
    g.LvBgBeschr.OZ = "01";
    Save(*groups, g, "The group");
    WriteDescription(group + kDescriptionOffset, 'B', "01", "Rohbauarbeiten", "", {"Rohbauarbeiten"}, {});
    if (shown) out << "  written group 01 \"Rohbauarbeiten\"\n";

    TStdTBPtr positions = Table<TTbLvBeschr>(gDbLV);
    int32_t entry = group;
    for (const TPosition& p : kPositions) {
        // Raised before use, since the group itself holds the first number. For bill 1 the
        // positions become entries 11, 12 and 13, with places 2, 3 and 4 in the bill and 1, 2 and
        // 3 in the group.
        ++entry;
        WriteStructure(bill, entry, entry - group + 1, 'P', group, entry - group);
        t_LvBeschr row;
        positions->InitRec(&row);
        row.LvBgBeschr.ID = entry;
        row.LvBgBeschr.IDBeschr = entry + kDescriptionOffset;
        row.LvBgBeschr.OZ = p.Number;
        row.LvBeschr.VaMenge = p.Quantity;
        row.LvBeschr.SchaetzEP.Betrag = p.Price;
        Save(*positions, row, std::string("Position ") + p.Number);
        WriteDescription(entry + kDescriptionOffset, 'P', p.Number, p.Name, p.Unit, p.ShortText, p.LongText);
        if (shown) out << "  written position " << p.Number << " \"" << p.Name << "\"\n";
    }
}

// The short text of description `id`, its lines joined.
std::string ShortTextOf(int32_t id) {
    TStdTBPtr table = Table<TTbTexte>(gDbTexte);
    t_Texte t;
    table->InitRec(&t);
    std::string text;
    // The walk refills `t` with each line stored under this id and 'K'. A description without such
    // lines gives an empty text, not an error.
    TTableWalk lines(*table, &t, '1', '1', IntToKey(11, id) + "K");
    while (lines.Next()) {
        // The blank goes in only between lines, so description 111 reads "Baustelleneinrichtung
        // vorhalten und räumen".
        if (!text.empty()) text += ' ';
        text += Text(t.Text.Str());
    }
    RequireAllRead(lines, "the short text of description " + std::to_string(id));
    return text;
}

int CountRows(TStdTB& table, char index, const std::string& filter) {
    // The record type is not known here, so raw bytes stand in for it, sized from the table's
    // static length but with at least 1024 bytes, plus 64 more. A length of 300 gives 1088 bytes,
    // one of 2000 gives 2064.
    std::vector<uint8_t> record(static_cast<size_t>(std::max(table.GetTbStaticRecLen(), 1024)) + 64);
    table.InitRec(record.data());
    int count = 0;
    TTableWalk rows(table, record.data(), '1', index, filter);
    while (rows.Next()) ++count;
    // Released before the walk is judged, because RequireAllRead may raise and the vector frees
    // only its own bytes, not what the record refers to.
    table.FreeRecord(record.data());
    RequireAllRead(rows, table.ClassName());
    return count;
}

void PrintBill(std::ostream& out) {
    Heading(out, "The bill read back in the order of its structure");
    TStdTBPtr structure = Table<TTbStruktur>(gDbLV);
    TStdTBPtr groups = Table<TTbLvBg>(gDbLV);
    TStdTBPtr positions = Table<TTbLvBeschr>(gDbLV);
    TStdTBPtr descriptions = Table<TTbBeschr>(gDbKat);
    TStdTBPtr longTexts = Table<TTbTextzeile>(gDbTexte);
    double total = 0;
    t_Struktur s;
    structure->InitRec(&s);
    // The filter is the bill's id on index '2', which keeps entries of other bills out of the list
    // and the total.
    TTableWalk entries(*structure, &s, '1', '2', IntToKey(11, kBill.Id));
    while (entries.Next()) {
        const int32_t entry = s.IdBgBeschr;
        const std::string described = "the description of structure entry " + std::to_string(entry);
        t_Beschr_DB_VERSION_201601 b;
        descriptions->InitRec(&b);
        // Read before the kinds part ways, as group and position lines both take their name from
        // the description. The group row itself supplies only its number.
        Read(*descriptions, &b, '1', IntToKey(11, entry + kDescriptionOffset), described, described + " is missing");
        if (s.KzBgBeschr == 'B') {
            t_LvBg g;
            groups->InitRec(&g);
            Read(*groups, &g, '1', IntToKey(11, entry), "a group", "a group is missing");
            out << "  " << std::left << std::setw(9) << Text(g.LvBgBeschr.OZ.Str()) << Text(b.Name.Str()) << "\n";
            continue;
        }
        t_LvBeschr p;
        positions->InitRec(&p);
        Read(*positions, &p, '1', IntToKey(11, entry), "a position", "a position is missing");
        const double quantity = p.LvBeschr.VaMenge;
        const double price = p.LvBeschr.SchaetzEP.Betrag;
        // Amounts are not stored; they are worked out here from quantity and price, such as 182.5
        // * 98.40 = 17,958.00. Group lines have left the loop body by now and add nothing.
        total += quantity * price;
        // setw holds for the next item only, whereas left and right stay in force until changed,
        // so each column sets its width anew.
        out << "  " << std::left << std::setw(9) << Text(p.LvBgBeschr.OZ.Str()) << std::setw(24)
            << Text(b.Name.Str()) << std::right << std::setw(8) << FormatFloat("#,##0.0", quantity) << " "
            << std::left << std::setw(5) << Text(b.FEinheit.Str()) << std::right << std::setw(10)
            << FormatFloat("#,##0.00", price) << std::setw(12) << FormatFloat("#,##0.00", quantity * price) << "  "
            << ShortTextOf(b.Id) << " ("
            << Counted(CountRows(*longTexts, '1', IntToKey(11, b.Id) + "L"), "long-text line", "long-text lines")
            << ")\n";
    }
    // A structure that could not all be read has no total.
    RequireAllRead(entries, "the structure of bill " + std::to_string(kBill.Id));
    out << "  " << std::left << std::setw(58) << "total" << std::right << std::setw(12)
        << FormatFloat("#,##0.00", total) << "\n";
}

void DeleteBill(std::ostream& out) {
    Heading(out, "A second bill deleted with its cascade");
    WriteBill(out, kDeletedBill, false);
    out << "  written as bill " << kBill.Id << " is, with its structure, group, positions and texts\n";
    TStdTBPtr bills = Table<TTbLV>(gDbLV);
    TStdTBPtr structure = Table<TTbStruktur>(gDbLV);
    TStdTBPtr groups = Table<TTbLvBg>(gDbLV);
    TStdTBPtr positions = Table<TTbLvBeschr>(gDbLV);
    TStdTBPtr descriptions = Table<TTbBeschr>(gDbKat);
    TStdTBPtr shortTexts = Table<TTbTexte>(gDbTexte);
    TStdTBPtr longTexts = Table<TTbTextzeile>(gDbTexte);
    // Counts whole tables, not the rows of one bill, and runs afresh at each call. Each bill
    // written by WriteBill adds 1 bill, 4 structure rows, 1 group, 3 positions, 4 descriptions, 5
    // short-text lines and 5 long-text lines.
    const auto rows = [&] {
        return Counted(CountRows(*bills, '1', ""), "bill", "bills") + ", " +
               Counted(CountRows(*structure, '1', ""), "structure row", "structure rows") + ", " +
               Counted(CountRows(*groups, '1', ""), "group", "groups") + ", " +
               Counted(CountRows(*positions, '1', ""), "position", "positions") + ", " +
               Counted(CountRows(*descriptions, '1', ""), "description", "descriptions") + ", " +
               Counted(CountRows(*shortTexts, '1', ""), "short-text line", "short-text lines") + ", " +
               Counted(CountRows(*longTexts, '1', ""), "long-text line", "long-text lines");
    };
    out << "  before: " << rows() << "\n";
    // Only the bill's row is named here. Whatever else disappears between the two counts was
    // removed by the table's own cascade within DeleteRec.
    if (!bills->DeleteRec('1', IntToKey(11, kDeletedBill.Id)))
        throw std::runtime_error("the delete of the bill failed");
    out << "  after:  " << rows() << "\n";
}

// --- GAEB ---------------------------------------------------------------------------------------------

constexpr const char* kTender = R"(<?xml version="1.0" encoding="UTF-8"?>
<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.2">
  <GAEBInfo><Version>3.2</Version><VersDate>2013-10</VersDate><ProgSystem>nimdata_example</ProgSystem></GAEBInfo>
  <PrjInfo>
    <NamePrj>Neubau Kindertagesstätte Am Park</NamePrj>
    <LblPrj>Kita Am Park</LblPrj>
    <Cur>EUR</Cur>
    <CurLbl>Euro</CurLbl>
    <BidCommPerm>Yes</BidCommPerm>
    <UPFracDig>2</UPFracDig>
  </PrjInfo>
  <Award>
    <DP>83</DP>
    <AwardInfo>
      <Cat>OpenProc</Cat>
      <Cur>EUR</Cur>
      <OpenDate>2025-03-14</OpenDate>
      <OpenTime>10:00:00</OpenTime>
      <SubmLoc>Bauamt, Zimmer 112</SubmLoc>
      <CnstStart>2025-05-05</CnstStart>
      <CnstEnd>2026-07-31</CnstEnd>
      <ContrNo>V-2025-017</ContrNo>
    </AwardInfo>
    <OWN>
      <Address>
        <Name1>Stadt Musterstadt</Name1>
        <Name2>Hochbauamt</Name2>
        <Street>Marktplatz 1</Street>
        <PCode>12345</PCode>
        <City>Musterstadt</City>
      </Address>
    </OWN>
  </Award>
</GAEB>
)";

std::string PackedDate(int32_t date) {
    // The date is a number in the form yyyymmdd, taken apart by remainder and division: 20250314
    // gives 14, 03 and 2025, hence "14.03.2025". Zero and negative values show as "-".
    if (date <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date % 100, date / 100 % 100, date / 10000);
    return text;
}

void LoadGaebHeadData(const TDataEnvironment& env, std::ostream& out) {
    Heading(out, "Head data of a GAEB file loaded into objects");
    const std::string file = env.Root + "tender.X83";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Open reads it. Binary mode keeps the bytes as they are in the literal, without
    // line-end conversion.
    std::ofstream(file, std::ios::binary) << kTender;
    auto document = TGXmlDocument::Open(file);
    auto root = document->Root();
    auto project = std::make_shared<TNimGXmlPrjInfo>();
    LoadFromGXml(*project, root->SubElement("PrjInfo"));
    out << "  file " << file << " (GAEB DA XML " << document->Version() << ")\n"
        << "  project \"" << Text(project->GetNamePrj()) << "\" (" << Text(project->GetLblPrj()) << "), currency "
        << Text(project->GetCur()) << "\n";
    auto award = root->SubElement("Award");
    // Without an Award element the project lines already printed are the whole result. AwardInfo,
    // OWN and the owner's address are optional in the same way, and each prints only when present.
    if (!award) return;
    if (auto element = award->SubElement("AwardInfo")) {
        auto info = std::make_shared<TNimGXmlAwardInfo>();
        LoadFromGXml(*info, element);
        out << "  opening " << PackedDate(info->GetOpenDate()) << " at \"" << Text(info->GetSubmLoc())
            << "\", construction " << PackedDate(info->GetCnstStart()) << " to " << PackedDate(info->GetCnstEnd())
            << ", contract " << Text(info->GetContrNo()) << "\n";
    }
    if (auto element = award->SubElement("OWN")) {
        auto owner = std::make_shared<TNimGXmlOWN>();
        LoadFromGXml(*owner, element);
        if (auto address = owner->GetAddress())
            out << "  owner " << Text(address->GetName1()) << ", " << Text(address->GetName2()) << ", "
                << Text(address->GetStreet()) << ", " << Text(address->GetPCode()) << " " << Text(address->GetCity())
                << "\n";
    }
}

}  // namespace

std::string RunWalkThrough(const TDataEnvironment& env, std::ostream& out) {
    Heading(out, "Data environment");
    TSystemInfo& system = *SystemInfo();
    out << "  product INI " << env.NimIni << "\n  system path " << system.IniSyskonPfad() << "\n  projects    "
        << system.MachineConfig()->ObjektstammDirectory << "\n";
    CreateTemplateDatabases();

    // Comes before the bill and the maintenance: it makes the folder the active project and gives
    // back the path the maintenance calls work on.
    const std::string projectFolder = MakeProject(out);
    Heading(out, "A bill of quantities with its structure, positions and texts written through the tables");
    WriteBill(out, kBill, true);
    PrintBill(out);
    LoadGaebHeadData(env, out);

    Heading(out, "Check and convert, rebuild, and a dump, on the project's data folder");
    // The rebuild runs only when the check answered 0. Old data files kept beside a database by
    // earlier runs also make either answer nonzero, and so end the walk-through.
    if (CheckDataFolder(projectFolder, out) != 0 || RebuildDataFolder(projectFolder, out) != 0)
        throw std::runtime_error("the maintenance of " + projectFolder + " failed");
    if (DumpTable(projectFolder, DumpTableOf("A", 'C'), out) != 0)
        throw std::runtime_error("the dump of " + projectFolder + " failed");

    // Done last, so that the check, the rebuild and the dump above run before the second bill is
    // written and only the first bill of this run is in the folder.
    DeleteBill(out);
    return projectFolder;
}
