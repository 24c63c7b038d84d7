// The BoQ information of a bill and the labels of its unit-price components: loaded from GAEB files
// of versions 3.1 to 3.3, kept on the object's copy of the bill record, the labels stored as rows of
// the texts table, and the bill the host is transferring followed through its announcements.

#include "gaeb_test_support.h"

#include "dbaccess/FakeStdDb.h"
#include "dbaccess/INimTLvRecord.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "dbkernel/DbStatus.h"
#include "foundation/KeyTexts.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/c_GXmlWrapper.h"
#include "support/PlainSystemInfo.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using gaebtest::Gaeb;

namespace {

// ---- files ----

const std::string kBoQInfo =
    "<BoQInfo>"
    "<Name>LV Rohbau</Name><LblBoQ>Rohbauarbeiten Los 1</LblBoQ><Date>2024-03-15</Date>"
    "<OutlCompl>OutTxt</OutlCompl><CONo>3</CONo><COStatus>offered</COStatus>"
    "<NoUPComps>3</NoUPComps>"
    "<LblUPComp1 Type=\"Wages\">Lohn</LblUPComp1>"
    "<LblUPComp2 Type=\"materials\">Stoffe</LblUPComp2>"
    "<LblUPComp3 Type=\"Plant\">Ger\xC3\xA4te</LblUPComp3>"
    "<LblTime>Stunden</LblTime>"
    "<BoQBkdn><Type>Lot</Type><Length>1</Length><Num>Yes</Num></BoQBkdn>"
    "<BoQBkdn><Type>BoQLevel</Type><LblBoQBkdn>Titel</LblBoQBkdn><Length>2</Length></BoQBkdn>"
    "<Ctlg><CtlgID>1</CtlgID><CtlgType>cost group DIN 276-06</CtlgType><CtlgName>Kostengruppe</CtlgName></Ctlg>"
    "<BoQBkdn><Type>Item</Type><Length>4</Length><Alignment>right</Alignment></BoQBkdn>"
    "<Ctlg><CtlgID>2</CtlgID><CtlgType>locality</CtlgType></Ctlg>"
    "<CtlgAssign><CtlgID>1</CtlgID><CtlgCode>331</CtlgCode></CtlgAssign>"
    "</BoQInfo>";

// A tender of `version` in the namespace form of that version, written to a file of its own.
class TenderFile {
public:
    explicit TenderFile(const std::string& version) {
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-boqinfo-XXXXXX").string();
        // mkdtemp replaces the X characters inside `pattern` and returns a pointer into that same
        // buffer. Assigning to FDir copies the name before `pattern` goes out of scope.
        FDir = mkdtemp(pattern.data());
        Path = FDir + "/tender.X83";
        // Version 3.1 has a fixed namespace, while the later ones end in their own number, so
        // "3.2" gives a namespace ending in DA83/3.2.
        const std::string ns = version == "3.1" ? "http://www.gaeb.de/GAEB_DA_XML/200407"
                                                : "http://www.gaeb.de/GAEB_DA_XML/DA83/" + version;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when the constructor returns.
        std::ofstream(Path, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GAEB xmlns=\"" << ns << "\">\n<GAEBInfo><Version>" << version
            << "</Version></GAEBInfo>\n<PrjInfo><NamePrj>Schule</NamePrj></PrjInfo>\n<Award><BoQ>" << kBoQInfo
            << "<BoQBody/></BoQ></Award>\n</GAEB>\n";
    }
    ~TenderFile() {
        // The error_code form does not throw on a failed removal, which matters in a destructor:
        // an exception leaving it would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    std::string Path;

private:
    std::string FDir;
};

// ---- objects ----

// A plain bill record stands in for a row of the bills table.
t_Lv_DB_VERSION_3100 Bill(int32_t id, std::string_view name = "", uint8_t components = 0) {
    // The braces set the whole record to zero first, so two bills built from the same arguments do
    // not differ by leftover bytes.
    t_Lv_DB_VERSION_3100 bill{};
    bill.FId = id;
    bill.Name.Assign(name);
    bill.PreisAnteile = components;
    return bill;
}

std::shared_ptr<INimLvRecord> ViewOf(const t_Lv_DB_VERSION_3100& record) {
    auto view = NewNimRecord<TNimLvRecord>();
    // The view gets its own copy of the bytes. What a save writes into it, such as the count of
    // components, does not reach the record passed in.
    std::memcpy(view->GetRecordByRef(), &record, sizeof record);
    return view;
}

template <class T>
std::shared_ptr<T> ItemAt(INimInterfaceList& list, int index) {
    // Gives null when the entry is of another type. Labels turns that into "no label"; the other
    // callers use the pointer directly and so rely on having checked the list before.
    return std::dynamic_pointer_cast<T>(list.GetItems(index));
}

// The labels of a list as "type text" lines.
std::vector<std::string> Labels(INimInterfaceList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.GetCount(); ++i) {
        auto item = ItemAt<TNimGXmlLblUpCompItem>(list, i);
        // A label of type 2 with the text Lohn becomes "2 Lohn". An entry whose type is 0 and
        // whose text is empty still shows, as "0 " with the trailing blank.
        lines.push_back(item ? std::to_string(item->Getattr_Type()) + " " + item->GetValue() : "no label");
    }
    return lines;
}

std::shared_ptr<TLblUpCompList> ListOf(std::initializer_list<std::pair<const char*, int>> labels) {
    auto list = std::make_shared<TLblUpCompList>();
    // Adding an entry marks the list as changed, so a list built here is written by the next Save.
    // A test that needs an unchanged list has to reset the mark itself.
    for (const auto& [text, type] : labels) list->Add(std::make_shared<TNimGXmlLblUpCompItem>(text, type));
    return list;
}

// The bill the host transfers: announces a new bill (code 2) and hands out its record view.
class TransferRecord : public ISubject, public INimTLvRecord {
public:
    // Tests swap this view while an object is attached. An observer still attached to the earlier
    // view learns of the new one when the transfer record itself announces it.
    std::shared_ptr<INimLvRecord> Bill;
    std::shared_ptr<INimLvRecord> GetLvRecord() override { return Bill; }
    void Attach(const std::shared_ptr<IInterface>& o) override { FSubject.Attach(o); }
    void Detach(const std::shared_ptr<IInterface>& o) override { FSubject.Detach(o); }
    void Notify(uint8_t code) override { FSubject.Notify(code); }
    size_t Observers() const { return FSubject.ObserverCount(); }

private:
    TNimSubject FSubject{this};
};

// A record view of the host's own that announces nothing, over a record of `size` bytes: each
// operation is that of a view over the record.
#define FWD_(kind, Name, Field, extra) FWD_##kind(Name, Field, extra)
// The property list names a kind for each field and FWD_ picks the macro of that kind. This kind
// has a getter alone, which hands out the inner record's pointer, so a caller can change In
// through it.
#define FWD_REF(Name, Field, extra) pLv Get##Name() override { return In->Get##Name(); }
#define FWD_VAL(Name, Field, extra)                                                                    \
    TLvValue<NIM_LV_FIELD_TYPE(Field)> Get##Name() override { return In->Get##Name(); }                \
    void Set##Name(TLvValue<NIM_LV_FIELD_TYPE(Field)> v) override { In->Set##Name(v); }
#define FWD_STR(Name, Field, extra)                                     \
    std::string Get##Name() override { return In->Get##Name(); }        \
    void Set##Name(const std::string& v) override { In->Set##Name(v); }
// The one kind that uses `extra`: it is the type of the block, returned by value and taken by
// reference.
#define FWD_BLOCK(Name, Field, extra)                             \
    extra Get##Name() override { return In->Get##Name(); }        \
    void Set##Name(const extra& v) override { In->Set##Name(v); }
#define FWD_DRUCK(Name, Field, extra)                                       \
    PLvDruckOptionen Get##Name() override { return In->Get##Name(); }       \
    void Set##Name(const LvDruckOptionen* v) override { In->Set##Name(v); }
// Read-only amounts. FWD_AMT builds on this macro and adds the setter, so a change to the getter
// here reaches both kinds.
#define FWD_AMTRO(Name, Field, extra) \
    std::shared_ptr<INimWaeBetragRecord> Get##Name() override { return In->Get##Name(); }
#define FWD_AMT(Name, Field, extra) \
    FWD_AMTRO(Name, Field, extra)   \
    void Set##Name(const std::shared_ptr<INimWaeBetragRecord>& v) override { In->Set##Name(v); }
// Indexed amounts: the index goes to the inner record as it comes, so any range check is left to
// that record.
#define FWD_ZK(Name, Field, extra)                                                                            \
    std::shared_ptr<INimWaeBetragRecord> Get##Name(int i) override { return In->Get##Name(i); }               \
    void Set##Name(int i, const std::shared_ptr<INimWaeBetragRecord>& v) override { In->Set##Name(i, v); }
#define FWD_CD(Name, Field, extra)                                                                            \
    std::shared_ptr<INimCashDiscountRecord> Get##Name(int i) override { return In->Get##Name(i); }            \
    void Set##Name(int i, const std::shared_ptr<INimCashDiscountRecord>& v) override { In->Set##Name(i, v); }

// Has no Attach or Detach of its own, which is the point of the class: code that wants to follow
// the record has to notice that it cannot.
class SilentLvRecord : public INimLvRecord {
public:
    // The record is copied into a view of its own. The size is stored separately and does not
    // shorten that copy, so a test can claim 100 bytes while the data behind it is complete.
    SilentLvRecord(const t_Lv_DB_VERSION_3100& record, int32_t size) : In(ViewOf(record)), FSize(size) {}
    NIM_LV_PROPERTIES(FWD_)
    void* GetRecordPointer() override { return In->GetRecordPointer(); }
    // Answers with the size given to the constructor and not with that of the inner view; the
    // tests of short and unsized records depend on this difference.
    int32_t GetRecordSize() override { return FSize; }
    bool IsEqual(const void* p) override { return In->IsEqual(p); }
    bool IsEqual(const std::shared_ptr<INimRecord>& d) override { return In->IsEqual(d); }
    bool Initialize() override { return false; }
    void Assign(const std::shared_ptr<INimRecord>& v) override { In->Assign(v); }
    TDBLVState GetDBState() override { return In->GetDBState(); }
    void SetDBState(TDBLVState v) override { In->SetDBState(v); }
    void SetDeckungsbeitrag(double v) override { In->SetDeckungsbeitrag(v); }
    void SetSchaetzGPDeckung(const std::shared_ptr<INimWaeBetragRecord>& v) override { In->SetSchaetzGPDeckung(v); }
    double GetDeckungsbeitrag() override { return In->GetDeckungsbeitrag(); }
    std::shared_ptr<INimWaeBetragRecord> GetSchaetzGPDeckung() override { return In->GetSchaetzGPDeckung(); }

private:
    std::shared_ptr<INimLvRecord> In;
    int32_t FSize;
};

// Counts the loads and saves of an object whose broker the caller fixed.
class CountingBroker : public TCommonBroker {
public:
    std::vector<std::string> Calls;
    // Loads and saves are noted in call order and the object is left as it is, so a test sees the
    // sequence of calls without effects from a real broker.
    void Load(IInterface*) override { Calls.push_back("load"); }
    void Save(IInterface*) override { Calls.push_back("save"); }
};

// ---- fixture ----

class BoQInfoTest : public gaebtest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The label lists reach the texts table through this global, so it has to be set before a
        // test loads or saves labels.
        gTbUpCompTexte = Texts.get();
    }
    void TearDown() override {
        // The fixture owns the table, so the global must be cleared before the members are
        // destroyed or it would point to a dead object. The transfer record goes here as well, so
        // that the next test starts without one.
        gTbUpCompTexte = nullptr;
        LvTransferSubject.reset();
        HostFixture::TearDown();
    }

    // The rows of the texts table as "bill position language type text".
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        t_Texte r{};
        std::string filter;
        // Each call fills `r` and returns its key, and an empty key ends the walk. A failed read
        // could look like that end, so tests that make reads fail switch this off before calling
        // Rows. The expected lists show the order: bill, then position, then language.
        for (std::string k = Texts->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = Texts->GetNextKey(&r, '1', '1', filter, true))
            rows.push_back(std::to_string(r.IdBezug) + " " + r.KzBezug + " " + std::to_string(r.IdLang) + " " +
                           std::to_string(r.Zeile) + " " + r.Text.Str());
        return rows;
    }
    // Saves `list` as the labels of the bill `view` shows.
    static void SaveLabels(INimInterfaceList& list, const std::shared_ptr<INimLvRecord>& view) {
        // Source and format have to be set before Save: the source tells which bill the rows
        // belong to, and the format selects the broker for the database. Both stay on the list, so
        // a later plain Save goes to the same bill.
        list.SetData(view);
        list.SetLoadFormat(alfNimDB);
        list.Save();
    }
    static std::shared_ptr<TLblUpCompList> LoadLabels(const std::shared_ptr<INimLvRecord>& view) {
        auto list = std::make_shared<TLblUpCompList>();
        // No format is set here: with a bill record as the source, the default format is enough to
        // read the texts table.
        list->SetData(view);
        list->Load();
        return list;
    }

    testsupport::PlainSystemInfo System{0x20001};  // language 1
    // Declared before Texts, which is created over its interface. Members are destroyed in reverse
    // order, so the table goes before the database it uses.
    TFakeStdDbPtr TexteDb{new TFakeStdDb('C', 311)};
    TStdTBPtr Texts{TTbTexte::Create(TexteDb->Interface())};
};

// The values the tender files carry, as the BoQ information holds them.
void ExpectTenderValues(TNimGXmlBoQInfo& info, const std::string& version) {
    SCOPED_TRACE(version);
    EXPECT_FALSE(info.GetName_Empty());
    EXPECT_EQ(info.GetName(), "LV Rohbau");
    EXPECT_EQ(info.GetLblBoQ(), "Rohbauarbeiten Los 1");
    // A date is held as the decimal number year, month, day: 2024 * 10000 + 3 * 100 + 15 is
    // 20240315.
    EXPECT_EQ(info.GetDate(), 20240315);
    EXPECT_EQ(info.GetOutlCompl(), kOutlComplOutTxt);
    EXPECT_EQ(info.GetCONo(), 3);
    EXPECT_EQ(info.GetCOStatus(), cosOffered);
    EXPECT_EQ(info.GetNoUpComps(), 3);
    EXPECT_EQ(info.GetLbLTime(), "Stunden");
    for (bool empty : {info.GetLblBoQ_Empty(), info.GetDate_Empty(), info.GetOutlCompl_Empty(), info.GetCONo_Empty(),
                       info.GetCOStatus_Empty(), info.GetNoUpComps_Empty(), info.GetLbLTime_Empty()})
        EXPECT_FALSE(empty);
    // Type names match regardless of case: "materials" in the file gives 3. The two UTF-8 bytes C3
    // A4 arrive as the single byte E4, since the objects hold their texts in Windows-1252.
    EXPECT_EQ(Labels(*info.GetLblUPComps()), (std::vector<std::string>{"2 Lohn", "3 Stoffe", "4 Ger\xE4te"}));

    auto& breakdown = *info.GetBoQBkdns();
    // Breakdown and catalogue elements are mixed in the file, yet each list collects its own kind
    // in file order. ASSERT leaves this function when the count is wrong, before the entries are
    // used without a null check.
    ASSERT_EQ(breakdown.GetCount(), 3);
    auto lot = ItemAt<TNimGXmlBoQBkdnItem>(breakdown, 0);
    EXPECT_EQ(lot->GetTyp(), bbtLot);
    EXPECT_TRUE(lot->GetNum());
    auto level = ItemAt<TNimGXmlBoQBkdnItem>(breakdown, 1);
    EXPECT_EQ(level->GetLblBoQBkdn(), "Titel");
    EXPECT_EQ(level->GetLength(), 2);
    auto item = ItemAt<TNimGXmlBoQBkdnItem>(breakdown, 2);
    EXPECT_EQ(item->GetTyp(), bbtItem);
    EXPECT_EQ(item->GetAlignment(), bbaRight);

    auto& catalogues = *info.GetCtlgs();
    ASSERT_EQ(catalogues.GetCount(), 2);
    EXPECT_EQ(ItemAt<TNimGXmlCtlgItem>(catalogues, 0)->GetCtlgType(), ectDIN276_06);
    EXPECT_EQ(ItemAt<TNimGXmlCtlgItem>(catalogues, 0)->GetCtlgName(), "Kostengruppe");
    EXPECT_EQ(ItemAt<TNimGXmlCtlgItem>(catalogues, 1)->GetCtlgType(), ectLocality);
    ASSERT_EQ(info.GetCtlgAssigns()->GetCount(), 1);
    EXPECT_EQ(ItemAt<TNimGXmlCtlgAssignItem>(*info.GetCtlgAssigns(), 0)->GetCtlgCode(), "331");
}

}  // namespace

TEST_F(BoQInfoTest, TenderOfEachVersionLoadsAndComesBackFromTheBillRecord) {
    for (const std::string version : {"3.1", "3.2", "3.3"}) {
        TenderFile file(version);
        auto document = TGXmlDocument::Open(file.Path);
        ASSERT_EQ(document->Version(), version);

        // The host gives the object its bill, then loads the file's head data onto it.
        auto info = std::make_shared<TNimGXmlBoQInfo>();
        // The last digit of the version makes the ids 41, 42 and 43. Separate bills keep the label
        // rows of the three rounds apart, which the count at the end relies on.
        const t_Lv_DB_VERSION_3100 bill = Bill(40 + static_cast<int>(version.back() - '0'), "alt");
        // Has to come before the file is loaded: taking over another bill makes a new label list,
        // so the labels read from the file would be lost if the order were turned round.
        info->SetLv(&bill);
        LoadFromGXml(*info, document->Find("Award/BoQ/BoQInfo"));
        ExpectTenderValues(*info, version);
        // The unary plus makes a plain value of the field, so the reference parameters of
        // EXPECT_EQ do not bind to the record itself.
        EXPECT_EQ(+info->Lv().FId, +bill.FId) << "the values land on the bill's copy";
        EXPECT_EQ(info->Lv().Name.View(), "LV Rohbau");
        EXPECT_EQ(info->Lv().PreisAnteile, 3);

        // Saved into a bill record and the texts table ...
        info->SetData(nullptr);
        // With no source set, GetData hands out a new view holding a copy of the bill as it now
        // stands, including the values just loaded from the file.
        auto view = std::dynamic_pointer_cast<INimLvRecord>(info->GetData());
        ASSERT_TRUE(view);
        SaveLabels(*info->GetLblUPComps(), view);
        t_Lv_DB_VERSION_3100 stored{};
        // Copied after the labels were saved, because that save writes the number of labels into
        // the view's record, and loading them again depends on that number.
        std::memcpy(&stored, view->GetRecordByRef(), sizeof stored);
        info->SetLoadFormat(alfDefault);
        info->Save();
        EXPECT_FALSE(info->GetModified());

        // ... and loaded again: the values the bill record and the texts carry.
        auto again = std::make_shared<TNimGXmlBoQInfo>();
        again->SetLv(&stored);
        // Taking over the bill brings the values of the record alone. The labels are rows of
        // another table and need a Load of their own.
        again->GetLblUPComps()->Load();
        EXPECT_EQ(again->GetName(), "LV Rohbau");
        EXPECT_EQ(again->GetDate(), 20240315);
        EXPECT_EQ(again->GetCONo(), 3);
        EXPECT_EQ(again->GetCOStatus(), cosOffered);
        EXPECT_EQ(again->GetNoUpComps(), 3);
        EXPECT_EQ(Labels(*again->GetLblUPComps()), Labels(*info->GetLblUPComps()));
        // Labels read from the table are already stored, so they do not count as changed. Labels
        // read from a file do, because they still have to be saved.
        EXPECT_FALSE(again->GetLblUPComps()->GetModified());
    }
    EXPECT_EQ(Rows().size(), 9u) << "three labels for each of the three bills";
}

TEST_F(BoQInfoTest, ValuesOutOfRangeAreCutOrReadAsTheirDefault) {
    // Each value breaks a different rule: three texts exceed their length (25, 70 and 30
    // characters), two names are unknown, one number is too large, one is not a number, and the
    // date has no such day.
    auto doc = Gaeb("<Award><BoQ><BoQInfo><Name>" + std::string(25, 'n') + "</Name><LblBoQ>" + std::string(70, 'b') +
                    "</LblBoQ><LblTime>" + std::string(30, 't') +
                    "</LblTime><CONo>99999999999</CONo><COStatus>Lost</COStatus><OutlCompl>Partial</OutlCompl>"
                    "<Date>2024-02-30</Date><NoUPComps>abc</NoUPComps><LblUPComp1 Type=\"Wages\">x</LblUPComp1>"
                    "</BoQInfo></BoQ></Award>");
    auto info = std::make_shared<TNimGXmlBoQInfo>();
    // Set beforehand so that there is a date to keep when the one in the file is refused.
    info->SetDate(20230101);
    LoadFromGXml(*info, doc->Find("Award/BoQ/BoQInfo"));
    EXPECT_EQ(info->GetName(), std::string(20, 'n'));
    EXPECT_EQ(info->Lv().Name.View(), std::string(20, 'n'));
    EXPECT_EQ(info->GetLblBoQ(), std::string(60, 'b'));
    EXPECT_EQ(info->GetLbLTime(), std::string(20, 't'));
    EXPECT_TRUE(info->GetCONo_Empty()) << "no number of its type";
    // An unknown status gives cosRecog, while an empty text gives cosNONE, as checked at the end
    // of the test. The two cases must not be merged.
    EXPECT_EQ(info->GetCOStatus(), cosRecog);
    EXPECT_EQ(info->GetOutlCompl(), kOutlComplAllTxt);
    EXPECT_EQ(info->GetDate(), 20230101) << "a date that does not exist keeps the one before";
    EXPECT_FALSE(info->GetDate_Empty());
    EXPECT_EQ(info->GetNoUpComps(), 0);
    // The element is there, so the count is not empty even though its text is no number and it
    // reads as 0. Compare CONo above, where a value that does not fit leaves the field empty.
    EXPECT_FALSE(info->GetNoUpComps_Empty());
    // The file does carry a label, but with a count of 0 it is not loaded.
    EXPECT_EQ(info->GetLblUPComps()->GetCount(), 0);
    EXPECT_EQ(Messages.size(), 1u) << "the date is reported";

    EXPECT_EQ(CoStatusStringAsType(""), cosNONE);
    EXPECT_EQ(CoStatusStringAsType("APPROVED"), cosApproved);
    EXPECT_EQ(OutlComplStringAsType("detailtxt"), kOutlComplDetailTxt);
}

TEST_F(BoQInfoTest, CountOfComponentsDecidesWhichLabelsLoad) {
    auto labelsOf = [](const std::string& count, std::string labels) {
        return Gaeb("<Award><BoQ><BoQInfo>" + count + labels + "</BoQInfo></BoQ></Award>")->Find("Award/BoQ/BoQInfo");
    };
    std::string six;
    for (int i = 1; i <= 6; ++i)
        six += "<LblUPComp" + std::to_string(i) + " Type=\"Plant\">L" + std::to_string(i) + "</LblUPComp" +
               std::to_string(i) + ">";
    const struct {
        std::string count;
        // `stored` is the byte in the bill record, `reads` what GetNoUpComps makes of it. The
        // record keeps 1 and 9 as they are, but both read as 0, while 4 and 6 read as themselves.
        uint8_t stored, reads;
        // Follows `reads`: with a count of 1 the BoQ information loads no label although the file
        // has six.
        size_t loaded;  // labels the BoQ information loads
        // The list goes by the number in the element and stops at six: 1 gives one label, 9 gives
        // six. The stop is its own, since a missing element would otherwise still take a place.
        size_t direct;  // labels the list loads from the same element
    } cases[] = {
        {"<NoUPComps>1</NoUPComps>", 1, 0, 0, 1},
        {"<NoUPComps>4</NoUPComps>", 4, 4, 4, 4},
        {"<NoUPComps>9</NoUPComps>", 9, 0, 0, 6},
        {"<NoUPComps> 6 </NoUPComps>", 6, 6, 6, 6},
        {"<NoUPComps>x</NoUPComps>", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        // A count outside a byte is no count: it would otherwise wrap to 2 and load two labels.
        {"<NoUPComps>258</NoUPComps>", 0, 0, 0, 0},
        {"<NoUPComps>-254</NoUPComps>", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto element = labelsOf(c.count, six);
        auto info = gaebtest::LoadNew<TNimGXmlBoQInfo>(element);
        EXPECT_EQ(info->Lv().PreisAnteile, c.stored) << c.count;
        EXPECT_EQ(info->GetNoUpComps(), c.reads) << c.count;
        // Empty means that the element is missing. An unreadable count such as "x" also reads as 0
        // but is not empty.
        EXPECT_EQ(info->GetNoUpComps_Empty(), c.count.empty()) << c.count;
        EXPECT_EQ(static_cast<size_t>(info->GetLblUPComps()->GetCount()), c.loaded) << c.count;
        // The same element is loaded a second time into a bare list, which shows the list's own
        // rule without the BoQ information deciding first whether labels load.
        auto direct = gaebtest::LoadNew<TLblUpCompList>(element);
        EXPECT_EQ(static_cast<size_t>(direct->GetCount()), c.direct) << c.count;
    }
}

TEST_F(BoQInfoTest, LabelsTakeTheirTypeFromTheAttributeAndKeepTwentyCharacters) {
    // The count says five and the fourth element is left out on purpose. "Labour" and a missing
    // attribute both lead to type 6, and the two paragraphs of the last label are joined by a line
    // break.
    auto element = Gaeb("<Award><BoQ><BoQInfo><NoUPComps>5</NoUPComps>"
                        "<LblUPComp1 Type=\"MISCELLANEOUS\">" + std::string(30, 'm') + "</LblUPComp1>"
                        "<LblUPComp2 Type=\"Labour\">Lohn</LblUPComp2>"
                        "<LblUPComp3>Ohne Art</LblUPComp3>"
                        "<LblUPComp5 Type=\"unknown\"><p>Nach</p><p>unternehmer</p></LblUPComp5>"
                        "</BoQInfo></BoQ></Award>")
                       ->Find("Award/BoQ/BoQInfo");
    auto list = gaebtest::LoadNew<TLblUpCompList>(element);
    ASSERT_EQ(list->GetCount(), 5);
    EXPECT_EQ(Labels(*list), (std::vector<std::string>{"5 " + std::string(20, 'm'), "6 Lohn", "6 Ohne Art", "0 ",
                                                         "6 Nach\r\nunternehmer"}))
        << "a position whose element is missing keeps its place with an empty label";
    EXPECT_EQ(ItemAt<TNimGXmlLblUpCompItem>(*list, 1)->Getattr_TypeAsString(), "Unknown");
    EXPECT_TRUE(list->GetModified());

    const struct {
        // Types 2 to 5 are kept and the others tried here become 6. The negative value shows that
        // the check comes before the number is narrowed to a byte.
        int type;
        uint8_t stored;
        const char* name;
    } types[] = {{2, 2, "Wages"}, {3, 3, "Materials"}, {4, 4, "Plant"}, {5, 5, "Miscellaneous"},
                 {1, 6, "Unknown"}, {0, 6, "Unknown"},  {7, 6, "Unknown"}, {-2, 6, "Unknown"}};
    for (const auto& t : types) {
        TNimGXmlLblUpCompItem item("x", t.type);
        EXPECT_EQ(item.Getattr_Type(), t.stored) << t.type;
        EXPECT_EQ(item.Getattr_TypeAsString(), t.name) << t.type;
    }
    EXPECT_EQ(TNimGXmlLblUpCompItem("x", std::string_view("plant")).Getattr_Type(), kLblUpCompPlant);
    EXPECT_EQ(LblCompTypeAsString(1), "Unknown");
    EXPECT_EQ(LblCompTypeAsString(200), "Unknown");

    // Plain item: an equal value changes nothing, a new one marks the item and its list.
    auto owned = ListOf({{"Lohn", 2}});
    // Building the list has marked it as changed. Without this reset the checks below could not
    // tell whether an equal value leaves the mark alone.
    owned->SetModified(false);
    auto item = ItemAt<TNimGXmlLblUpCompItem>(*owned, 0);
    item->SetValue("Lohn");
    item->Setattr_Type(2);
    EXPECT_FALSE(item->GetModified());
    EXPECT_FALSE(owned->GetModified());
    // The text is cut to 20 characters. The item passes its change on to the list that owns it,
    // which is how a later Save of the list knows there is something to write.
    item->SetValue(std::string(25, 'w'));
    EXPECT_EQ(item->GetValue(), std::string(20, 'w'));
    EXPECT_TRUE(owned->GetModified());
}

TEST_F(BoQInfoTest, LabelsAreRowsOfTheTextsTable) {
    // The bill starts with a count of 0, so the 3 expected after the save can only come from the
    // save itself.
    auto view = ViewOf(Bill(17));
    auto list = ListOf({{"Lohn", 2}, {"Stoffe", 3}, {"Ger\xE4te", 4}});
    SaveLabels(*list, view);
    // "17 2 1 3 Stoffe" reads as bill 17, position 2, language 1, type 3. The position is the
    // entry's place in the list, counted from 1.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"17 1 1 2 Lohn", "17 2 1 3 Stoffe", "17 3 1 4 Ger\xE4te"}));
    EXPECT_EQ(view->GetPreisAnteile(), 3) << "the count goes into the bill's record";
    EXPECT_FALSE(list->GetModified());

    // Saving the unchanged list again writes nothing; a changed text updates its row.
    const int writes = TexteDb->Inserts + TexteDb->Updates;
    list->Save();
    EXPECT_EQ(TexteDb->Inserts + TexteDb->Updates, writes);
    ItemAt<TNimGXmlLblUpCompItem>(*list, 1)->SetValue("Material");
    list->Save();
    // Of the three labels just the changed one is written, and as an update: the number of inserts
    // is still the 3 from the first save.
    EXPECT_EQ(TexteDb->Updates, 1);
    EXPECT_EQ(TexteDb->Inserts, 3);

    // Loaded back: positions up to the bill's count, in the system's language only.
    EXPECT_EQ(Labels(*LoadLabels(view)), (std::vector<std::string>{"2 Lohn", "3 Material", "4 Ger\xE4te"}));
    EXPECT_EQ(Labels(*LoadLabels(ViewOf(Bill(17, "", 2)))), (std::vector<std::string>{"2 Lohn", "3 Material"}));
    // The bill claims 200 labels but three rows exist, and three labels result. Unlike a load from
    // a file, a position without a row leaves no empty entry here.
    EXPECT_EQ(Labels(*LoadLabels(ViewOf(Bill(17, "", 200)))).size(), 3u) << "no position past the sixth is read";
    auto none = LoadLabels(ViewOf(Bill(17, "", 0)));
    EXPECT_EQ(none->GetCount(), 0);
    EXPECT_FALSE(none->GetModified());
    SystemInfo()->Sprache = 2;
    // The rows were saved in language 1, so with the system set to 2 the same bill has no labels.
    EXPECT_EQ(LoadLabels(view)->GetCount(), 0);
    SystemInfo()->Sprache = 1;

    // Without the table, or from a source that is no bill record, nothing happens.
    gTbUpCompTexte = nullptr;
    // One entry is put in first, so that a load which does nothing differs from one that clears
    // the list.
    auto untouched = ListOf({{"a", 2}});
    untouched->SetData(view);
    untouched->SetLoadFormat(alfNimDB);
    untouched->Load();
    EXPECT_EQ(untouched->GetCount(), 1);
    // The table is back for the second half, so the load below is refused because of its source
    // and not because the table is absent.
    gTbUpCompTexte = Texts.get();
    untouched->SetData(std::make_shared<TCtlgList>());
    untouched->Load();
    EXPECT_EQ(untouched->GetCount(), 1);
}

TEST_F(BoQInfoTest, ChangingALabelsTypeLeavesExactlyTheNewLabels) {
    auto view = ViewOf(Bill(21));
    auto list = ListOf({{"Lohn", 2}, {"Stoffe", 3}, {"Ger\xE4te", 4}});
    SaveLabels(*list, view);

    // The first label becomes plant: its row of type 2 would be read before the new one of type 4.
    ItemAt<TNimGXmlLblUpCompItem>(*list, 0)->Setattr_Type(kLblUpCompPlant);
    ItemAt<TNimGXmlLblUpCompItem>(*list, 2)->SetValue("Maschinen");
    list->Save();
    EXPECT_EQ(Labels(*LoadLabels(view)), (std::vector<std::string>{"4 Lohn", "3 Stoffe", "4 Maschinen"}));
    // The row "21 1 1 2 Lohn" must be gone. Writing the new type beside it would leave two rows
    // for position 1, and a load would go on showing the old type.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"21 1 1 4 Lohn", "21 2 1 3 Stoffe", "21 3 1 4 Maschinen"}));

    // A label removed from the list takes its row with it; other bills and languages keep theirs.
    SaveLabels(*ListOf({{"Andere", 5}}), ViewOf(Bill(22)));
    SystemInfo()->Sprache = 2;
    // Same bill, other language, saved before the shorter list: its rows are there to be deleted
    // by mistake if the cleanup went by bill and position alone.
    SaveLabels(*ListOf({{"Wages", 2}, {"Materials", 3}}), view);
    SystemInfo()->Sprache = 1;
    // Both entries match their stored rows, so the one thing left to do is to remove position 3 in
    // language 1.
    auto shorter = ListOf({{"Lohn", 4}, {"Stoffe", 3}});
    SaveLabels(*shorter, view);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"21 1 1 4 Lohn", "21 1 2 2 Wages", "21 2 1 3 Stoffe",
                                                "21 2 2 3 Materials", "22 1 1 5 Andere"}));
    EXPECT_EQ(view->GetPreisAnteile(), 2);
}

TEST_F(BoQInfoTest, ListsThatCannotBeSavedStayChanged) {
    // A bill without id has no rows: nothing is written and the list keeps its changes.
    auto unsaved = ListOf({{"Lohn", 2}, {"Stoffe", 3}, {"Ger\xE4te", 4}});
    // The count is set to 5 beforehand. It has to stay 5, since a save that wrote no rows must not
    // leave its own number of labels in the record either.
    auto noId = ViewOf(Bill(NoId, "", 5));
    SaveLabels(*unsaved, noId);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(noId->GetPreisAnteile(), 5);
    EXPECT_TRUE(unsaved->GetModified());

    // A row the table refuses: the list stays changed, so a later save writes it again.
    auto refused = ListOf({{"Lohn", 2}});
    // One failure is queued, so the first insert is refused and the next one goes through.
    TexteDb->InsertFailures = {DK_DUPLICATE_KEY};
    SaveLabels(*refused, ViewOf(Bill(30)));
    EXPECT_TRUE(refused->GetModified());
    // Source and format are still set from the first attempt, and the mark of change that survived
    // the refusal makes this save write the row.
    refused->Save();
    EXPECT_FALSE(refused->GetModified());
    EXPECT_EQ(Rows(), std::vector<std::string>{"30 1 1 2 Lohn"});

    // Seven entries: a seventh has no label position (its row would be "7", and the count 7 reads
    // as none); from the tenth on an entry would be written over the first positions.
    auto seven = ListOf({{"a", 2}, {"b", 2}, {"c", 2}, {"d", 2}, {"e", 2}, {"f", 2}, {"g", 2}});
    auto bill = ViewOf(Bill(31));
    SaveLabels(*seven, bill);
    // The count is cut to the number of rows written. A 7 would read as none and hide the six
    // labels that were saved.
    EXPECT_EQ(bill->GetPreisAnteile(), 6);
    EXPECT_EQ(Labels(*LoadLabels(bill)), (std::vector<std::string>{"2 a", "2 b", "2 c", "2 d", "2 e", "2 f"}));
}

// A read of the label rows that fails is no "no label": a load gives no list that looks whole, and
// a save neither writes beside a row it could not read nor takes the list for saved.
TEST_F(BoQInfoTest, LabelRowsThatCouldNotBeReadAreNeitherLoadedNorTakenForSaved) {
    auto view = ViewOf(Bill(17));
    SaveLabels(*ListOf({{"Lohn", 2}, {"Stoffe", 3}, {"Ger\xE4te", 4}}), view);
    // The rows as they are before a failure; both the failed loads and the failed saves are
    // measured against them.
    const std::vector<std::string> stored = Rows();
    struct Case {
        const char* what;
        // Number of the read that fails, counted from 1; 0 lets the reads succeed and serves as
        // the comparison.
        int failAt;
        std::vector<std::string> loaded;
        bool saved;                     // the list of the first label alone
        std::vector<std::string> rows;  // after that save
    } cases[] = {
        {"no read fails", 0, {"2 Lohn", "3 Stoffe", "4 Ger\xE4te"}, true, {"17 1 1 2 Lohn"}},
        {"the first read fails", 1, {}, false, stored},
        {"a later read fails", 2, {}, false, stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new script for each use, so the counting of reads starts again and does not carry over
        // from the call before.
        TexteDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        auto loaded = LoadLabels(view);
        // When the second read fails, the label from the first is not kept either: a partial list
        // would look like a bill with fewer labels.
        EXPECT_EQ(Labels(*loaded), c.loaded);
        // An empty list marked as changed could be saved later and would then remove the rows that
        // could not be read.
        EXPECT_FALSE(loaded->GetModified());
        EXPECT_EQ(Texts->GetLastError(), c.failAt ? 4320 : 0) << "the table says why";
        // The script has to go before Rows is called, because Rows reads the same table and would
        // end early on a failed read.
        TexteDb->ReadScript.reset();
        EXPECT_EQ(Rows(), stored) << "a load writes nothing";
        EXPECT_EQ(view->GetPreisAnteile(), 3);

        // The first label as it is stored, the others removed: the label's row is read, then the
        // rows of each position are walked.
        auto shorter = ListOf({{"Lohn", 2}});
        // FromThenOn makes the reads after the failing one fail too, so the save cannot succeed by
        // reading on at the next position.
        TexteDb->ReadScript = std::make_shared<TFakeReadScript>(
            TFakeReadScript{.FailAt = c.failAt, .FromThenOn = true});
        SaveLabels(*shorter, view);
        TexteDb->ReadScript.reset();
        EXPECT_EQ(shorter->GetModified(), !c.saved);
        // After a failed read the stored rows are expected in full: the two labels missing from
        // the list may be deleted only when the rows could be read.
        EXPECT_EQ(Rows(), c.rows);
        // Puts the three rows and the count back, so that each case starts from the same state.
        SaveLabels(*ListOf({{"Lohn", 2}, {"Stoffe", 3}, {"Ger\xE4te", 4}}), view);
    }
}

TEST_F(BoQInfoTest, RecordBrokerMarksAChangedObjectSaved) {
    auto info = std::make_shared<TNimGXmlBoQInfo>();
    const t_Lv_DB_VERSION_3100 bill = Bill(5, "Bestand");
    info->SetLv(&bill);
    info->SetName("Neu");
    ASSERT_TRUE(info->GetModified());
    info->Save();
    EXPECT_FALSE(info->GetModified()) << "the values live in the bill's copy already";
    // SetLv has taken a copy, so a new name reaches the object's own bill and not the record the
    // caller passed in.
    EXPECT_EQ(bill.Name.View(), "Bestand");
    EXPECT_EQ(info->Lv().Name.View(), "Neu");

    info->SetName("Wieder");
    info->SetLoadFormat(alfGXml);  // saved through the object-model broker: nothing
    info->Save();
    EXPECT_TRUE(info->GetModified());
    info->SetLoadFormat(alfNimDB);
    // A catalogue list cannot take the values of a bill. Nothing is saved, so the object has to
    // stay marked as changed.
    info->SetData(std::make_shared<TCtlgList>());  // a source that is no bill record
    info->Save();
    EXPECT_TRUE(info->GetModified());

    // Its own data: a fresh copy of the bill record each time it has no source.
    info->SetData(nullptr);
    auto first = std::dynamic_pointer_cast<INimLvRecord>(info->GetData());
    auto second = std::dynamic_pointer_cast<INimLvRecord>(info->GetData());
    ASSERT_TRUE(first && second);
    // Two calls give two separate views with equal content, so a caller who changes one does not
    // affect the other.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->IsEqual(second));
    // The name comes from the current copy, although the last two saves did nothing.
    EXPECT_EQ(first->GetName(), "Wieder");
    EXPECT_EQ(first->GetId(), 5);

    ASSERT_TRUE(FindNimDBBrokerClass(typeid(TNimGXmlBoQInfo)));
    ASSERT_TRUE(FindGXmlBrokerClass(typeid(TNimGXmlBoQInfo)));
    EXPECT_TRUE(FindNimDBBrokerClass(typeid(TLblUpCompList)) && FindGXmlBrokerClass(typeid(TNimGXmlLblUpCompItem)));
    // No broker is registered for this list type, so a BoQ information leaves such a list empty
    // even when the file has elements for it.
    EXPECT_FALSE(FindGXmlBrokerClass(typeid(TTotalList)));
}

TEST_F(BoQInfoTest, TakingOverABillSavesTheOldStateFirst) {
    auto info = std::make_shared<TNimGXmlBoQInfo>();
    auto counting = std::make_shared<CountingBroker>();
    info->SetBroker(counting);
    const t_Lv_DB_VERSION_3100 first = Bill(1, "Erstes");
    info->SetLv(&first);
    // The old state is saved before the new bill is loaded, even for the first bill. In the other
    // order, the save would write the new values in place of the pending ones.
    EXPECT_EQ(counting->Calls, (std::vector<std::string>{"save", "load"}));
    auto labels = info->GetLblUPComps();

    // A copy that differs in its header alone. It counts as the same bill, so a newer time stamp
    // does not throw away the label list and the changes in it.
    t_Lv_DB_VERSION_3100 same = first;
    same.Header.LastModified = 12345;  // the header is not compared
    info->SetLv(&same);
    info->SetLv(nullptr);
    EXPECT_EQ(counting->Calls.size(), 2u) << "an equal record neither saves nor loads";
    EXPECT_EQ(info->GetLblUPComps(), labels);

    const t_Lv_DB_VERSION_3100 second = Bill(2, "Zweites");
    info->SetLv(&second);
    EXPECT_EQ(counting->Calls.size(), 4u);
    // `labels` still holds the old list, so its address cannot be used again and different
    // pointers do mean a new list.
    EXPECT_NE(info->GetLblUPComps(), labels) << "the label list is made anew for the new bill";
    EXPECT_EQ(info->GetName(), "Zweites");
}

TEST_F(BoQInfoTest, FollowsTwoBillsAnnouncedInARow) {
    SaveLabels(*ListOf({{"Lohn A", 2}, {"Stoffe A", 3}}), ViewOf(Bill(101)));
    SaveLabels(*ListOf({{"Lohn B", 2}}), ViewOf(Bill(102)));

    auto transfer = std::make_shared<TransferRecord>();
    // A view that announces its own changes, unlike the silent one. The object attaches to it as
    // well as to the transfer record, and the first two bills arrive by this way.
    transfer->Bill = NewNimRecord<TNimLvRecord>();
    LvTransferSubject = transfer;
    auto info = std::make_shared<TNimGXmlBoQInfo>();
    info->AttachToTransferRecords();
    EXPECT_EQ(transfer->Observers(), 1u);

    // The host announces bill A by assigning it to the transfer record's bill view.
    transfer->Bill->Assign(ViewOf(Bill(101, "A", 2)));
    EXPECT_EQ(+info->Lv().FId, 101);
    EXPECT_EQ(info->GetName(), "A");
    auto labels = info->GetLblUPComps();
    labels->Load();
    EXPECT_EQ(Labels(*labels), (std::vector<std::string>{"2 Lohn A", "3 Stoffe A"}));
    // Changed but not saved: the next announcement has to store this text before the list is
    // replaced.
    ItemAt<TNimGXmlLblUpCompItem>(*labels, 1)->SetValue("Material A");

    // Bill B: A's changed labels are saved before B is loaded.
    transfer->Bill->Assign(ViewOf(Bill(102, "B", 1)));
    EXPECT_EQ(+info->Lv().FId, 102);
    // Rows are sorted by bill and position, so index 1 is the second label of bill 101. It shows
    // the new text although the test did not call Save.
    EXPECT_EQ(Rows()[1], "101 2 1 3 Material A");
    info->GetLblUPComps()->Load();
    EXPECT_EQ(Labels(*info->GetLblUPComps()), std::vector<std::string>{"2 Lohn B"});

    // Announced by the transfer record itself, with another bill view; other codes change nothing.
    transfer->Bill = ViewOf(Bill(103, "C"));
    transfer->Notify(1);
    EXPECT_EQ(+info->Lv().FId, 102);
    transfer->Notify(kNotifyRecordAssigned);
    EXPECT_EQ(+info->Lv().FId, 103);

    // Detached, it hears nothing more; without a transfer record attaching does nothing.
    info->DetachFromTransferRecords();
    EXPECT_EQ(transfer->Observers(), 0u);
    transfer->Bill = ViewOf(Bill(104));
    transfer->Notify(kNotifyRecordAssigned);
    EXPECT_EQ(+info->Lv().FId, 103);
    // With the global cleared there is nothing to attach to, which is an ordinary state and not an
    // error.
    LvTransferSubject.reset();
    EXPECT_NO_THROW(info->AttachToTransferRecords());
}

TEST_F(BoQInfoTest, RecordsThatCannotBeFollowedGiveAClearError) {
    auto transfer = std::make_shared<TransferRecord>();
    LvTransferSubject = transfer;
    // The size is the correct one, so the error below has a single cause: the record cannot be
    // observed.
    transfer->Bill = std::make_shared<SilentLvRecord>(Bill(7), TNimLvRecord::kSize);
    auto info = std::make_shared<TNimGXmlBoQInfo>();
    EXPECT_THROW(info->AttachToTransferRecords(), EGXmlBoQInfoError);
    // The transfer record could have been observed, but a half-made connection would miss the
    // changes made through the bill view. After the error neither may be left attached.
    EXPECT_EQ(transfer->Observers(), 0u) << "attached to neither record";
    EXPECT_THROW(info->DetachFromTransferRecords(), EGXmlBoQInfoError);

    // A bill record shorter than its layout is reported, and the object keeps its bill.
    transfer->Bill = ViewOf(Bill(8));
    info->AttachToTransferRecords();
    // Swapped in after attaching, so the short record is met while an announcement is handled.
    // There the error is reported as a message and not thrown at the host.
    transfer->Bill = std::make_shared<SilentLvRecord>(Bill(9), 100);
    transfer->Notify(kNotifyRecordAssigned);
    // Attaching alone does not take over the bill that is present: the id is still 0 and not 8,
    // and the refused record has not changed it.
    EXPECT_EQ(+info->Lv().FId, 0);
    ASSERT_EQ(Messages.size(), 1u);
    // The message gives both sizes, the one found and the one expected, with the German word for
    // "instead of" between them.
    EXPECT_NE(Messages[0].find("100 statt 1912"), std::string::npos) << Messages[0];
    transfer->Bill = std::make_shared<SilentLvRecord>(Bill(9), 0);  // a view over a typed record
    transfer->Notify(kNotifyRecordAssigned);
    EXPECT_EQ(+info->Lv().FId, 9);
    // Without a bill view there is just the transfer record to detach from, and that has to work
    // without an error.
    transfer->Bill.reset();
    info->DetachFromTransferRecords();
    EXPECT_EQ(transfer->Observers(), 0u);
}

TEST_F(BoQInfoTest, ListsWithoutBrokersStayEmpty) {
    // The file does have a total and a cost type, so the empty lists below come from the missing
    // brokers and not from missing data.
    auto info = gaebtest::LoadNew<TNimGXmlBoQInfo>(
        Gaeb("<Award><BoQ><BoQInfo><Totals><Total>1</Total></Totals><CostType><CostTypeID>L</CostTypeID></CostType>"
             "<BoQBkdn/></BoQInfo></BoQ></Award>")
            ->Find("Award/BoQ/BoQInfo"));
    EXPECT_EQ(info->GetTotals()->GetCount(), 0);
    EXPECT_EQ(info->GetCostTypes()->GetCount(), 0);
    EXPECT_EQ(info->GetCPVCodes()->GetCount(), 0);
    EXPECT_EQ(info->GetBoQBkdns()->GetCount(), 0) << "an empty breakdown element is not loaded";
    // Repeated calls return the same list object, so a caller can change it and find the change
    // again later.
    EXPECT_EQ(info->GetTotals(), info->GetTotals());
    EXPECT_TRUE(info->GetName_Empty());
}

TEST_F(BoQInfoTest, DumpShowsTheBoQInformationWithItsLabels) {
    TenderFile file("3.2");
    const std::string dump = DumpGXmlDocument(*TGXmlDocument::Open(file.Path));
    // Each piece is searched for separately, so lines between the pieces may change without
    // failing the test. Within a piece, order and indentation count. The status appears as
    // "Offered" although the file has it in lower case, and the texts are written as UTF-8 again.
    for (const char* expected :
         {"Award/BoQ/BoQInfo:\n  Name: \"LV Rohbau\"\n  LblBoQ: \"Rohbauarbeiten Los 1\"\n  CONo: 3\n"
          "  COStatus: \"Offered\"\n  Date: 20240315\n  OutlCompl: OutTxt\n  NoUpComps: 3\n  LbLTime: \"Stunden\"\n",
          "  LblUPComps:\n    [0]:\n      Type: 2 Wages\n      Value: \"Lohn\"\n",
          "    [2]:\n      Type: 4 Plant\n      Value: \"Ger\xC3\xA4te\"\n  BoQBkdns:\n", "  CtlgAssigns:\n    [0]:\n"})
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n---\n" << dump;
}
