/*
 * Registers the catalogue tables by type with the table registry, together with the ids of the
 * delete routines that belong to them. Tables registered without arguments, such as TTbEinheit,
 * name none.
 */
#include "tables/CatalogueTables.h"

#include "tables/TableRegistry.h"
#include "tables/boq/tb_Bauteilklasse.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Einheit.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_PrNiveau.h"
#include "tables/boq/tb_StlbBauId.h"
#include "tables/boq/tb_StlbBauKopf.h"
#include "tables/general/Tb_KaGrR.h"
#include "tables/general/Tb_MatR.h"
#include "tables/general/tb_Kostenverteilung.h"
#include "tables/general/tb_MatIdent.h"
#include "tables/general/tb_PrjWaeFaktor.h"
#include "tables/general/tb_Waehrung.h"

void InstallCatalogueTables() {
    using enum TDeleteRoutineId;
    RegisterTable<TTbBeschr>({DeleteBeschrRecs});
    RegisterTable<TTbStlbBauKopf>({DeleteStlbBauKopfRecs});
    RegisterTable<TTbStlbBauId>({DeleteStlbBauIdRecs});
    RegisterTable<TTbKatPreis>({DeleteKatPreisRecs});
    RegisterTable<TTbPrNiveau>();
    RegisterTable<TTbEinheit>();
    RegisterTable<TTbBauteilklasse>({DeleteBauteilklasseRecs});
    RegisterTable<TTbWaehrung>();
    RegisterTable<TTbPrjWaeFaktor>();
    // The first entry is an id alone; the second pairs an id with a lambda that passes on index
    // and key and drops the TDeleteArgs. The "::" in it is needed: using enum makes the plain name
    // mean the enumerator inside this function, and an enumerator can't be called.
    RegisterTable<TTbKostenverteilung>(
        {DeleteKostenverteilungRecs,
         {DeleteKostenverteilungOfBeschr,
          [](char index, const std::string& key, const TDeleteArgs&) { return ::DeleteKostenverteilungOfBeschr(index, key); }},
         {DeleteTableTRecs, DeleteTableTRecsIn}});
    RegisterTable<TTbMatR>();
    RegisterTable<TTbKaGrR>();
    RegisterTable<TTbMatIdent>({DeleteMatIdentRecs});
}
