#include "tables/HostChoices.h"

#include "foundation/KeyTexts.h"

std::string HostStrToKey(std::string_view text, int width) {
    if (width <= 0) return {};
    const auto w = static_cast<size_t>(width);
    std::string key(text.substr(0, w));
    if (key.find_first_not_of(' ') == std::string::npos) return std::string(w, KeyFiller);
    key.resize(w, ' ');
    return key;
}

#include "tables/CatalogueTables.h"
#include "tables/HostServices.h"
#include "tables/TableRegistry.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_TextergHeader.h"
#include "tables/boq/tb_Textzeile.h"
#include "tables/general/tb_YProjekt.h"
#include "tables/general/tb_YProjektSpezial.h"
#include "tables/general/tb_YProjektSummary.h"

void InstallTables(TTableClassRegistry* registry) {
    static const bool installed = [] {
        using enum TDeleteRoutineId;
        RegisterTable<TTbTexte>({DeleteTexteRecs});
        RegisterTable<TTbTextzeile>({DeleteTextzeileRecs});
        RegisterTable<TTbTextHeader>({DeleteTextHeaderRecs});
        RegisterTable<TTbTextErgHeader>({DeleteTextErgHeaderRecs});
        InstallCatalogueTables();
        RegisterTable<TTbYProjekt>();
        RegisterTable<TTbYProjektSummary>({DeleteYProjektSummaryRecs});
        RegisterTable<TTbYProjektSpezial>({DeleteYProjektSpezialRecs});
        return true;
    }();
    InstallProjectTableServices();
    InstallHostServices();
    (void)installed;
    if (registry) FillTableClassRegistry(*registry);
}
