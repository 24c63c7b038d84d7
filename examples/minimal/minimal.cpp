// The smallest program of its own on the data-access library: it starts the library, writes two
// text lines into the texts database of the data folder it is given, reads them back by their keys
// and ends the library. The library takes its system folder (the configuration's files) from the
// argument SYSKONPFAD=<folder> on the command line, so no product INI is needed.
//
//   minimal DATAFOLDER SYSKONPFAD=SYSTEMFOLDER

#include "../EnglishBeside.h"  // the English beside the library's German messages

#include <nimdata/host/LibraryHost.h>
#include <nimdata/host/TemplateDatabases.h>
#include <nimdata/platform/application.h>
#include <nimdata/tables/HostChoices.h>
#include <nimdata/tables/boq/tb_Texte.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "minimal").filename().string();
    if (argc != 3) {  // what is wrong, then the usage
        const std::string fault = argc < 3 ? "DATAFOLDER and SYSKONPFAD=SYSTEMFOLDER are needed"
                                           : "unexpected argument \"" + std::string(argv[3]) + "\"";
        std::cerr << program << ": " << fault << "\nusage: " << program << " DATAFOLDER SYSKONPFAD=SYSTEMFOLDER\n";
        return 2;
    }
    TLibraryHost library;               // starts the library, and ends it at the end of main
    Application().SetTitle("minimal");  // the title of the library's messages
    ShowMessageBoxesWithEnglish();      // its message boxes on stderr, with the English beside
    try {
        CreateTemplateDatabases();     // the database objects of the data model (HostChoices.h)
        gDbTexte->SetDbPath(argv[1]);  // the project's texts database lies in DATAFOLDER

        TStdTBPtr texts(TTbTexte::Create(gDbTexte));  // its table of text lines
        // Index 1 (owner, owner's kind, language, line). With kIndexWithRecord the key is built
        // from the record handed over; without it, from the table's own current record.
        const char index1 = static_cast<char>('1' | kIndexWithRecord);
        std::vector<std::string> keys;
        for (const char* text : {"Mauerwerk", "aus Kalksandstein"}) {
            t_Texte line;
            texts->InitRec(&line);
            line.IdBezug = 1;
            line.KzBezug = 'K';
            line.IdLang = 1;
            line.Zeile = static_cast<int16_t>(keys.size() + 1);
            line.Text = text;
            keys.push_back(texts->GetKey(&line, index1, false));  // the key of `line` in index 1
            texts->UpDateRec(&line, '1', keys.back());  // the first write makes the database's files
            if (texts->GetLastError() != 0) {
                std::cerr << program << ": the text line could not be written (status " << texts->GetLastError() << ")\n";
                return 1;
            }
        }

        for (const std::string& key : keys) {
            t_Texte read;
            texts->InitRec(&read);
            if (texts->GetRec(&read, '1', key) != 0) {
                std::cerr << program << ": the text line could not be read\n";
                return 1;
            }
            std::cout << "read back: " << read.Text.Str() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {  // such as a system folder that does not exist
        std::cerr << program << ": " << WithEnglish(e.what()) << "\n";
        return 1;
    }
}
