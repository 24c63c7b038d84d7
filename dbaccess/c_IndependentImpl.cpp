/*
 * Makes table identities and redirects the moved tables whenever both letters are set together.
 */
#include "dbaccess/c_IndependentImpl.h"

void TTableIdent::SetProperties(char dbKz, char tbKz) {
    FDbKz = dbKz;
    FTbKz = tbKz;
    if (FDbKz == 'A' && FTbKz == 'I') {
        FDbKz = 'U';
        FTbKz = 'J';
    }
    // Tests the fields, but a pair redirected above is now 'U' 'J' and cannot match here.
    if (FDbKz == 'D' && FTbKz == 'J') {
        FDbKz = 'B';
        FTbKz = 'D';
    }
}

std::shared_ptr<ITableIdent> CoTableIdent::Create() { return std::make_shared<TTableIdent>(' ', ' '); }

std::shared_ptr<ITableIdent> CoTableIdent::Create(char dbKz, char tbKz) {
    return std::make_shared<TTableIdent>(dbKz, tbKz);
}
