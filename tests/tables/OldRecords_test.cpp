// Old records of every registered table class through the conversion: a record shorter than its
// length field and table letter converts to nothing and writes nothing past what it holds; a cut
// row converted after a long row in the same buffer takes nothing of that row.

#include "FormulaTestHost.h"

#include "tables/TableRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class OldRecords : public FormulaTest {};

// The record `02 00 00 00 'C'` and its shorter cuts: each length field claims 1 to 4 bytes.
TEST_F(OldRecords, ARecordShorterThanItsHeaderIsNotConverted) {
    int steps = 0;
    ForEachTableClass([&](const TTableClassInfo& info) {
        if (!info.Spec) return;
        const TTableSpec& spec = *info.Spec;
        TFakeStdDbPtr db{new TFakeStdDb('Q', spec.DbRecLen)};
        TStdTBPtr table = info.Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
        auto* t = dynamic_cast<TSpecTable*>(table.get());
        ASSERT_NE(t, nullptr) << spec.ClassName;
        for (int32_t length = 1; length <= 4; ++length) {
            const uint8_t record[] = {static_cast<uint8_t>(length), 0, 0, 0, 'C'};
            for (const TConvertStep& step : spec.Conversions) {
                std::memcpy(t->GetDbRecord(), record, sizeof record);
                EXPECT_EQ(t->ConvertStep(step, length), -1) << spec.ClassName << " step " << step.Version << " length " << length;
                ++steps;
            }
            std::memcpy(t->GetDbRecord(), record, sizeof record);
            bool converted = false;
            try {
                converted = t->Convert(765, 4343);
            } catch (const Exception&) {
                converted = false;  // the base's answer to a record without data
            }
            EXPECT_FALSE(converted) << spec.ClassName << " length " << length;
        }
    });
    EXPECT_GT(steps, 0);
}

// The longest run of `byte` in `n` bytes at `p`.
size_t RunOf(const uint8_t* p, size_t n, uint8_t byte) {
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < n; ++i) longest = std::max(longest, run = p[i] == byte ? run + 1 : 0);
    return longest;
}

// A walk over the data file hands each record it read to the record's table and converts it there,
// one record after the other in the table's buffer. A cut or damaged row, whose length field (and
// the block length of a variable-length row) claims more bytes than were read, is converted after a
// long row of other bytes: at every version step, in either record header, what is written of the
// cut row holds no run of that row's bytes.
TEST_F(OldRecords, ACutRowTakesNothingOfTheRowConvertedBeforeIt) {
    constexpr uint8_t kBefore = 0xA7, kOwn = 0x20;
    constexpr int32_t kBeforeLength = 4200;
    struct Cut {
        int32_t Claimed, Read;
    };
    // Cut inside the core header's reach, inside the fixed part, inside the block; one a byte short.
    constexpr Cut kCuts[] = {{3000, 8}, {3000, 52}, {1200, 300}, {kBeforeLength, kBeforeLength - 4}};
    // The classes whose cut rows must come through converted at least once.
    std::set<std::string> wanted{"TTbTextErgHeader"};
    std::map<std::string, int> converted;
    TStdTB::BeginConversion();
    ForEachTableClass([&](const TTableClassInfo& info) {
        if (!info.Spec) return;
        const TTableSpec& spec = *info.Spec;
        if (spec.VarTail) wanted.insert(spec.ClassName);
        TFakeStdDbPtr db{new TFakeStdDb('Q', spec.DbRecLen)};
        TStdTBPtr table = info.Make(db->Interface(), spec.DbRecLen, spec.RecordSize);
        std::set<int> versions{kOldConversionVersion - 1, kCurrentDbVersion - 1};
        for (const TConvertStep& step : spec.Conversions)
            if (step.Version > 0) versions.insert({step.Version - 1, step.Version});
        for (const int version : versions) {
            for (const int header : {4343, 4345}) {
                if (header == 4343 && version >= kOldConversionVersion) continue;
                const int headerLen = header == 4343 ? kCoreHeaderLen : 48;
                for (const Cut& cut : kCuts) {
                    SCOPED_TRACE(std::string(spec.ClassName) + " version " + std::to_string(version) + " header " +
                                 std::to_string(header) + " cut " + std::to_string(cut.Read) + " of " +
                                 std::to_string(cut.Claimed));
                    std::vector<uint8_t> before(kBeforeLength, kBefore);
                    std::memcpy(before.data(), &kBeforeLength, 4);
                    before[4] = static_cast<uint8_t>(spec.TableLetter);
                    table->LoadStoredRecord(before.data(), kBeforeLength);
                    try {
                        table->Convert(version, header);
                    } catch (const Exception&) {
                    }
                    // The whole row as its fields describe it; only its first bytes were read.
                    std::vector<uint8_t> row(static_cast<size_t>(cut.Claimed), kOwn);
                    std::memcpy(row.data(), &cut.Claimed, 4);
                    row[4] = static_cast<uint8_t>(spec.TableLetter);
                    if (spec.VarTail && spec.VarTail->Form == TVarTailForm::Pointer) {
                        const int shift = 48 - headerLen;
                        const int32_t block = cut.Claimed - (spec.VarTail->FixedLength - shift);
                        std::memcpy(row.data() + spec.VarTail->LengthAt - shift, &block, 4);
                    }
                    table->LoadStoredRecord(row.data(), cut.Read);
                    bool ok = false;
                    try {
                        ok = table->Convert(version, header);
                    } catch (const Exception&) {
                    }
                    if (!ok) continue;
                    ++converted[spec.ClassName];
                    const size_t written = std::min<size_t>(static_cast<size_t>(std::max(table->GetTbRecLen(), 0)),
                                                            table->CurrentBufferSize());
                    EXPECT_LT(RunOf(static_cast<const uint8_t*>(table->GetDbRecord()), written, kBefore), 4u)
                        << "written " << written;
                }
            }
        }
    });
    TStdTB::EndConversion();
    for (const std::string& name : wanted) EXPECT_GT(converted[name], 0) << name;
}

}  // namespace
