#include "WalkThrough.h"

#include "Maintenance.h"

#include "config/c_MachineConfig.h"
#include "config/c_ProjectManager.h"
#include "config/c_SystemInfo.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "platform/delphi_format.h"
#include "foundation/YGlobals.h"
#include "gaebxml/GXmlAwardInfo.h"
#include "gaebxml/GXmlObjectModel.h"
#include "gaebxml/GXmlOwnCtr.h"
#include "gaebxml/GXmlPrjInfo.h"
#include "gaebxml/c_NimCommonDataMapper.h"
#include "host/TemplateDatabases.h"
#include "platform/ansi.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_Textzeile.h"
#include "tables/general/tb_YProjekt.h"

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
    auto& spec = static_cast<TSpecTable&>(table);
    const std::string key = table.UpDateRec(&record, '1', TSpecTable::KeyOf(&record, spec.IndexOf('1')->Parts));
    if (key.empty() || table.GetLastError() != 0)
        throw std::runtime_error(what + " could not be written (status " + std::to_string(table.GetLastError()) + ")");
}

// The rows of `table` on index `index`, first to last, each handed to `visit`.
template <class Record, class Visit>
int Walk(TStdTB& table, char index, Visit visit) {
    Record record;
    table.InitRec(&record);
    int count = 0;
    std::string filter;
    for (std::string key = table.GetFirstKey(&record, '1', index, filter, true); !key.empty();
         key = table.GetNextKey(&record, '1', index, filter, true)) {
        visit(record);
        ++count;
    }
    return count;
}

std::string Text(const std::string& ansi) { return AnsiToUtf8(ansi); }

// --- The project ---------------------------------------------------------------------------------

std::string MakeProject(std::ostream& out) {
    Heading(out, "A project in the project list, with its settings file");
    TMachineConfig& machine = *SystemInfo()->MachineConfig();
    const std::string folderName = "Neubau Kita";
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
    manager.OpenActiveProject(folder);
    TProjectInfo* project = manager.ActiveProject();
    if (!project) throw std::runtime_error("the project folder " + folder + " cannot be opened");
    project->ProjectData().SetIdentifier("2025-017");
    project->ProjectData().Description = Utf8ToAnsi("Neubau Kindertagesst\xC3\xA4tte Am Park");
    if (!project->Save(true)) throw std::runtime_error("the settings of " + folder + " cannot be saved");

    t_YProjekt found;
    projects->InitRec(&found);
    if (projects->GetRec(&found, '3', StrToKey(20, "2025-017")) != 0)
        throw std::runtime_error("the project is not found in the project list by its number");
    out << "project list: " << gDbYProjekt->GetDbPath() << "\n"
        << "  number " << Text(found.PjNr.Str()) << ", \"" << Text(found.Bezeichnung.Str()) << "\", folder \""
        << Text(found.Pfad.Str()) << "\", last user " << Text(found.LastUser.Str()) << "\n"
        << "settings file: " << folder << "ObjectData.Ini ("
        << fs::file_size(folder + "ObjectData.Ini") << " bytes), identifier \""
        << project->ProjectData().Identifier() << "\"\n";
    return folder;
}

// --- The tables ------------------------------------------------------------------------------------
//
// Positions with their short texts, long text lines and prices are written through the tables,
// read back in the order of their numbers, and one of them is deleted with its cascade. The
// catalogue descriptions of the project carry them here; the bill of quantities with its
// structure and positions takes their place in this one function when its tables are built.

struct TPosition {
    const char* Number;
    const char* Name;
    std::vector<const char*> ShortText;
    std::vector<const char*> LongText;
    double Price;
};

const std::vector<TPosition> kPositions = {
    {"01.0010", "Baustelle einrichten", {"Baustelleneinrichtung", "vorhalten und r\xC3\xA4umen"},
     {"Einrichten, Vorhalten und R\xC3\xA4umen der Baustelle", "mit allen Ger\xC3\xA4ten und Unterk\xC3\xBC" "nften."}, 4850.00},
    {"01.0020", "Mauerwerk KS 24 cm", {"Mauerwerk aus Kalksandstein"},
     {"Mauerwerk der Au\xC3\x9F" "enw\xC3\xA4nde aus KS-Steinen", "Festigkeitsklasse 12, Rohdichte 1,8"}, 98.40},
    {"01.0030", "Stahlbetondecke C25/30", {"Stahlbetondecke, d = 20 cm"}, {"Ortbeton C25/30, Expositionsklasse XC1"},
     142.75},
};

int32_t WritePosition(int32_t id, const TPosition& p) {
    TStdTBPtr descriptions = Table<TTbBeschr>(gDbKat);
    t_Beschr_DB_VERSION_201601 b;
    descriptions->InitRec(&b);
    b.Id = id;
    b.KzBeschr = 'P';
    b.KatOZ = p.Number;
    b.Name = Utf8ToAnsi(p.Name);
    Save(*descriptions, b, std::string("Position ") + p.Number);

    TStdTBPtr shortTexts = Table<TTbTexte>(gDbTexte);
    int16_t line = 0;
    for (const char* text : p.ShortText) {
        t_Texte t;
        shortTexts->InitRec(&t);
        t.IdBezug = id;
        t.KzBezug = 'K';
        t.IdLang = 1;
        t.Zeile = ++line;
        t.Text = Utf8ToAnsi(text);
        Save(*shortTexts, t, "A short-text line");
    }
    TStdTBPtr longText = Table<TTbTextzeile>(gDbTexte);
    line = 0;
    for (const char* text : p.LongText) {
        t_Textzeile t;
        longText->InitRec(&t);
        t.IdHeader = id;
        t.KzHeader = 'L';
        t.KzTyp = 'T';
        t.Zeile = ++line;
        SetText(t, Utf8ToAnsi(text));
        try {
            Save(*longText, t, "A long-text line");
        } catch (...) {
            longText->FreeRecord(&t);
            throw;
        }
        longText->FreeRecord(&t);
    }
    TStdTBPtr prices = Table<TTbKatPreis>(gDbKat);
    t_KatPreis price;
    prices->InitRec(&price);
    price.ID = id;
    price.IdBeschr = id;
    price.IdProjekt = 1;
    price.EP.Betrag = p.Price;
    Save(*prices, price, "A price");
    return id;
}

// The short text of position `id`, its lines joined.
std::string ShortTextOf(int32_t id) {
    TStdTBPtr table = Table<TTbTexte>(gDbTexte);
    t_Texte t;
    table->InitRec(&t);
    std::string text, filter = IntToKey(11, id) + "K";
    for (std::string key = table->GetFirstKey(&t, '1', '1', filter, true); !key.empty();
         key = table->GetNextKey(&t, '1', '1', filter, true)) {
        if (!text.empty()) text += ' ';
        text += Text(t.Text.Str());
    }
    return text;
}

int CountRows(TStdTB& table, char index, const std::string& filter) {
    std::vector<uint8_t> record(static_cast<size_t>(std::max(table.GetTbStaticRecLen(), 1024)) + 64);
    table.InitRec(record.data());
    int count = 0;
    std::string f = filter;
    for (std::string key = table.GetFirstKey(record.data(), '1', index, f, true); !key.empty();
         key = table.GetNextKey(record.data(), '1', index, f, true))
        ++count;
    table.FreeRecord(record.data());
    return count;
}

void PrintPositions(std::ostream& out) {
    TStdTBPtr descriptions = Table<TTbBeschr>(gDbKat);
    TStdTBPtr prices = Table<TTbKatPreis>(gDbKat);
    TStdTBPtr longText = Table<TTbTextzeile>(gDbTexte);
    Walk<t_Beschr_DB_VERSION_201601>(*descriptions, '2', [&](const t_Beschr_DB_VERSION_201601& b) {
        t_KatPreis price;
        prices->InitRec(&price);
        std::string filter = IntToKey(11, b.Id);
        const std::string key = prices->GetFirstKey(&price, '1', '2', filter, true);
        const t_WaeBetrag ep = price.EP;
        out << "  " << std::left << std::setw(9) << Text(b.KatOZ.Str()) << std::setw(26) << Text(b.Name.Str())
            << std::right << std::setw(10) << (key.empty() ? std::string("-") : FormatFloat("#,##0.00", ep.Betrag))
            << "  "
            << ShortTextOf(b.Id) << " (" << CountRows(*longText, '1', IntToKey(11, b.Id) + "L")
            << " long-text lines)\n";
    });
}

void WalkThroughTables(std::ostream& out) {
    Heading(out, "Positions with texts and prices written through the tables");
    int32_t id = 0;
    for (const TPosition& p : kPositions) {
        WritePosition(++id, p);
        out << "  written " << p.Number << " \"" << p.Name << "\"\n";
    }

    Heading(out, "Read back in the order of their numbers");
    PrintPositions(out);

    Heading(out, "Position 01.0020 deleted with its cascade");
    const int32_t deleted = 2;
    TStdTBPtr shortTexts = Table<TTbTexte>(gDbTexte);
    TStdTBPtr longText = Table<TTbTextzeile>(gDbTexte);
    TStdTBPtr prices = Table<TTbKatPreis>(gDbKat);
    const auto dependants = [&] {
        return std::to_string(CountRows(*shortTexts, '1', IntToKey(11, deleted) + "K")) + " short-text lines, " +
               std::to_string(CountRows(*longText, '1', IntToKey(11, deleted) + "L")) + " long-text lines, " +
               std::to_string(CountRows(*prices, '2', IntToKey(11, deleted))) + " prices";
    };
    out << "  before: " << dependants() << "\n";
    if (!DeleteBeschrRecs('1', IntToKey(11, deleted))) throw std::runtime_error("the delete failed");
    out << "  after:  " << dependants() << "\n";
    PrintPositions(out);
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
    if (date <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date % 100, date / 100 % 100, date / 10000);
    return text;
}

void LoadGaebHeadData(const TDataEnvironment& env, std::ostream& out) {
    Heading(out, "Head data of a GAEB file loaded into objects");
    const std::string file = env.Root + "tender.X83";
    std::ofstream(file, std::ios::binary) << kTender;
    auto document = TGXmlDocument::Open(file);
    auto root = document->Root();
    auto project = std::make_shared<TNimGXmlPrjInfo>();
    LoadFromGXml(*project, root->SubElement("PrjInfo"));
    out << "  file " << file << " (GAEB DA XML " << document->Version() << ")\n"
        << "  project \"" << Text(project->GetNamePrj()) << "\" (" << Text(project->GetLblPrj()) << "), currency "
        << Text(project->GetCur()) << "\n";
    auto award = root->SubElement("Award");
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

void RunWalkThrough(const TDataEnvironment& env, std::ostream& out) {
    Heading(out, "Data environment");
    TSystemInfo& system = *SystemInfo();
    out << "  product INI " << env.NimIni << "\n  system path " << system.IniSyskonPfad() << "\n  projects    "
        << system.MachineConfig()->ObjektstammDirectory << "\n";
    CreateTemplateDatabases();

    const std::string projectFolder = MakeProject(out);
    WalkThroughTables(out);
    LoadGaebHeadData(env, out);

    Heading(out, "Check and convert, rebuild, and a dump, on the project's data folder");
    if (CheckDataFolder(projectFolder, out) != 0 || RebuildDataFolder(projectFolder, out) != 0)
        throw std::runtime_error("the maintenance of " + projectFolder + " failed");
    DumpTable(projectFolder, "B", 'E', out);
}
