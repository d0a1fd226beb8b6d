/*
 * Checks how extension declarations are read and how the libraries they name are loaded. Each test
 * writes XML files and plug-ins into the configuration directory of its own temporary root, then
 * either reads the entries with configuration() or has ExtendFactory load them through loaded() or
 * ExtendControl. The files have to be in place before the factory is first used, since it is a
 * shared instance; the fixture destroys it after each test so that the next one starts from its
 * own directory.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "platform/trace/Trace.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The load order is text, so a test can also declare one that is no number.
std::string library(const std::string& name, const std::string& loadOrder, const std::string& operations = "") {
    return "<DllName name='" + name + "' loadOrder='" + loadOrder + "'>" + operations + "</DllName>";
}

class ExtendLoadingTest : public testing::Test {
protected:
    ExtendLoadingTest() { std::filesystem::create_directories(directory); }
    // This body runs before root is destroyed, so the libraries and the trace are released while
    // their directory still exists. Closing here also covers a test that ends early.
    ~ExtendLoadingTest() override {
        ExtendFactory::destroy();
        TraceClient::close();
    }

    void declare(const std::string& file, const std::string& libraries) const {
        root.write(directory / file, "<sync>" + libraries + "</sync>");
    }

    void copyPlugin(const std::string& name) const {
        std::filesystem::copy(KIV_PLUGIN_DIR "/" + name + ".so", directory);
    }

    // Expects the reading to succeed even if single files are faulty, and returns the entries in
    // the order in which the configuration holds them.
    static std::vector<ExtendDllCfg> configuration() {
        ExtendConfiguration read;
        EXPECT_EQ(KIVExtendCfg().getSyncExtendInfo(read, ""), 0);
        std::vector<ExtendDllCfg> entries;
        for (const auto& [loadOrder, entry] : read) entries.push_back(entry);
        return entries;
    }

    template <class Extend>
    static std::vector<std::string> loaded() {
        std::vector<std::string> names;
        for (const auto& [loadOrder, item] : ExtendFactory::instance()->extensions<Extend>())
            names.push_back(item.dllName);
        return names;
    }

    // Has to be declared before directory, which is built from its path.
    TempRoot root;
    const std::filesystem::path directory = root.path() / "platform/conf/kiv/kiv_extend";
};

// The text "abc" counts as load order 0 and "-5" sorts before it. Among the entries with order 1,
// those of A.XML precede b1, and a2 stays before a1 because it is declared first. The suffix may
// have any case or be absent, a flag of "2" or " 1" counts as set, and repeated names are not
// merged.
TEST_F(ExtendLoadingTest, EntriesAreOrderedByLoadOrderThenFileNameThenPlace) {
    declare("b.Xml", library("b1", "1") + library("twice", "abc", "<FuncName name='f'/>") +
                         library("twice", "-5", "<FuncName name='g' isSync='2'/><FuncName name='g' isRollback=' 1'/>"));
    declare("A.XML", library("a2", "1") + library("a1", "1"));
    declare("nosuffix", library("n", "2"));
    for (const char* ignored : {"c.xml.bak", "d.txt", "sub.xml/e.xml"}) declare(ignored, library("ignored", "1"));
    // Opening a pipe for reading blocks until someone writes. Its name has no suffix and would be
    // accepted, so the reader has to recognise that it is no regular file.
    ASSERT_EQ(mkfifo((directory / "pipe").c_str(), 0600), 0);

    const std::vector<ExtendDllCfg> expected{{-5, "twice", {{"g", true, false}, {"g", false, true}}},
                                             {0, "twice", {{"f", false, false}}},
                                             {1, "a2"},
                                             {1, "a1"},
                                             {1, "b1"},
                                             {2, "n"}};
    EXPECT_EQ(configuration(), expected);
}

TEST_F(ExtendLoadingTest, AFileThatFailsCostsNoOtherFileItsEntries) {
    // The entry itself is complete, but the document is never closed, so nothing of this file is
    // used.
    root.write(directory / "a.xml", "<sync>" + library("unclosed", "1"));
    // An entry without a load order ends the reading of its file: "before" is kept and "after" is
    // lost.
    declare("b.xml", library("before", "1") + "<DllName name='noOrder'/>" + library("after", "1"));
    declare("c.xml", library("good", "2"));
    root.write(directory / "d.xml", "<other/>");
    root.write(directory / "zz-readme", "Put extensions here.");
    TraceClient::open(kTraceError);
    EXPECT_THAT(configuration(), ElementsAre(ExtendDllCfg{1, "before"}, ExtendDllCfg{2, "good"}));
    // Closed before the log is read, so that the messages are in the file.
    TraceClient::close();
    EXPECT_THAT(root.read("log/trace.log"), HasSubstr("zz-readme"));
}

// Reading reports 10001 when the directory is missing, but a runner can still be made and used: an
// empty link creation returns 0.
TEST_F(ExtendLoadingTest, WithoutTheDirectoryTheServiceRunsWithoutExtensions) {
    std::filesystem::remove_all(directory);
    ExtendConfiguration read;
    EXPECT_EQ(KIVExtendCfg().getSyncExtendInfo(read, ""), 10001);
    ResultDescSeq failures;
    EXPECT_EQ(ExtendControl().createExtendLink({}, failures), 0);
}

TEST_F(ExtendLoadingTest, WhatCannotBeLoadedIsTracedAndLeftOut) {
    // The declarations cover a library without a file, one that is no library, one that fails to
    // deliver some of its objects, and a good one declared twice.
    declare("all.xml", library("missing", "1") + library("garbage", "2") +
                           library("faulty_extension", "3", "<FuncName name='createNE' isSync='1'/>") +
                           library("core_guard", "4") + library("core_guard", "5"));
    root.write(directory / "garbage.so", "no library");
    copyPlugin("faulty_extension");
    copyPlugin("core_guard");
    // Opened before the first use of the factory, because the messages checked at the end are
    // written while it loads.
    TraceClient::open(kTraceWarning);

    // Both declarations of core_guard give an extension of their own. The library is listed for
    // NEs only, and faulty_extension for subnets only, so one missing object does not cost a
    // library its others.
    EXPECT_THAT(loaded<BaseNEExtend>(), ElementsAre("core_guard.so", "core_guard.so"));
    EXPECT_THAT(loaded<BaseSNExtend>(), ElementsAre("faulty_extension.so"));
    EXPECT_THAT(loaded<BaseLinkExtend>(), IsEmpty());
    EXPECT_THAT(loaded<BaseNEGroupExtend>(), IsEmpty());
    ExtendList<BaseNEExtend> nes;
    ExtendList<BaseSNExtend> subnets;
    ExtendList<BaseLinkExtend> links;
    ExtendList<BaseNEGroupExtend> groups;
    const ExtendFactory& factory = *ExtendFactory::instance();
    factory.getNEExtendList(nes);
    factory.getSNExtendList(subnets);
    factory.getLinkExtendList(links);
    factory.getNEGroupExtendList(groups);
    // The lists handed to callers have to agree with what was loaded: two for NEs, one for subnets
    // and none for links and groups.
    EXPECT_THAT((std::vector{nes.size(), subnets.size(), links.size(), groups.size()}), ElementsAre(2, 1, 0, 0));
    TraceClient::close();
    for (const char* text :
         {"failed to open: missing.so", "garbage.so: file too short", "faulty_extension.so gave no object",
          "catch exception", "not found function:create_extendNEGroup in liborder:5"}) {
        EXPECT_THAT(root.read("log/trace.log"), HasSubstr(text));
    }
}

TEST_F(ExtendLoadingTest, TheExampleOfTheGuideWorksAsItIsPrinted) {
    const std::string guide = root.read(KIV_SOURCE_DIR "/docs/extensions.md");
    // The guide has to contain the example files word for word, so a change to either one has to
    // be made in both places.
    EXPECT_THAT(guide, HasSubstr(root.read(KIV_SOURCE_DIR "/docs/example/core_guard.cpp")));
    EXPECT_THAT(guide, HasSubstr(root.read(KIV_SOURCE_DIR "/docs/example/core_guard.xml")));
    std::filesystem::copy(KIV_SOURCE_DIR "/docs/example/core_guard.xml", directory);
    copyPlugin("core_guard");

    ExtendControl control;
    ResultDescSeq failures;
    const std::vector<NE_C> nes{{.dn = "NE=1", .label = "core-1"},
                                {.dn = "NE=2", .ipaddr = "10.0.0.2", .label = "core-2"}};
    EXPECT_EQ(control.createExtendNE(toSequence<NESeq>(nes), failures), 10111);
    // NE=1 has no ipaddr and is refused with 10111; NE=2 has one and leaves no failure record.
    EXPECT_THAT(toVector<ResultDesc_C>(failures), ElementsAre(ResultDesc_C{"NE=1", 10111}));
    // Its deletion guard asks the service, so DocumentsTest tries it against a kivd.
}

}  // namespace
}  // namespace Oxelkiv::test
