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
    RegisterTable<TTbBeschr>({{"DeleteBeschrRecs", DeleteBeschrRecs}});
    RegisterTable<TTbStlbBauKopf>(
        {{"DeleteStlbBauKopfRecs", DeleteStlbBauKopfRecs}, {"DeleteKatStlbBauKopfRecs", DeleteKatStlbBauKopfRecs}});
    RegisterTable<TTbStlbBauId>(
        {{"DeleteStlbBauIdRecs", DeleteStlbBauIdRecs}, {"DeleteKatStlbBauIdRecs", DeleteKatStlbBauIdRecs}});
    RegisterTable<TTbKatPreis>(
        {{"DeleteKatPreisRecs", DeleteKatPreisRecs}, {"DeleteKatKatPreisRecs", DeleteKatKatPreisRecs}});
    RegisterTable<TTbPrNiveau>();
    RegisterTable<TTbEinheit>();
    RegisterTable<TTbBauteilklasse>({{"DeleteBauteilklasseRecs", DeleteBauteilklasseRecs},
                                     {"DeleteKatBauteilklasseRecs", DeleteKatBauteilklasseRecs}});
    RegisterTable<TTbWaehrung>();
    RegisterTable<TTbPrjWaeFaktor>();
    RegisterTable<TTbKostenverteilung>({{"DeleteKostenverteilungRecs", DeleteKostenverteilungRecs},
                                        {kDeleteKostenverteilungOfBeschr, DeleteKostenverteilungOfBeschr},
                                        {"DeleteTableTRecs", DeleteTableTRecs},
                                        {"DeleteKatTableTRecs", DeleteKatTableTRecs}});
    RegisterTable<TTbMatR>();
    RegisterTable<TTbKaGrR>();
    RegisterTable<TTbMatIdent>({{"DeleteMatIdentRecs", DeleteMatIdentRecs}});
}
