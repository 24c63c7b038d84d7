#pragma once
// What the table classes leave to their host, chosen once, here: the template databases the
// unit routines work on, the form of StrToKey, and the table letters the classes do not fix. The host
// program assigns the template databases to the databases of the active project folder (and the
// catalogue and master-data folders); an unassigned one is null, on which the table operations
// fail and the delete routines delete nothing.

#include "dbaccess/IStdDB.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Template databases, one per database kind and folder.
inline std::shared_ptr<IStdDB> gDbLV;                  // bill of quantities of the project
inline std::shared_ptr<IStdDB> gDbKat;                 // catalogue of the project
inline std::shared_ptr<IStdDB> gDbKatalog;             // catalogue of the catalogue folder
inline std::shared_ptr<IStdDB> gDbTexte;               // texts of the project
inline std::shared_ptr<IStdDB> gDbKatTexte;            // texts of the catalogue folder
inline std::shared_ptr<IStdDB> gDbStammTexte;          // texts of the master data
inline std::shared_ptr<IStdDB> gDbTexteExt;            // texts template for the texts of another folder
inline std::shared_ptr<IStdDB> gDbTolvy;               // building elements of the project
inline std::shared_ptr<IStdDB> gDbKatTolvy;            // building elements of the catalogue folder
inline std::shared_ptr<IStdDB> gDbLvEx;                // measurements, contracts and invoices of the project
inline std::shared_ptr<IStdDB> gDbAnsatz;              // formulas of the project
inline std::shared_ptr<IStdDB> gDbKatAnsatz;           // formulas of the catalogue folder
inline std::shared_ptr<IStdDB> gDbStamm;               // master data with the currency tables
inline std::shared_ptr<IStdDB> gDbKR;                  // materials
inline std::shared_ptr<IStdDB> gDbYOffice;             // addresses: the master address book
inline std::shared_ptr<IStdDB> gDbYOfficeProjekt;      // addresses of the project (transferred references)
inline std::shared_ptr<IStdDB> gDbBm;                  // template of the Bm database
inline std::shared_ptr<IStdDB> gDbUserFelderTemplate;  // user fields
inline std::shared_ptr<IStdDB> gDbRv;                  // accounting of the project
inline std::shared_ptr<IStdDB> gDbYProjekt;            // the project list ('W'), one per system
inline std::shared_ptr<IStdDB> gDbKRStamm;             // materials of the master data
inline std::shared_ptr<IStdDB> gDbContro;              // staff and user groups ('I'), one per system

// The texts database of a data folder (`path` with or without delimiter); null when there is
// none. InstallHostServices fills it through the database provider; unfilled, there is none.
inline std::function<std::shared_ptr<IStdDB>(const std::string& path)> FindTexteDatabase;

// Table letters the classes do not fix, in the database of their kind, and the record length of
// a kind that none of them gives.
inline constexpr char kTableLetterEinheit = 'E';   // TTbEinheit, master data (dfStamm: 'W' and 'P' are taken)
inline constexpr char kTableLetterPrNiveau = 'N';  // TTbPrNiveau, price management (dfYPR)
inline constexpr char kTableLetterMatR = 'M';      // TTbMatR, material database (dfKR: 'K' is taken)
inline constexpr char kTableLetterKaGrR = 'G';     // TTbKaGrR, material database (dfKR)
inline constexpr char kTableLetterYTyp = 'T';      // TTbYTyp, address database (dfYOffice)
inline constexpr int kDbRecLenYPR = 354;           // dfYPR: its one table's record (t_PrNiveau)
// The accounting database (dfRv): its record length (its largest record, a payment on an invoice)
// and the letters of its tables.
inline constexpr int kDbRecLenRv = 336;
inline constexpr char kTableLetterKntPlan = 'P';
inline constexpr char kTableLetterKoSt = 'C';
inline constexpr char kTableLetterSteuer = 'S';
inline constexpr char kTableLetterKonto = 'K';
inline constexpr char kTableLetterRechZahlung = 'Z';
inline constexpr char kTableLetterBuchung = 'B';
inline constexpr char kTableLetterFormular = 'F';  // TTbFormular, payment forms
inline constexpr char kTableLetterGruppenRechte = 'G';  // TTbGruppenRechte, staff database (dfContro)
inline constexpr int kDbRecLenTolvy = 4153;            // the building-element database (dfTolvy)
inline constexpr char kTableLetterCadKey = 'A';         // TTbCadKey, building elements (dfTolvy: 'K' is TTbFlriSum's)
inline constexpr char kTableLetterLkt = 'O';            // TTbLkt, building elements (dfTolvy)
inline constexpr char kTableLetterCadLink = 'Y';        // TTbCadLink, building elements (dfTolvy)
inline constexpr char kTableLetterPg = 'P';             // TTbPg, material database (dfKR)

// StrToKey: the text cut to `width` characters and padded with blanks; an empty or all-blank
// text is `width` x #4, so that it sorts first and reads back (KeyToStr) as no text. Letter case
// is kept: key order is byte order.
std::string HostStrToKey(std::string_view text, int width);
// The same appended to `key`.
void AppendHostStrToKey(std::string& key, std::string_view text, int width);

