#pragma once
// The frame of the contract, invoice, deduction and accounting table tests: the billing (M) and
// accounting (N) databases in memory as the template databases, the folders' currency 9, and the
// delete routines of tables not built yet (documents, address references) standing in as
// recorders of their calls.

#include "CatalogueTestHost.h"

#include "tables/DeleteRunner.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/general/Tb_Abzug.h"
#include "tables/general/Tb_Rechnung.h"
#include "tables/general/Tb_Vertrag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class BillingTest : public CatalogueTest {
protected:
    TFakeStdDbPtr LvExDb{new TFakeStdDb(CoNimDBType::Create(dfLvEx)->GetKey(), kLvExDbRecLen)};
    TFakeStdDbPtr RvDb{new TFakeStdDb(CoNimDBType::Create(dfRv)->GetKey(), kDbRecLenRv)};
    // The calls of the stand-ins: "index key kind1kind2".
    std::vector<std::string> DocumentCalls, AddressCalls;

    void SetUp() override {
        CatalogueTest::SetUp();
        gDbLvEx = LvExDb->Interface();
        gDbRv = RvDb->Interface();
        FOldDocuments = RegisterDeleteRoutine(TDeleteRoutineId::DeleteDokumentRecs, Recorder(DocumentCalls));
        FOldAddresses = RegisterDeleteRoutine(TDeleteRoutineId::DeleteYAdrBezRecs, Recorder(AddressCalls));
    }
    void TearDown() override {
        RegisterDeleteRoutine(TDeleteRoutineId::DeleteDokumentRecs, std::move(FOldDocuments));
        RegisterDeleteRoutine(TDeleteRoutineId::DeleteYAdrBezRecs, std::move(FOldAddresses));
        gDbLvEx.reset();
        gDbRv.reset();
        CatalogueTest::TearDown();
    }

    // A text line of an owner (one line, language 1).
    void PutText(int32_t owner, char kind) {
        auto t = New<TTbTexte, t_Texte>();
        t.IdBezug = owner;
        t.KzBezug = kind;
        t.IdLang = 1;
        t.Zeile = 1;
        t.Text = "Bemerkung";
        Put<TTbTexte>(TexteDb.get(), t);
    }
    // The texts left, as "owner kind".
    std::vector<std::string> TextOwners() {
        std::vector<std::string> owners;
        for (const std::string& k : Keys<TTbTexte>(TexteDb.get())) owners.push_back(k.substr(0, 12));
        return owners;
    }

private:
    static TDeleteRoutine Recorder(std::vector<std::string>& calls) {
        return [&calls](char index, const std::string& key, const TDeleteArgs& args) {
            calls.push_back(std::string(1, index) + " " + Shown(key) + " " + args.Kind1 + args.Kind2);
            return true;
        };
    }
    TDeleteRoutine FOldDocuments, FOldAddresses;
};
