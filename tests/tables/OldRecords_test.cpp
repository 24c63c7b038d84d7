// Old records of every registered table class through the conversion: a record shorter than its
// length field and table letter converts to nothing and writes nothing past what it holds.

#include "FormulaTestHost.h"

#include "tables/TableRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
