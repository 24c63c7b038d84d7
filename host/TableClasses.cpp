/*
 * Collects the table classes with their delete routines and carries them into the registries.
 * TableClassList builds one entry for each class; InstallTableClasses hands the entries once per
 * process to the tables' own registry and, on a call with a host registry, fills that one too,
 * adding the info and user-field tables, which have no row in the list. MakeTablesOf reads in the
 * other direction: it asks the global TableClassRegistry which classes belong to a database's kind
 * and creates their objects. It finds nothing until that registry has been installed and filled.
 */
#include "host/TableClasses.h"

#include "dbaccess/NimDBType.h"
#include "foundation/YGlobals.h"
#include "dbaccess/tb_Info.h"
#include "dbaccess/tb_UserFelder.h"
#include "host/DataModelTypes.h"
#include "tables/boq/tb_Angebot.h"
#include "tables/boq/tb_Bauteilklasse.h"
#include "tables/boq/BmCopy.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_Dokument.h"
#include "tables/boq/tb_BmContent.h"
#include "tables/boq/tb_BmLink.h"
#include "tables/boq/tb_BmLocation.h"
#include "tables/boq/tb_BmPath.h"
#include "tables/boq/tb_BmRelation.h"
#include "tables/boq/tb_BmText.h"
#include "tables/boq/tb_Einheit.h"
#include "tables/boq/tb_Gaeb.h"
#include "tables/boq/tb_KatDokument.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_LvBeschr.h"
#include "tables/boq/tb_LvBg.h"
#include "tables/boq/tb_LvHierarchie.h"
#include "tables/boq/tb_MarkupSubQty.h"
#include "tables/boq/tb_PrNiveau.h"
#include "tables/boq/tb_StlbBauId.h"
#include "tables/boq/tb_StlbBauKopf.h"
#include "tables/boq/tb_Struktur.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_TextergHeader.h"
#include "tables/boq/tb_Textzeile.h"
#include "tables/general/Tb_Abzug.h"
#include "tables/general/Tb_GruppenRechte.h"
#include "tables/general/Tb_KaGrR.h"
#include "tables/general/Tb_MatR.h"
#include "tables/general/Tb_Mitarbeiter.h"
#include "tables/general/Tb_Rechnung.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_ATBeziehung.h"
#include "tables/general/tb_AufmassHeader.h"
#include "tables/general/tb_Flri.h"
#include "tables/general/tb_aufmass.h"
#include "tables/general/tb_formular.h"
#include "tables/general/tb_Buchung.h"
#include "tables/general/tb_CadKey.h"
#include "tables/general/tb_Bauteil.h"
#include "tables/general/tb_CadLink.h"
#include "tables/general/tb_KntPlan.h"
#include "tables/general/tb_LvTeilmenge.h"
#include "tables/general/tb_KoSt.h"
#include "tables/general/tb_Konto.h"
#include "tables/general/tb_Kostenverteilung.h"
#include "tables/general/tb_MatIdent.h"
#include "tables/general/tb_Pg.h"
#include "tables/general/tb_PrjWaeFaktor.h"
#include "tables/general/tb_RebAnsatz.h"
#include "tables/general/tb_RechZahlung.h"
#include "tables/general/tb_Steuer.h"
#include "tables/general/tb_Teilmenge.h"
#include "tables/general/tb_YAdrBez.h"
#include "tables/general/tb_YAnschrift.h"
#include "tables/general/tb_YFirma.h"
#include "tables/general/tb_YFirmaNB.h"
#include "tables/general/tb_YFirmaQm.h"
#include "tables/general/tb_YGeschaeftsstelle.h"
#include "tables/general/tb_YKonto.h"
#include "tables/general/tb_YPerson.h"
#include "tables/general/tb_YTeleMedia.h"
#include "tables/general/tb_YTyp.h"
#include "tables/general/tb_Variable.h"
#include "tables/general/tb_Waehrung.h"
#include "tables/general/tb_YProjekt.h"
#include "tables/general/tb_YProjektSpezial.h"
#include "tables/general/tb_YProjektSummary.h"
#include "tables/general/tb_ZugriffsRecht.h"
#include "tables/general/tb_Beziehung.h"
#include "tables/general/tb_CtryRel.h"
#include "tables/general/tb_FlriSum.h"
#include "tables/general/tb_Lkt.h"
#include "tables/general/tb_LktKosten.h"
#include "tables/general/tb_PB.h"
#include "tables/general/tb_TLanTM.h"
#include "tables/general/pf_LktPropertySet.h"


namespace {

// Makes the row of class T. A routine is given either as a bare id or as a pair of id and
// function, and one row may mix both forms, as that of TTbKostenverteilung does. A bare id names
// no function here, so TableRoutinesOf<T> has only the id and the class to go by. Without an
// argument the row starts from an empty set of routines.
template <class T>
TTableClassListEntry Table(std::initializer_list<TTableRoutine> routines = {}) {
    return {TableClassInfoOf<T>(), TableRoutinesOf<T>(routines)};
}

}  // namespace

// The lambdas in the rows bring functions with other parameters to the one call form (index, key,
// args). All but one of them drop the args; that of UnlinkAufmassRecs passes on a.Kind1. Some drop
// the index as well, so the key alone selects the records there.
const std::vector<TTableClassListEntry>& TableClassList() {
    using enum TDeleteRoutineId;
    // Built on the first call, not before main, and kept until the program ends, so the returned
    // reference stays valid. InstallTableClasses registers in the order of these rows.
    static const std::vector<TTableClassListEntry> list = {
        // Texts
        Table<TTbTexte>({DeleteTexteRecs}),
        Table<TTbTextzeile>({DeleteTextzeileRecs}),
        Table<TTbTextHeader>({DeleteTextHeaderRecs}),
        Table<TTbTextErgHeader>({DeleteTextErgHeaderRecs}),
        // Catalogue descriptions, prices, units
        Table<TTbBeschr>({DeleteBeschrRecs}),
        Table<TTbStlbBauKopf>({DeleteStlbBauKopfRecs}),
        Table<TTbStlbBauId>({DeleteStlbBauIdRecs}),
        Table<TTbKatPreis>({DeleteKatPreisRecs}),
        Table<TTbPrNiveau>(),
        Table<TTbEinheit>(),
        Table<TTbBauteilklasse>({DeleteBauteilklasseRecs}),
        // Bills of quantities
        Table<TTbLV>(),
        Table<TTbLvHierarchie>({DeleteLvHierarchieRecs}),
        Table<TTbStruktur>({DeleteStrukturRecs}),
        // Currencies, materials, cost allocation
        Table<TTbWaehrung>(),
        Table<TTbPrjWaeFaktor>(),
        Table<TTbKostenverteilung>({DeleteKostenverteilungRecs,
                                    {DeleteKostenverteilungOfBeschr,
                                     [](char index, const std::string& key, const TDeleteArgs&) {
                                         // The leading :: is needed. The using enum above brings
                                         // the routine ids into this scope, where they hide global
                                         // functions of the same name: the bare name is the id,
                                         // the qualified one the function. The same holds for the
                                         // other lambdas that call a global function named like
                                         // its id.
                                         return ::DeleteKostenverteilungOfBeschr(index, key);
                                     }},
                                    {DeleteTableTRecs, DeleteTableTRecsIn}}),
        Table<TTbMatR>(),
        Table<TTbKaGrR>(),
        Table<TTbMatIdent>({DeleteMatIdentRecs}),
        // Bills of quantities
        Table<TTbLvBg>({DeleteLvBgRecs}),
        Table<TTbLvBeschr>({DeleteLvBeschrRecs}),
        Table<TTbMarkupSubQty>({DeleteMarkupSubQtyRecs}),
        Table<TTbBieter>({DeleteBieterRecs}),
        Table<TTbAngebot>({DeleteAngebotRecs}),
        Table<TTbDokument>({{DeleteDokumentRecs, DeleteDokumentRecsIn}}),
        Table<TTbKatDokument>({DeleteKatDokumentRecs}),
        Table<TTbGaeb>({DeleteGaebRecs}),
        // Bm data (a database the host names, of no kind)
        Table<TTbBmLocation>(),
        Table<TTbBmPath>(),
        Table<TTbBmContent>(),
        Table<TTbBmRelation>(),
        Table<TTbBmLink>(),
        Table<TTbBmText>(),
        // Projects
        Table<TTbYProjekt>(),
        Table<TTbYProjektSummary>({DeleteYProjektSummaryRecs}),
        Table<TTbYProjektSpezial>({DeleteYProjektSpezialRecs}),
        // Contracts, invoices, deductions
        Table<TTbVertrag>({{DeleteVertragRecs, [](char i, const std::string& k, const TDeleteArgs&) { return ::DeleteVertragRecs(i, k); }}}),
        Table<TTbRechnung>({{DeleteRechnungRecs, [](char i, const std::string& k, const TDeleteArgs&) { return ::DeleteRechnungRecs(i, k); }}}),
        Table<TTbAbzug>({DeleteAbzugRecs}),
        // Sub-quantities of positions, REB calculation lines
        Table<TTbLvTeilmenge>({TTbLvTeilmenge_DeleteRecs, {UnlinkLvTeilmengeRecs, [](char i, const std::string& k, const TDeleteArgs&) { return ::UnlinkLvTeilmengeRecsOfParent(i, k); }}}),
        Table<TTbRebAnsatz>({TTbRebAnsatz_DeleteRecs, {UnlinkRebAnsatzRecs, [](char, const std::string& k, const TDeleteArgs&) { return ::UnlinkRebAnsatzRecs(k); }}}),
        // Payment forms, variable details, measurements
        Table<TTbFormular>(),
        Table<TTbFlri>({DeleteFlriRecs}),
        Table<TTbAufmassHeader>({{DeleteAufmassHeaderRecs, [](char i, const std::string& k, const TDeleteArgs&) { return ::DeleteAufmassHeaderRecs(i, k); }},
                                 {UnlinkAufmassHeaderRecs, [](char, const std::string& k, const TDeleteArgs&) { return ::UnlinkAufmassHeaderRecs(k); }}}),
        Table<TTbAufmass>({{TTbAufmass_DeleteRecs, [](char i, const std::string& k, const TDeleteArgs&) { return TTbAufmass::DeleteRecs(i, k); }},
                           {UnlinkAufmassRecs, [](char, const std::string& k, const TDeleteArgs& a) { return ::UnlinkAufmassRecs(k, a.Kind1); }}}),
        Table<TTbATBeziehung>({DeleteATBeziehungRecs}),
        // Accounting
        Table<TTbKntPlan>(),
        Table<TTbKoSt>(),
        Table<TTbSteuer>(),
        Table<TTbKonto>(),
        Table<TTbRechZahlung>(),
        Table<TTbBuchung>(),
        // Staff, user groups, access rights
        Table<TTbMitarbeiter>(),
        Table<TTbGruppenRechte>(),
        Table<TTbZugriffsRecht>({DeleteZugriffsRechtRecs, {DeleteProjektZugriffsRechtRecs, [](char i, const std::string& k, const TDeleteArgs&) { return ::DeleteProjektZugriffsRechtRecs(i, k); }}}),
        // CAD keys and links, material groups
        Table<TTbCadKey>(),
        Table<TTbCadLink>(),
        Table<TTbBauteil>({{DeleteBauteilRecs, DeleteBauteilRecsIn}}),
        Table<TTbPg>(),
        // Locations, their relations, sums and data blocks
        // A location's cascade stops at property-set links it could not read.
        Table<TTbLkt>({{DeleteLktPropertySetLinks, [](char i, const std::string& k, const TDeleteArgs&) { return ::DeleteLktPropertySetLinksRead(i, k); }}}),
        Table<TTbLktKosten>({DeleteLktKostenRecs}),
        Table<TTbCtryRel>({DeleteCtryRelRecs}),
        Table<TTbBeziehung>({DeleteBeziehungRecs}),
        Table<TTbTLanTM>({DeleteTLanTMRecs}),
        Table<TTbFlriSum>({DeleteFlriSumRecs}),
        Table<TTbPB>({DeletePBRecs}),
        // Formulas, variables, sub-quantities
        Table<TTbAnsatz>({DeleteAnsatzRecs}),
        Table<TTbVariable>({DeleteVariableRecs}),
        Table<TTbTeilmenge>({DeleteTeilmengeRecs}),
        // Address book
        Table<TTbYTyp>(),
        Table<TTbYFirma>(),
        Table<TTbYGeschaeftsstelle>(),
        Table<TTbYPerson>(),
        Table<TTbYFirmaQm>({{DeleteYFirmaQmRecs, [](char index, const std::string& key, const TDeleteArgs&) {
                                 return ::DeleteYFirmaQmRecs(index, key);
                             }}}),
        Table<TTbYAnschrift>(),
        Table<TTbYTeleMedia>(),
        Table<TTbYFirmaNB>({DeleteYFirmaNBRecs}),
        Table<TTbYKonto>(),
        Table<TTbYAdrBez>({{DeleteYAdrBezRecs,
                            [](char index, const std::string& key, const TDeleteArgs&) {
                                return ::DeleteYAdrBezRecs(index, key);
                            }},
                           {DeleteProjectStammAdrRecs, [](char, const std::string& projectNumber, const TDeleteArgs&) {
                                // The key of the call is taken as the project number and the index
                                // is ignored: calls with index 'A' and 'B' and the same key end in
                                // the same deletion.
                                return TTbYAdrBez::DeleteProjectStammAdrRecs(projectNumber);
                            }}}),
    };
    return list;
}

// Walks the table letters and creates a table for each free slot whose letter the registry knows
// for this kind of database. The result is in letter order and has no gaps, so a position in it
// says nothing about the letter. The caller has to keep the result for as long as the slots are to
// be filled; a call that drops it has no lasting effect.
std::vector<TStdTBPtr> MakeTablesOf(const std::shared_ptr<IStdDB>& db) {
    std::vector<TStdTBPtr> tables;
    // Without a database or an installed registry the result is empty, which a caller cannot tell
    // from a database whose slots are all filled.
    if (!db || !TableClassRegistry) return tables;
    // Only the 26 capital letters are tried. A class registered under another character, such as a
    // digit, would not be made here.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // A slot that is already filled keeps its table. Without this test a second object would
        // be made for the same letter, for example beside the database's own info table.
        if (db->GetTable(letter)) continue;
        // The lookup needs kind and letter together, since the same letter can stand for different
        // classes in different kinds. The info table shows the reverse: InstallTableClasses
        // registers it under one letter for each kind, so this finds it with any kind of the data
        // model.
        auto item = TableClassRegistry->FindByTableLetter(db->GetDbTyp(), letter);
        if (!item) continue;
        // The first length is that of the database object, the second that of the registered
        // class; they arrive as dbRecLen and staticRecLen in the creators below. The database's
        // record length must therefore be set before this call. A creator that returns null adds
        // nothing to the result.
        if (TStdTBPtr table = item->CreateTable(db, db->GetDbRecLen(), item->StaticRecordLength()))
            tables.push_back(std::move(table));
    }
    return tables;
}

// Has a part that runs once per process and a part that runs for each host registry passed in. The
// second part has no guard of its own, so passing the same registry again registers its classes
// again.
void InstallTableClasses(TTableClassRegistry* registry) {
    // The initializer of a local static runs on the first call, with or without a host registry,
    // and threads that arrive meanwhile wait for it. If it throws, the variable stays
    // uninitialized and the next call starts again from the first row.
    static const bool registered = [] {
        for (const TTableClassListEntry& entry : TableClassList()) {
            RegisterTableClass(entry.Info, {});
            // The class was registered with an empty second argument; its routines follow here one
            // at a time, each under its own id. A row with three routines leads to three calls.
            for (const TTableRoutine& routine : entry.Routines) RegisterDeleteRoutine(routine.Id, routine.Routine);
        }
        // Comes after the loop, so the classes and delete routines of the whole list are
        // registered by then.
        InstallBmCopy();
        return true;
    }();
    (void)registered;
    if (!registry) return;
    FillTableClassRegistry(*registry);
    // The info table belongs to every kind of the data model, not to one, so it is registered once
    // per type. Only the key differs between these entries; letter, record size and creators are
    // the same. A type added to DataModelTypes gets its info table here without a change to this
    // loop.
    for (const TDataModelType& type : DataModelTypes())
        registry->Register({CoNimDBType::Create(type.Kind)->GetKey(), kInfoTableLetter, kInfoRecordSize,
                            typeid(TTbInfo), IID_INimInfoRecord,
                            [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                            },
                            [] { return std::shared_ptr<INimRecord>(NewNimRecord<TNimInfoRecord>()); },
                            &IsRecordOfClass<TNimInfoRecord>});
    // The user-field table is registered under one fixed database letter, outside the loop over
    // the data model. It has no record interface, and both record functions are null, so code that
    // takes them from a registry entry must test them before the call. Its record size follows the
    // struct t_UserFelder.
    registry->Register({kUserFelderDbLetter, kUserFelderTableLetter, static_cast<int>(sizeof(t_UserFelder)),
                        typeid(TTbUserFelder), TGUID{},
                        [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                            return TStdTBPtr(new TTbUserFelder(db, kUserFelderTableLetter, dbRecLen, staticRecLen));
                        },
                        nullptr, nullptr});
}
