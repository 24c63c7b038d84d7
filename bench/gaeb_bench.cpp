// Opening a GAEB DA XML file of 50,000 positions through the object model and loading every data
// object the brokers serve (project and award information, owner, contractor, the bill's BoQ
// information with its labels, breakdown and catalogues), side by side with parsing the same file
// with pugixml alone; and the same without the BoQ information, whose own load is also measured
// apart. The memory benchmark reports the peak memory of an open and load, in a child process, as
// a multiple of the file's size ("peak/file").
//
// The list benchmarks open and load files whose owner holds one long list of repeated siblings
// (dated cash discounts, banks of an address, additional texts of the owner), at two lengths: the
// time per item ("us/item") stays the same when loading is linear.

#include "foundation/YGlobals.h"
#include "gaebxml/GXmlDump.h"
#include "host/LibraryHost.h"
#include "gaebxml/GXmlObjectModel.h"
#include "gaebxml/c_GXmlWrapper.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kPositions = 50000;

std::string Item(int n) {
    char rno[16];
    std::snprintf(rno, sizeof rno, "%04d", n % 10000);
    std::string s = "        <Item RNoPart=\"";
    s += rno;
    s += "\" ID=\"ID-";
    s += std::to_string(n);
    s += "\">\n          <Qty>";
    s += std::to_string(n % 997);
    s += ".500</Qty>\n          <QU>m2</QU>\n          <Description>\n            <CompleteText>\n"
         "              <DetailTxt><Text><p><span>Mauerwerk aus Kalksandstein, Dicke 24 cm, Position ";
    s += std::to_string(n);
    s += ", einschliesslich Moertel und Fugenglattstrich.</span></p></Text></DetailTxt>\n"
         "              <OutlineText><OutlTxt><TextOutlTxt><p><span>Mauerwerk KS 24 cm</span></p></TextOutlTxt>"
         "</OutlTxt></OutlineText>\n            </CompleteText>\n          </Description>\n"
         "          <CtlgAssign><CtlgID>1</CtlgID><CtlgCode>331</CtlgCode></CtlgAssign>\n        </Item>\n";
    return s;
}

// A file in the temporary folder, removed when the benchmark ends.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& name) {
        path = (std::filesystem::temp_directory_path() / ("gaeb_bench_" + std::to_string(getpid()) + "_" + name)).string();
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// The file of 50,000 positions; without the bill's BoQ information when `boqInfo` is False, the
// rest byte for byte the same.
void WriteBenchFile(const std::string& path, bool boqInfo) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\">\n"
           "  <GAEBInfo><Version>3.2</Version></GAEBInfo>\n"
           "  <PrjInfo><NamePrj>Benchmark</NamePrj><Cur>EUR</Cur><Descrip><p>Projekt</p></Descrip>"
           "<AddText><OutlineAddText>a</OutlineAddText></AddText></PrjInfo>\n"
           "  <Award>\n    <AwardInfo><Cat>OpenProc</Cat><OpenDate>2024-03-01</OpenDate><OpenTime>10:00:00</OpenTime>"
           "<CashDiscount><CashDiscDate>2024-05-31</CashDiscDate><DiscountPcnt>2</DiscountPcnt></CashDiscount></AwardInfo>\n"
           "    <OWN><Address><Name1>Stadt</Name1><Bank><LblBank>Bank</LblBank></Bank></Address></OWN>\n"
           "    <CTR><Address><Name1>Bau GmbH</Name1></Address><BidderNo>1</BidderNo></CTR>\n"
           "    <BoQ>\n";
    if (boqInfo)
        out << "      <BoQInfo><Name>LV 1</Name><LblBoQ>Rohbau</LblBoQ><Date>2024-03-01</Date>"
               "<OutlCompl>AllTxt</OutlCompl><NoUPComps>3</NoUPComps><LblUPComp1 Type=\"Wages\">Lohn</LblUPComp1>"
               "<LblUPComp2 Type=\"Materials\">Stoffe</LblUPComp2><LblUPComp3 Type=\"Plant\">Geraete</LblUPComp3>"
               "<LblTime>h</LblTime><BoQBkdn><Type>BoQLevel</Type><Length>2</Length></BoQBkdn>"
               "<BoQBkdn><Type>Item</Type><Length>4</Length></BoQBkdn>"
               "<Ctlg><CtlgID>1</CtlgID><CtlgType>cost group DIN 276-06</CtlgType></Ctlg>"
               "<CtlgAssign><CtlgID>1</CtlgID><CtlgCode>300</CtlgCode></CtlgAssign></BoQInfo>\n";
    out << "      <BoQBody><Itemlist>\n";
    for (int i = 0; i < kPositions; ++i) out << Item(i);
    out << "      </Itemlist></BoQBody>\n    </BoQ>\n  </Award>\n</GAEB>\n";
}

const std::string& BenchFile(bool boqInfo = true) {
    struct File : TempFile {
        File(const char* name, bool boqInfo) : TempFile(name) { WriteBenchFile(path, boqInfo); }
    };
    if (boqInfo) {
        static const File with("positions.X86", true);
        return with.path;
    }
    static const File without("positions-without-boqinfo.X86", false);
    return without.path;
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string& path = BenchFile();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

void BM_OpenAndLoadThroughBrokers(benchmark::State& state) {
    const std::string& path = BenchFile();
    TLibraryHost library;
    for (auto _ : state) {
        auto document = TGXmlDocument::Open(path);
        benchmark::DoNotOptimize(DumpGXmlDocument(*document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_OpenAndLoadThroughBrokers)->Unit(benchmark::kMillisecond);

// The same file without the bill's BoQ information: the open and load that loading it adds to.
void BM_OpenAndLoadWithoutBoQInformation(benchmark::State& state) {
    const std::string& path = BenchFile(false);
    TLibraryHost library;
    for (auto _ : state) {
        auto document = TGXmlDocument::Open(path);
        benchmark::DoNotOptimize(DumpGXmlDocument(*document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_OpenAndLoadWithoutBoQInformation)->Unit(benchmark::kMillisecond);

// The part of the open and load above that the bill's BoQ information takes: its values, the labels
// of its components, breakdown, catalogues and catalogue assignments, on the document opened once.
void BM_LoadBoQInformation(benchmark::State& state) {
    TLibraryHost library;
    auto document = TGXmlDocument::Open(BenchFile());
    for (auto _ : state) {
        auto info = std::make_shared<TNimGXmlBoQInfo>();
        LoadFromGXml(*info, document->Find("Award/BoQ/BoQInfo"));
        benchmark::DoNotOptimize(info->GetLblUPComps()->GetCount());
    }
}
BENCHMARK(BM_LoadBoQInformation)->Unit(benchmark::kMicrosecond);

enum ListKind { kCashDiscounts, kBanks, kAddTexts };
constexpr const char* kListKindNames[] = {"cash discounts", "banks", "additional texts"};

// Writes a file whose award information, owner's address or owner holds `count` repeated siblings.
void WriteListFile(const std::string& path, ListKind kind, int count) {
    std::string award, address, ownTexts;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (kind == kCashDiscounts)
            award += "<CashDiscount><CashDiscDate>2024-05-31</CashDiscDate><DiscountPcnt>" + std::to_string(i % 5) +
                     "</DiscountPcnt></CashDiscount>\n";
        else if (kind == kBanks)
            address += "<Bank><LblBank>Bank " + n + "</LblBank><IBAN>DE0212030000000020" + n + "</IBAN></Bank>\n";
        else
            ownTexts += "<AddText><OutlineAddText><p>Text " + n + "</p></OutlineAddText></AddText>\n";
    }
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\">\n"
           "<GAEBInfo><Version>3.2</Version></GAEBInfo>\n<Award>\n<AwardInfo><Cat>OpenProc</Cat>\n"
        << award << "</AwardInfo>\n<OWN><Address><Name1>Stadt</Name1>\n" << address << "</Address>\n" << ownTexts
        << "</OWN>\n</Award>\n</GAEB>\n";
}

// args: list kind, number of items
void BM_OpenAndLoadLongList(benchmark::State& state) {
    const auto kind = static_cast<ListKind>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const TempFile file("list" + std::to_string(kind) + "_" + std::to_string(count) + ".X86");
    WriteListFile(file.path, kind, count);
    TLibraryHost library;
    for (auto _ : state) {
        auto document = TGXmlDocument::Open(file.path);
        benchmark::DoNotOptimize(DumpGXmlDocument(*document));
    }
    state.SetLabel(kListKindNames[kind]);
    state.counters["us/item"] = benchmark::Counter(static_cast<double>(count) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenAndLoadLongList)
    ->ArgsProduct({{kCashDiscounts, kBanks, kAddTexts}, {5000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Peak memory of an open and load in a fresh child process, over the file's size.
void BM_PeakMemoryOfOpenAndLoad(benchmark::State& state) {
    TLibraryHost library;  // the children inherit it
    const std::string& path = BenchFile();
    const double fileKiB = static_cast<double>(std::filesystem::file_size(path)) / 1024;
    double ratio = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) state.SkipWithError("pipe");
        pid_t pid = fork();
        if (pid == 0) {
            malloc_trim(0);  // the heap pages the parent freed must not hide the growth
            const long before = StatusKiB("VmRSS");
            std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
            {
                auto document = TGXmlDocument::Open(path);
                benchmark::DoNotOptimize(DumpGXmlDocument(*document));
            }
            long grown = StatusKiB("VmHWM") - before;
            (void)!write(fds[1], &grown, sizeof grown);
            _exit(0);
        }
        long grown = 0;
        (void)!read(fds[0], &grown, sizeof grown);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
        ratio = static_cast<double>(grown) / fileKiB;
    }
    state.counters["file_MiB"] = fileKiB / 1024;
    state.counters["peak/file"] = ratio;
}
BENCHMARK(BM_PeakMemoryOfOpenAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
