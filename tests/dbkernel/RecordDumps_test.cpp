// Text dumps of the records: caption lines, dump lines, the generic dump over the field list and
// the debug texts.

#include "dbkernel/RecordDump.h"
#include "dbkernel/YTypen.h"
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every test here runs with the German format settings, because the expected texts hold decimal
// commas and dates such as 23.07.2025. The settings are shared state that FormatSettings() hands
// out by reference, so the fixture swaps them for one test and puts the earlier ones back
// afterwards.
class RecordDumps : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = FormatSettings();
        FormatSettings() = GermanFormatSettings();
    }
    void TearDown() override { FormatSettings() = saved_; }

    // Clears the whole object, padding included, so that a field the test doesn't set dumps as a
    // known value: number 0, empty text, false or 30.12.1899. The cast to void* tells the compiler
    // that overwriting a class object bytewise is intended.
    template <class T>
    static T Zero() {
        T r;
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        return r;
    }

    // CreationDate stays zero and shows as 30.12.1899 in the expected texts. The eight characters
    // copied into ModifiedById leave the rest of the field zero, which ends the text after
    // 0000002A.
    static TDbRecordHeader Header(int32_t len, char table) {
        auto h = Zero<TDbRecordHeader>();
        h.RecLen = len;
        h.RecTyp = table;
        h.Size = 48;
        h.Version = 1;
        h.LastModified = EncodeDate(2025, 7, 23) + EncodeTime(10, 30, 0, 0);
        std::memcpy(h.ModifiedById, "0000002A", 8);
        return h;
    }

private:
    TFormatSettings saved_;
};

}  // namespace

TEST_F(RecordDumps, HeaderTexts) {
    EXPECT_EQ(Header(616, 'V').AsString(), "616\tV\t48\t1\t23.07.2025 10:30:00\t30.12.1899\t0000002A");
    auto full = Header(-48, 'x');
    // With all 23 bytes used, the text has to stop at the field's size; reading on to the next
    // zero byte would run past the array.
    std::memset(full.ModifiedById, 'F', sizeof full.ModifiedById);  // no terminating zero
    EXPECT_EQ(full.AsString(), "-48\tx\t48\t1\t23.07.2025 10:30:00\t30.12.1899\t" + std::string(23, 'F'));
    EXPECT_EQ((TDbCoreHeader{-300, 'L'}).ToString(), "RecLen: -300\tRecTyp: L");
    // The amount is padded to seven characters with three decimals and the currency id to five
    // digits. The width is a minimum: -1234.5678 rounds to -1234,568 and keeps its nine
    // characters, and the sign of -1 comes on top of the five digits.
    EXPECT_EQ(AsString(t_WaeBetrag{12.5, 3}, ';'), " 12,500;00003");
    EXPECT_EQ(AsString(t_WaeBetrag{-1234.5678, -1}, '\t'), "-1234,568\t-00001");
}

TEST_F(RecordDumps, BillOfQuantitiesLine) {
    auto r = Zero<t_Lv_DB_VERSION_3100>();
    r.FId = 42;
    r.Name = "Rohbau";
    r.Budget.Betrag = 5000;
    r.BudgetBrutto.Betrag = 5950;
    r.Zeilenart = 'Z';
    r.VergabeArt = 'V';
    r.Summe.Betrag = 1000.75;
    r.Ust = 19;
    r.Status = 'A';
    r.NachlassProz = 2.5;
    r.NachlassAbs.Betrag = 25;
    r.SummePsch.Betrag = 30;
    r.Abgerechnet.Betrag = 4711.5;
    r.AbgerechnetBrutto.Betrag = 5606.5;
    EXPECT_EQ(r.ToString(';'),
              "00000000042;Rohbau;5000,000;5950,000;Z;V;1000,750;19,0;A;  2,500; 25,000; 30,000;4711,500;5606,500");
    EXPECT_EQ(t_Lv_DB_VERSION_3100::FieldNames('\t'),
              "FID\tName\tBudget.Betrag (netto)\tBudgetBrutto.Betrag\tZeilenart\tVergabeArt\tSumme\tUSt\tStatus\t"
              "NachlassProz\tNachlassAbs\tSummePsch\tAbgerechnet\tAbgerechnetBrutto");
    // Record texts are Windows-1252 bytes; the dump is UTF-8.
    r.Name = "B\xFCro";
    EXPECT_NE(r.ToString(';').find(";B\xC3\xBCro;"), std::string::npos);
}

TEST_F(RecordDumps, StructureAndMeasurementLines) {
    auto s = Zero<t_Struktur>();
    s.IdLv = 1, s.SzLv = 2, s.ZuBg = 3, s.SzBg = 4, s.ZuPos = 5, s.SzPos = 6, s.IdBgBeschr = 7, s.KzBgBeschr = 'B';
    EXPECT_EQ(s.ToString(';'), "00000000001;00002;00000000003;00004;00000000005;00006;00000000007;B");
    EXPECT_EQ(t_Struktur::FieldNames(';'), "IdLv;SzLv;ZuBg;SzBg;ZuPos;SzPos;IdBgBeschr;KzBgBeschr");

    auto a = Zero<t_Aufmass_DB_VERSION_3000>();
    a.ID = 1, a.IDLvBeschr = 2, a.IdVertrag = 3, a.IdRechnung = 4, a.IstMenge = 2.5;
    a.AbrechnungsEP.Betrag = 10, a.IdAufmassHeader = 7, a.IstProzent = 50, a.aktiv = true;
    a.AufmassNr = "A-1";
    EXPECT_EQ(a.ToString(';'),
              "0000000001;0000000002;0000000003;0000000004;2,50000;10,00000;         7; 50,000;true;A-1");
    a.aktiv = false;
    EXPECT_NE(a.ToString(';').find(";false;"), std::string::npos);

    auto t = Zero<t_Teilmenge_201501>();
    t.ID = 1, t.IdLVBeschr = 2, t.SzLVBeschr = 3, t.IdBT = 4, t.SzBT = 5, t.IdLkt = 6, t.SzLkt = 7;
    // Both parts of IdCAD go into one column, joined by a comma and a blank, so the line keeps 13
    // values for its 13 names. KzEntfaellt isn't set and gives the false before the last amount.
    t.IdCAD.IdCadApp = 8, t.IdCAD.IdEntity = 9, t.SzCad = 10, t.Bedarf = 'N', t.KzNachtrag = true;
    t.GP.Betrag = 3.5;
    EXPECT_EQ(t.ToString(';'),
              "0000000001;0000000002;00003;0000000004;00005;0000000006;00007;00008, 0000000009);00010;N;true;false;"
              "  3,500");
    EXPECT_EQ(t_Teilmenge_201501::FieldNames(';'),
              "ID;IdLVBeschr;SzLVBeschr;IdBT;SzBT;IdLkt;SzLkt;IdCAD;SzCad;Bedarf;KzNachtrag;KzEntfaellt;GP.Betrag");
}

// The values put the state between USt and the gross sum, whereas FieldNames lists SummeBrutto
// before Status. Both orders are pinned, so whoever pairs names with values by position has to
// know about these two columns.
TEST_F(RecordDumps, BidderLineWritesItsStateBeforeTheGrossSum) {
    auto b = Zero<t_Bieter_DB_VERSION_3100>();
    b.ID = 5, b.IDLv = 6, b.Bietername = "Bau GmbH", b.USt = 19, b.SummeBrutto.Betrag = 119;
    // Bit 0 stands for Incomplete and bit 1 for Blanko, so 3 gives both names in that order. 0xFC
    // sets the six other bits and still gives an empty pair of brackets.
    struct Case {
        uint8_t bits;
        const char* state;
    } cases[] = {{0, "<>"}, {1, "<Incomplete>"}, {2, "<Blanko>"}, {3, "<Incomplete, Blanko>"}, {0xFC, "<>"}};
    for (const Case& c : cases) {
        b.Status.Bits = c.bits;
        EXPECT_EQ(b.ToString(';'), std::string("00000000005;00000000006;Bau GmbH; 19,000;") + c.state +
                                       ";119,000;  0,000;  0,000;  0,000;  0,000;  0,000;  0,000")
            << int(c.bits);
    }
    EXPECT_EQ(t_Bieter_DB_VERSION_3100::FieldNames(';'),
              "ID;IDLv;Bietername;USt;SummeBrutto;Status;SummeUngeprueft;Summe;NachlassProz;NachlassAbs;SummeNachNL;"
              "SummePsch");
}

// KzBezug chooses the variant: R writes eight columns with invoice type and amount, T writes five
// that end with the two limits.
TEST_F(RecordDumps, DeductionLineFollowsItsVariant) {
    auto d = Zero<t_Abzug>();
    d.ID = 1, d.IDBezug = 2;
    d.KzBezug = 'R';
    d.Rechnungstyp = "AR";
    d.AbzugBetrag.Betrag = 12.5;
    d.KzBruttoNetto = 'B', d.Typ = 'X', d.SubTyp = 'Y';
    EXPECT_EQ(d.ToString(';'), "00000000001;00000000002;R;AR; 12,500;B;X;Y");
    d.KzBezug = 'T';
    // The setters write over the bytes that held Rechnungstyp and AbzugBetrag, so the new KzBezug
    // has to go with them; under R the same bytes would be read as text and amount.
    d.SetOpeningLimit(1.25);
    d.SetNicheLimit(2.5);
    EXPECT_EQ(d.ToString(';'), "00000000001;00000000002;T;  1,250;  2,500");
    // The test of KzBezug is case-sensitive. A lower-case r matches neither variant, and the
    // result is an empty text without even the ids.
    d.KzBezug = 'r';
    EXPECT_EQ(d.ToString(';'), "");
    // One list of names serves both variants, hence the _oder_ names. The literal is split after
    // \x96 because a hex escape takes every hex digit that follows, and the ff of the next word
    // would become part of it.
    EXPECT_EQ(t_Abzug::FieldNames(';'),
              "ID;IDBezug;KzBezug;Rechnungstyp_oder_\xC3\x96" "ffnungslimit;AbzugBetrag_oder_Nischenlimit;"
              "KzBruttoNetto;Typ;SubTyp");
}

TEST_F(RecordDumps, BuildingElementLineEndsWithTheSeparator) {
    auto e = Zero<t_Bauteil_3000>();
    e.ID = 1, e.ZuBT = 2, e.SzPrj = 3, e.SzBT = 4, e.KzListe = 'L', e.KzLevel = '2', e.IdBeschr = 5;
    e.Code = "BT-1";
    e.Menge = 2, e.EP.Betrag = 10, e.GP.Betrag = 20;
    // The first argument counts from 1: codes 1 and 2 land in the KGr1 and KGr2 columns, and the
    // unset third one prints as five blanks.
    e.SetCtlgAssignCodes(1, "300");
    e.SetCtlgAssignCodes(2, "310");
    // Ids and flags are right-aligned to five characters and Code to ten. The separator after the
    // GUID means that splitting the line gives 16 parts for 15 names, the last one empty.
    EXPECT_EQ(e.ToString(';'), "    1;    2;    3;    4;    L;    2;    5;      BT-1;  2,000; 10,000; 20,000;  300;  310;"
                               "     ;{00000000-0000-0000-0000-000000000000};");
    EXPECT_EQ(t_Bauteil_3000::FieldNames(';'),
              "Id;ZuBt;SzPrj;SzBt;KzListe;KzLevel;IdBeschr;Code;Menge;EP;GP.Betrag;KGr1;KGr2;KGr3;GUID");
}

TEST_F(RecordDumps, ContractAndInvoiceLinesAndDebugTexts) {
    auto v = Zero<t_Vertrag_3300>();
    v.Header = Header(616, 'V');
    v.ID = 1, v.Sz = 2, v.IdProjekt = 3, v.SzProjekt = 4, v.IdLv = 5, v.SzLv = 6, v.IdFormularsatz = 7;
    v.IdHauptauftrag = 8, v.IdAdresse = 9, v.IdBieter = 10, v.IdWaehrung = 11;
    v.AuftragsNr = "A-2025";
    v.Auftragsart = 'H';
    v.Auftragssumme = t_WaeBetrag{1000, 1};
    v.Rechnungssumme = t_WaeBetrag{250.5, 1};
    v.Auftragsdatum = 45000, v.Baubeginndatum = 45010;
    v.LieferantenNr = "L7";
    EXPECT_EQ(v.ToSeparatorString(';'),
              "1;2;3;4;5;6;7;8;9;10;11;A-2025;H;1000;250,5;45000;45010;L7");
    EXPECT_EQ(v.ToString(),
              "616\tV\t48\t1\t23.07.2025 10:30:00\t30.12.1899\t0000002A\t"
              "ID: 1\tSz: 2\tIdProjekt: 3\tSzProjekt: 4\tIdLv: 5\tSzLv: 6\tIdFormularsatz: 7\tIdHauptauftrag: 8\t"
              "IdAdresse: 9\tIdBieter: 10\tIdWaehrung: 11\tAuftragsNr: A-2025\tAuftragsart: H\t"
              "Auftragssumme: (1000,000\t00001)\tRechnungssumme: (250,500\t00001)\tAuftragsdatum: 45000\t"
              "Baubeginndatum: 45010\tLieferantenNr: L7");
    EXPECT_EQ(t_Vertrag_3300::FieldNames(';'),
              "ID;Sz;IdProjekt;SzProjekt;IdLv;SzLv;IdFormularsatz;IdHauptauftrag;IdAdresse;IdBieter;IdWaehrung;"
              "AuftragsNr;Auftragsart;Auftragssumme;Rechnungssumme;Auftragsdatum;Baubeginndatum;LieferantenNr");

    auto r = Zero<t_Rechnung_3200>();
    r.Header = Header(1264, 'R');
    r.ID = 1, r.CalcDataVersion[0] = 2, r.IdLv = 3, r.SzLv = 4, r.IdVertrag = 5;
    r.Rechnungstyp = 'S', r.Zahlungstyp = 'A', r.BereitsAngewiesenNetto.Betrag = 100, r.Mwst = 19;
    r.RechEingangbetrag.Betrag = 1.5, r.AnzuweisenSkontoBrutto.Betrag = -2;
    r.KzStorno = true, r.GewaehrEndeAlt = 9, r.GwlEinheitAlt = "Jahre", r.Rechnungsdatum = 45001, r.Datum = 45004;
    // KzStorno, GewaehrEndeAlt, GwlEinheitAlt and the dates set above don't occur in this line;
    // the debug text below shows them. Conversely, the amounts and Mwst appear here and not there.
    EXPECT_EQ(r.ToSeparatorString(';'),
              "          1;    2;          3;    4;          5;S;A;100,000;19,0;1,50000;0,00000;0,00000;0,00000;"
              "0,00000;0,00000;0,00000;0,00000;0,00000;0,00000;0,00000;-2,00000");
    // The debug text keeps its missing tab before GwlEinheitAlt.
    EXPECT_EQ(r.ToString(),
              "1264\tR\t48\t1\t23.07.2025 10:30:00\t30.12.1899\t0000002A\t"
              "ID: 1\tIdVertrag: 5\tRechnungstyp: S\tZahlungstyp: A\tKzStorno 1\tKzNettoEingabe: 0\t"
              "GewaehrEndeAlt 9GwlEinheitAlt: Jahre\tRechnungsdatum: 45001\tRechnungseingangsdatum: 0\t"
              "Pruefdatum: 0\tDatum: 45004");
    // Just the first 22 characters are compared, which is the length of the expected start; the
    // blank after ID belongs to the name.
    EXPECT_EQ(t_Rechnung_3200::FieldNames(';').substr(0, 22), "ID ;Berechnungsversion");
}

TEST_F(RecordDumps, MeasurementHeaderGenericDumpAndDebugText) {
    auto h = Zero<t_AufmassHeader_3300>();
    h.Header = Header(272, 'H');
    h.Header.LastModified = 0;
    h.ID = 9, h.IdLv = 10, h.SzLv = -1, h.IdRechnung = 11, h.Datum = 20250723;
    h.Bearbeiter = "Meier";
    h.AufmassNr = "A-1";
    h.AufmassGesamt = t_WaeBetrag{100.5, 1};
    h.aktiv = true;
    h.BlattNrStart = 12;
    h.CurRebAddress = TRebAdresse::Make(3, 13);
    h.AufmassAktuell = t_WaeBetrag{20, 2};

    // The list has 19 names but the dumped line below has 18 values, because CurRebAddress is
    // skipped. From there on a value stands one place before its name.
    EXPECT_EQ(t_AufmassHeader_3300::FieldNames(';'),
              "Header;ID;IdLv;SzLv;IdRechnung;Datum;Bearbeiter;Pruefer;Bezeichnung;Kommentar;Konto;AufmassNr;"
              "AufmassGesamt;aktiv;BlattNrStart;PrognoseGesamt;CurRebAddress;AufmassAktuell;Reserve");
    // Texts without type information show as " ... "; the line address, a record of another
    // type, adds nothing, not even its separator.
    EXPECT_EQ(h.AsString(';'),
              "( 272\tH\t48\t1\t30.12.1899\t30.12.1899\t0000002A );9;10;-1;11;20250723; ... ; ... ; ... ; ... ; ... ; "
              "... ;( 100,500\t00001 );True;12;(   0,000\t00000 );(  20,000\t00002 ); ... ");
    EXPECT_EQ(h.ToString(),
              "272\tH\t48\t1\t30.12.1899\t30.12.1899\t0000002A\t"
              "ID: 9\tIdLv: 10\tSzLv: -1\tIdRechnung: 11\tDatum: 20250723\tBearbeiter: Meier\tPruefer: \t"
              "Bezeichnung: \tKommentar: \tKonto: \tAufmassNr: A-1\tAufmassGesamt: (100,500\t00001)\taktiv: 1\t"
              "AufmassAktuell: ( 20,000\t00002)");
}

// The generic dump over layouts with the other kinds of field.
TEST_F(RecordDumps, GenericDumpOfEveryKind) {
    auto lv = Zero<t_Lv_DB_VERSION_3100>();
    lv.DBState = lvInvalidCosts;
    lv.ForceTeilmengen.Value = 128;  // any non-zero byte is true
    lv.Deckungsbeitrag = 0.1;
    lv.Status = 'A';
    const auto& layout = LayoutOf<t_Lv_DB_VERSION_3100>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&lv);
    // Keeps two results apart that both leave the output empty: a field that was added with an
    // empty text, and one for which AppendFieldValue returned false. The name has to exist in the
    // layout, because the result of Find is dereferenced directly.
    const auto value = [&](const char* name) {
        std::string out;
        const bool added = AppendFieldValue(out, *layout.Find(name), bytes, sizeof lv);
        return added ? out : std::string("<nothing>");
    };
    EXPECT_EQ(value("DBState"), "lvInvalidCosts");
    EXPECT_EQ(value("ForceTeilmengen"), "True");
    EXPECT_EQ(value("UseLongKT"), "False");
    EXPECT_EQ(value("Deckungsbeitrag"), "0,1");
    EXPECT_EQ(value("Status"), "A");
    EXPECT_EQ(value("Reserve1"), " ... ");
    // An array of amounts gives a message with the field name, whereas nested records such as GUID
    // and Druckoptionen give nothing and return false.
    EXPECT_EQ(value("ZKosten"), "CANNOT GET VALUE FOR ZKosten");
    EXPECT_EQ(value("GUID"), "<nothing>");
    EXPECT_EQ(value("Druckoptionen"), "<nothing>");
    EXPECT_EQ(value("IdWae"), "0");

    auto b = Zero<t_Bieter_DB_VERSION_3100>();
    b.Status.Bits = 3;
    b.USt = 0.1f;
    std::string set, single;
    AppendFieldValue(set, *LayoutOf<t_Bieter_DB_VERSION_3100>().Find("Status"), reinterpret_cast<uint8_t*>(&b),
                     sizeof b);
    AppendFieldValue(single, *LayoutOf<t_Bieter_DB_VERSION_3100>().Find("USt"), reinterpret_cast<uint8_t*>(&b),
                     sizeof b);
    EXPECT_EQ(set, "[bidsIncomplete,bidsBlanko]");
    EXPECT_EQ(single, "0,100000001490116");  // the Single as the wider float shows it

    auto info = Zero<t_DbInfo>();
    info.Version = 3300;
    info.CreateDate = EncodeDate(2024, 2, 29) + EncodeTime(8, 5, 9, 0);
    const std::string line = LayoutFieldValues(LayoutOf<t_DbInfo>(), &info, sizeof info, '|');
    EXPECT_EQ(line.substr(line.find(" )|")), " )|3300|29.02.2024 08:05:09");
}
