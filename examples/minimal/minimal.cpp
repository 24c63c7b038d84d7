// The smallest program of its own on the data-access library: it starts the library, writes two
// text lines into the texts database of the data folder it is given, reads them back by their keys
// and ends the library. The library takes its system folder (the configuration's files) from the
// argument SYSKONPFAD=<folder> on the command line, so no product INI is needed.
//
//   minimal DATAFOLDER SYSKONPFAD=SYSTEMFOLDER

#include <nimdata/dbaccess/std_db.h>
#include <nimdata/examples/EnglishBeside.h>    // the English beside the library's German messages
#include <nimdata/examples/ProgramMessages.h>  // how the example programs answer their command line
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
    const std::string program = ProgramName(argc, argv, "minimal");
    const std::string usage = "usage: " + program + " DATAFOLDER SYSKONPFAD=SYSTEMFOLDER\n";
    const std::string syskon = "SYSKONPFAD=";
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        }
    for (size_t i = 0; i < args.size(); ++i)  // what is wrong, then the usage
        if (IsOption(args[i]) || i >= 2 || (i == 1 && !args[1].starts_with(syskon)))
            return UsageError(program, NotTaken(args[i]), usage);
    if (args.size() < 2) return UsageError(program, "DATAFOLDER and SYSKONPFAD=SYSTEMFOLDER are needed", usage);
    const std::string systemFolder = args[1].substr(syskon.size());
    if (!std::filesystem::is_directory(systemFolder))
        return Failed(program, "the system folder " + systemFolder +
                                   (std::filesystem::exists(systemFolder) ? " is no folder" : " does not exist"));

    TLibraryHost library;               // starts the library, and ends it at the end of main
    Application().SetTitle("minimal");  // the title of the library's messages
    ShowMessageBoxesWithEnglish();      // its message boxes on stderr, with the English beside
    // A database whose open rebuilds its files from its data file (its key file lost, a write a
    // stopped program left half done) says so, as the maintenance tool's check does.
    StdDbEnvironment.OpenRepaired = [](TStdDb& db) {
        for (const std::string& note : db.MaintenanceReport().Notes)
            std::cout << db.GetDbPath() << db.GetDBFile() << ".Y" << db.GetDbTyp() << ": " << note << "\n";
    };
    try {
        CreateTemplateDatabases();     // the database objects of the data model (HostChoices.h)
        gDbTexte->SetDbPath(args[0]);  // the project's texts database lies in DATAFOLDER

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
            if (texts->GetLastError() != 0)
                return Failed(program, "the text line could not be written (status " +
                                           std::to_string(texts->GetLastError()) + ")");
        }

        for (const std::string& key : keys) {
            t_Texte read;
            texts->InitRec(&read);
            // A line that is not there (LastError 5904) is told apart from a read that failed.
            if (texts->GetRec(&read, '1', key) != 0)
                return Failed(program, texts->ReadFailed() ? "the text line could not be read (status " +
                                                                 std::to_string(texts->GetLastError()) + ")"
                                                           : std::string("the text line written is not there"));
            std::cout << "read back: " << read.Text.Str() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {  // what the library raises
        return Failed(program, WithEnglish(e.what()));
    }
}
