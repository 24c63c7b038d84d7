// The table letters the library chooses: no two registered classes share a table letter in the
// databases of one kind (a shared letter would mix the rows of two tables in one file).

#include "TablesTestHost.h"

#include "dbaccess/NimDBType.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

class TableLetters : public TablesTest {};

TEST_F(TableLetters, NoTwoClassesShareALetterInOneDatabaseKind) {
    std::map<std::pair<TNimDBFileTyp, char>, std::string> owners;
    ForEachTableClass([&](const TTableClassInfo& info) {
        const TTableSpec& spec = *info.Spec;
        const std::string_view name = spec.ClassName;
        if (name.rfind("TTbTest", 0) == 0 || name.rfind("TTbProbe", 0) == 0) return;  // classes of other tests
        for (TNimDBFileTyp kind : {spec.DbKind, spec.AlsoIn}) {
            if (kind == dfNONE) continue;
            auto [it, added] = owners.emplace(std::pair{kind, spec.TableLetter}, spec.ClassName);
            EXPECT_TRUE(added) << spec.ClassName << " and " << it->second << " are both table '" << spec.TableLetter
                               << "' of database '" << CoNimDBType::Create(kind)->GetKey() << "'";
        }
    });
    EXPECT_GE(owners.size(), 30u);
    // A class of two database kinds is found in both.
    for (char db : {'A', 'W'}) EXPECT_TRUE(Host.Registry->FindByTableLetter(db, 'Z')) << db;
}

}  // namespace
