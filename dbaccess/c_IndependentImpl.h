#pragma once
// Table identities: a database letter and a table letter. Setting both together redirects the two
// tables that moved: database 'A' table 'I' is database 'U' table 'J', and database 'D' table 'J'
// is database 'B' table 'D' (in that order, once each). Setting one letter alone keeps it as given.

#include "dbaccess/ITableIdent.h"

#include <memory>

class TTableIdent : public ITableIdent {
public:
    TTableIdent(char dbKz, char tbKz) { SetProperties(dbKz, tbKz); }

    void SetDbKz(char value) override { FDbKz = value; }
    char GetDbKz() override { return FDbKz; }
    void SetTbKz(char value) override { FTbKz = value; }
    char GetTbKz() override { return FTbKz; }
    void SetProperties(char dbKz, char tbKz) override;

private:
    char FDbKz = ' ';
    char FTbKz = ' ';
};

struct CoTableIdent {
    static std::shared_ptr<ITableIdent> Create();  // two blanks: no table
    static std::shared_ptr<ITableIdent> Create(char dbKz, char tbKz);
};
