/*
 * Checks the error side of the database kernel: the lookup from numeric status code to German
 * text, and the exceptions that carry such a code together with an operation and a handle. The
 * exception tests build on the lookup, since ErrorCodeAsString joins the number with the text
 * found for it. Assign is tested by copying into an object that starts with different values, so a
 * field that is not copied shows up.
 */
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernelException.h"
#include "dbkernel/DbStatus.h"

#include <gtest/gtest.h>

TEST(DbStatus, EveryListedCodeHasItsText) {
    const TDBErrorTranslate t;
    const struct {
        int Code;
        const char* Text;
    } cases[] = {
        {4096, "Lockdatei ist kaputt und muß weggeschmissen werden"},
        {4101, "Lock-IDs sind aus"},
        {4105, "Lockdatei ist physikalisch gelockt"},
        {4107, "Keine Lock ID für die UserID vorhanden"},
        {4288, "ungültiger Datenbankbezug"},
        {4305, "es sind bereits 20 (=DK_MAX_HANDLES) Datenbanken geöffnet"},
        {4314, "Schlüssel nicht vorhanden; bei iDK_KeyDelete ist dies ein fataler Fehler"},
        {4325, "Fataler Fehler: Datenbank muß regeneriert werden, dann sollte sie OK sein"},
        {4357, "Datensatz nicht geschrieben. Größe der Datendatei würde 2GB überschreiten"},
        {5904, "Kein Datensatz gefunden"},
        {5907, "Datenbank nicht gefunden"},
    };
    // All cases share this one assertion, so the code is streamed to show which entry failed.
    for (const auto& c : cases) EXPECT_EQ(t.GetErrorString(c.Code), c.Text) << c.Code;

    // Every code of the listed ranges except the format and internal ones has a text of its own.
    auto ranges = {std::pair{4096, 4107}, {4288, 4292}, {4300, 4326}, {4331, 4332}, {4336, 4337},
                   {4352, 4357}, {5888, 5890}, {5904, 5907}};
    // Both ends are inclusive: {4288, 4292} checks five codes. Only the fallback text is ruled out
    // here, not a wrong wording.
    for (auto [from, to] : ranges)
        for (int code = from; code <= to; ++code) {
            if ((code >= 4293 && code <= 4299) || code == 4327) continue;
            EXPECT_NE(t.GetErrorString(code), "Fehlercode unbekannt") << code;
        }
}

TEST(DbStatus, CodesWithoutTextAreUnknown) {
    const TDBErrorTranslate t;
    // Several values sit directly behind a listed range, such as 4108 after 4107 and 5891 after
    // 5890, to catch a range that reaches too far.
    for (int code : {0, -1, 4108, 4163, 4164, 4227, 4232, 4338, 4340, 4344, 4345, 4358, 5891, 99999})
        EXPECT_EQ(t.GetErrorString(code), "Fehlercode unbekannt") << code;
}

TEST(DbKernelException, MessageCodeAndAssign) {
    // The message is derived from the operation alone: doRead gives "Read", doNone gives "none".
    EDbKernelException e = CreateDbKernelException(4356, doRead);
    EXPECT_STREQ(e.what(), "Read");
    EXPECT_EQ(e.Message(), "Read");
    EXPECT_EQ(e.DbHandle(), 0);
    EXPECT_EQ(e.DbFile(), "Invalid DbHandle");
    EXPECT_EQ(e.ErrorCodeAsString(), "4356 (Recordlänge reicht über das Dateiende hinaus)");
    EXPECT_EQ(CreateDbKernelException(1, doKeyMatch).Message(), "KeyMatch");
    EXPECT_EQ(CreateDbKernelException(1, doNone).Message(), "none");

    EDbKernelException copy = CreateDbKernelException(0, doNone);
    e.SetTableType('L');
    // 41 is one past the last slot, so the file name must stay "Invalid DbHandle", as it is for
    // handle 0.
    e.SetDbHandle(41);
    e.HelpContext = 7;
    copy.Assign(&e);
    EXPECT_EQ(copy.Message(), "Read");
    EXPECT_EQ(copy.ErrorCode(), 4356);
    EXPECT_EQ(copy.DbOperation(), doRead);
    EXPECT_EQ(copy.TableType(), 'L');
    EXPECT_EQ(copy.HelpContext, 7);
    EXPECT_EQ(copy.DbFile(), "Invalid DbHandle");
    // A null source must leave the target unchanged, so the code from the previous Assign is still
    // there.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.ErrorCode(), 4356);

    // A free slot inside 1..40 has an empty name.
    copy.SetDbHandle(DK_MAX_HANDLES);
    EXPECT_EQ(copy.DbFile(), "");
}

TEST(DbKernelException, ConcurrencyExceptionCarriesTheOtherChange) {
    EDbKernelConcurrencyException c("msg", doDelete, 3, 45000.5, "0000002A", true);
    // The code is not a constructor argument; the class sets 4358 itself, and the lookup has no
    // text for it.
    EXPECT_EQ(c.ErrorCode(), 4358);
    EXPECT_EQ(c.ErrorCodeAsString(), "4358 (Fehlercode unbekannt)");
    EXPECT_TRUE(c.RecordIsDeleted());

    EDbKernelConcurrencyException d("", doNone, 0, 0, "", false);
    d.Assign(&c);
    EXPECT_EQ(d.ModifiedById(), "0000002A");
    EXPECT_DOUBLE_EQ(d.ModifiedDateTime(), 45000.5);
    EXPECT_TRUE(d.RecordIsDeleted());
    EXPECT_EQ(d.DbHandle(), 3);
    EXPECT_EQ(d.DbOperation(), doDelete);

    // From a plain kernel exception only the base fields come over.
    EDbKernelException plain = CreateDbKernelException(4288, doUpdate);
    // The source has no change details, so d takes over code 4288 but keeps the id it received
    // from c.
    d.Assign(&plain);
    EXPECT_EQ(d.ErrorCode(), 4288);
    EXPECT_EQ(d.ModifiedById(), "0000002A");
}
