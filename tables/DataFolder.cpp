/*
 * Picks the database a delete works on in two steps, first by the folder in args, then by the
 * database kind; a pair without an entry gives null, which RunDeleteRecsOn reports and answers
 * with True, so a cascade goes on.
 */
#include "tables/DataFolder.h"

#include "tables/HostChoices.h"

std::shared_ptr<IStdDB> FolderDatabase(TNimDBFileTyp kind, const TDeleteArgs& args) {
    switch (args.Folder) {
        case TDataFolder::Project:
            switch (kind) {
                case dfLV: return gDbLV;
                case dfKat: return gDbKat;
                case dfTexte: return gDbTexte;
                case dfTolvy: return gDbTolvy;
                case dfLvEx: return gDbLvEx;
                case dfRv: return gDbRv;
                case dfKR: return gDbKR;
                case dfAnsatz: return gDbAnsatz;
                case dfYOffice: return gDbYOffice;
                // dfStamm gives this same database under MasterData too, so a delete in either
                // folder reaches the same rows.
                case dfStamm: return gDbStamm;
                case dfYProjekt: return gDbYProjekt;
                default: return nullptr;
            }
        case TDataFolder::Catalogue:
            switch (kind) {
                case dfKat: return gDbKatalog;
                case dfTexte: return gDbKatTexte;
                case dfTolvy: return gDbKatTolvy;
                case dfAnsatz: return gDbKatAnsatz;
                default: return nullptr;
            }
        case TDataFolder::MasterData:
            switch (kind) {
                case dfTexte: return gDbStammTexte;
                case dfKR: return gDbKRStamm;
                case dfStamm: return gDbStamm;
                default: return nullptr;
            }
        case TDataFolder::Other:
            // Only texts are served by path, and the finder is tested before the call because the
            // host may have set none.
            if (kind != dfTexte || !FindTexteDatabase) return nullptr;
            return FindTexteDatabase(args.Path);
    }
    return nullptr;
}
