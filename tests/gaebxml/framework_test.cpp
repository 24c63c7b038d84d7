/*
 * Checks how persistent objects choose the broker that loads and saves them, and how lists own
 * their items and save before they are emptied. Brokers are registered once for the whole suite.
 * The recording ones append a line to the shared gCalls instead of touching any data, and a test
 * compares that log with the calls it expects. Because the log is global, it is emptied before
 * each test and again before each table case.
 */
#include "gaeb_test_support.h"

#include "gaebxml/GXmlPattern.h"
#include "gaebxml/c_NimCommonDataMapper.h"

#include <gtest/gtest.h>

namespace {

// Every broker call, as "<broker>.<operation>:<data>".
std::vector<std::string> gCalls;

// Stands in for real data; its name shows in the log which data object reached the broker.
struct Source : IInterface {
    explicit Source(std::string name) : Name(std::move(name)) {}
    std::string Name;
};

// The cast gives null both for an empty reference and for data of another type, so either is
// logged as "-".
std::string NameOf(const TInterfaceRef& data) {
    auto source = std::dynamic_pointer_cast<Source>(data);
    return source ? source->Name : "-";
}

// Each name yields a class of its own, so the registries can tell the brokers apart by type. A
// string literal cannot be a template argument, hence the named arrays below.
template <const char* Name>
class RecordingBroker : public TCommonBroker {
public:
    // Logs FData, the data set on the broker, and ignores the argument.
    void Load(IInterface*) override { gCalls.push_back(std::string(Name) + ".Load:" + NameOf(FData)); }
    void Save(IInterface*) override { gCalls.push_back(std::string(Name) + ".Save:" + NameOf(FData)); }
};
constexpr char kRecord[] = "record";
constexpr char kGXml[] = "gxml";
constexpr char kOther[] = "other";
using RecordBroker = RecordingBroker<kRecord>;
using GXmlBroker = RecordingBroker<kGXml>;
using OtherBroker = RecordingBroker<kOther>;

// These classes are empty because a broker is looked up by the object's exact class; only their
// types differ.
class Thing : public TNimPersistent {};
class DerivedThing : public Thing {};
class OnlyGXmlThing : public TNimPersistent {};
class TwiceThing : public TNimPersistent {};
class NotABroker : public IInterface {};
class NoBrokerThing : public TNimPersistent {};

class ThingList : public TNimInterfaceList {};
class Item : public TNimInterfaceListItem {};

// A list whose save fails.
class FailingList : public TNimInterfaceList {};
class FailingBroker : public TCommonBroker {
public:
    void Load(IInterface*) override {}
    void Save(IInterface*) override { throw Exception("save failed"); }
};

class FrameworkTest : public gaebtest::HostFixture {
protected:
    // Runs once, before the first test of the suite. The order of the two TwiceThing registrations
    // matters: the tests expect the first to stay in force.
    static void SetUpTestSuite() {
        const TClassRef record = ClassOf<RecordBroker>(), gxml = ClassOf<GXmlBroker>(), other = ClassOf<OtherBroker>();
        const TClassRef notABroker = ClassOf<NotABroker>(), failing = ClassOf<FailingBroker>();
        // The second argument is the record broker and the third the GXml broker; a null pointer
        // leaves that kind unregistered.
        RegisterBrokers(ClassOf<Thing>(), &record, &gxml);
        RegisterBrokers(ClassOf<OnlyGXmlThing>(), nullptr, &gxml);
        RegisterBrokers(ClassOf<TwiceThing>(), &record, nullptr);
        RegisterBrokers(ClassOf<TwiceThing>(), &other, nullptr);
        // Registered directly, so the lookup has a class to find, but one that cannot act as a
        // broker.
        RegisterNimDBBroker(ClassOf<NoBrokerThing>(), &notABroker);
        RegisterBrokers(ClassOf<ThingList>(), &record, nullptr);
        RegisterBrokers(ClassOf<FailingList>(), &failing, nullptr);
    }
    void SetUp() override {
        gaebtest::HostFixture::SetUp();
        gCalls.clear();
    }
};

}  // namespace

TEST_F(FrameworkTest, LoadAndSaveChooseTheBrokerByTheExactClassAndTheLoadFormat) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<TNimPersistent>()> make;
        TNimLoadFormat load;
        TNimSaveFormat save;
        std::vector<std::string> calls;  // of Load, then Save
    };
    // The load format decides for both directions: the first case asks to save as GXml, yet with
    // alfDefault the save still goes to the record broker. An empty list means that neither call
    // reached a broker.
    const std::vector<Case> cases{
        {"default", [] { return std::make_shared<Thing>(); }, alfDefault, asfGXml, {"record.Load:src", "record.Save:src"}},
        {"record", [] { return std::make_shared<Thing>(); }, alfNimDB, asfDefault, {"record.Load:src", "record.Save:src"}},
        {"gxml, save format ignored", [] { return std::make_shared<Thing>(); }, alfGXml, asfNimDB,
         {"gxml.Load:src", "gxml.Save:src"}},
        {"none", [] { return std::make_shared<Thing>(); }, alfNONE, asfDefault, {}},
        {"subclass finds nothing", [] { return std::make_shared<DerivedThing>(); }, alfDefault, asfDefault, {}},
        {"GXml only, default format", [] { return std::make_shared<OnlyGXmlThing>(); }, alfDefault, asfDefault, {}},
        {"GXml only, GXml format", [] { return std::make_shared<OnlyGXmlThing>(); }, alfGXml, asfDefault,
         {"gxml.Load:src", "gxml.Save:src"}},
        {"first registration wins", [] { return std::make_shared<TwiceThing>(); }, alfDefault, asfDefault,
         {"record.Load:src", "record.Save:src"}},
        {"class without the broker interface", [] { return std::make_shared<NoBrokerThing>(); }, alfDefault, asfDefault, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        auto object = c.make();
        object->SetData(std::make_shared<Source>("src"));
        object->SetLoadFormat(c.load);
        object->SetSaveFormat(c.save);
        object->Load();
        object->Save();
        EXPECT_EQ(gCalls, c.calls);
    }
}

// OtherBroker is not registered for this class, and alfNONE normally reaches no broker, yet all
// three formats log a load and a save, six calls in all. The broker keeps its own data: the log
// says "own", not "ignored".
TEST_F(FrameworkTest, ACallerSetBrokerServesEveryLoadAndSave) {
    auto object = std::make_shared<OnlyGXmlThing>();
    auto broker = std::make_shared<OtherBroker>();
    broker->SetData(std::make_shared<Source>("own"));
    object->SetBroker(broker);
    object->SetData(std::make_shared<Source>("ignored"));
    for (auto format : {alfNONE, alfDefault, alfGXml}) {
        object->SetLoadFormat(format);
        object->Load();
        object->Save();
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"other.Load:own", "other.Save:own", "other.Load:own", "other.Save:own",
                                                "other.Load:own", "other.Save:own"}));
}

TEST_F(FrameworkTest, RegistriesAddNothingForAMissingBrokerAndFindExactClasses) {
    // The suite's registrations are already counted here, so only the difference is meaningful.
    const int before = GetGXmlBrokerRegistry().Count();
    RegisterGXmlBroker(ClassOf<DerivedThing>(), nullptr);
    EXPECT_EQ(GetGXmlBrokerRegistry().Count(), before);
    // The base class Thing does have a GXml broker, so null here shows that the lookup does not
    // climb to base classes.
    EXPECT_EQ(FindGXmlBrokerClass(typeid(DerivedThing)), nullptr);
    ASSERT_NE(FindNimDBBrokerClass(typeid(TwiceThing)), nullptr);
    EXPECT_EQ(FindNimDBBrokerClass(typeid(TwiceThing))->Type, std::type_index(typeid(RecordBroker)));
}

TEST_F(FrameworkTest, ListsOwnTheirItemsWeaklyAndSaveBeforeClearingOnlyWhenModified) {
    auto list = std::make_shared<ThingList>();
    list->SetData(std::make_shared<Source>("list"));
    auto item = std::make_shared<Item>();
    EXPECT_EQ(list->Add(item), 0);
    // An object that is no list item is still stored and gets the next index.
    EXPECT_EQ(list->Add(std::make_shared<Source>("not an item")), 1);
    // The cast selects the same base interface that GetOwner returns, so that like pointers are
    // compared.
    EXPECT_EQ(item->GetOwner().get(), static_cast<INimPersistentInterface*>(list.get()));
    EXPECT_TRUE(list->GetModified());
    EXPECT_EQ(list->GetItems(2), nullptr);
    EXPECT_EQ(list->GetItems(-1), nullptr);

    list->Clear();  // modified: saved first
    EXPECT_EQ(gCalls, std::vector<std::string>{"record.Save:list"});
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_TRUE(list->GetModified());  // an emptied list counts as changed

    // With the flag reset, the second Clear adds nothing to the one call already logged.
    list->SetModified(false);
    list->Clear();
    EXPECT_EQ(gCalls.size(), 1u);

    // The item's link does not keep its list alive.
    list->Add(item);
    list->SetModified(false);
    list.reset();
    EXPECT_EQ(item->GetOwner(), nullptr);
}

TEST_F(FrameworkTest, AFailedSaveWhileAnOwnerReleasesItsListIsHandledNotThrown) {
    std::shared_ptr<INimInterfaceList> list = std::make_shared<FailingList>();
    list->Add(std::make_shared<Item>());
    // Adding the item marked the list as modified, so Clear tries to save and the broker throws.
    // The release below fails in the same way, but reports it as a message.
    EXPECT_THROW(list->Clear(), Exception);  // a direct Clear passes the failure on
    ReleaseGXmlList(list);                   // as an owner's destructor does
    // The reference is emptied even though the save failed.
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "c_GXmlWrapper(ReleaseList) --> save failed");
}
