// The stored list, pattern and correction files through module_scpi_server on the simulated
// module: store and load back each kind with its exact bytes, the catalogues and their limit,
// the size query, the deletes (one, per kind, all, and partial ones), and names that would leave
// the configuration folder, which touch no file anywhere.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/temp_root.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace bsp_server_test {
namespace {

const std::string kSpace = "Total space: [0-9]+ bytes, Free space: [0-9]+ bytes";
const char* const kNameRefused = "-ERR -256, \"File name not found\"";
const char* const kUserRequest = "-ERR -600, \"User request\"";

// One kind of stored file and the commands that fill, show and empty its list in memory.
struct Kind {
    const char* name;  // the word of its file commands: LIST, PATT, UCOR
    const char* suffix;
    const char* fill;  // three list steps, two pattern steps, five correction points
    size_t bytes;      // what `fill` stores
    const char* data;  // the block query of the list in memory
    const char* clear;
    const char* emptyText;
};

const Kind kKinds[] = {
    {"LIST", ".flist", ":LIST:DEF 1,1e9,0,0,0,0.001;:LIST:DEF 2,2e9,-10,0,1,0.002;:LIST:DEF 3,3e9,-5,1,0,0.003", 48,
     ":LIST:DATA?", ":LIST:DEL:ALL", "frequency list is empty"},
    {"PATT", ".plist", ":PATT:DEF 1,1e-6,2e-6,1,0;:PATT:DEF 2,3e-6,4e-6,2,1", 40, ":PATT:DATA?", ":PATT:DEL:ALL",
     "pattern list is empty"},
    {"UCOR", ".clist",
     ":CORR:FLAT:POINT:ADD 1e9,1;:CORR:FLAT:POINT:ADD 2e9,1.5;:CORR:FLAT:POINT:ADD 3e9,2.5;"
     ":CORR:FLAT:POINT:ADD 4e9,3;:CORR:FLAT:POINT:ADD 5e9,0.25",
     40, ":CORR:FLAT:DATA?", ":CORR:FLAT:DEF", "Flatness correction points list is empty"},
};

// A text as the error query and the catalogues show it: ";", '"', "#", "\\" and bytes outside
// printable ASCII as \\xNN.
std::string shown(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && c != ';' && c != '"' && c != '#' && c != '\\') {
            out += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        out += escape;
    }
    return out;
}

// The queue entry of a refused name (the error query answers at most 255 characters).
std::string refusal(const std::string& name)
{
    return ("Error: -256, invalid file name " + shown(name)).substr(0, 255);
}

std::string command(const char* verb, const Kind& kind, const std::string& name = "")
{
    return std::string(":SYST:FILE:") + verb + ":" + kind.name + (name.empty() ? "" : " \"" + name + "\"");
}

// The catalogue's entries by name, with their sizes; the answer must end in the space text.
// (Split by hand: a regular expression over a long answer recurses too deep.)
std::map<std::string, std::string> entries(const std::string& reply, bool quoted)
{
    const std::string q = quoted ? "\"" : "";
    const size_t space = reply.rfind("Total space: ");
    if (space == std::string::npos || reply.compare(0, q.size(), q) != 0 ||
        !std::regex_match(reply.substr(space), std::regex(kSpace + q + ";\\+OK"))) {
        ADD_FAILURE() << reply.substr(0, 120);
        return {};
    }
    std::map<std::string, std::string> found;
    const std::string listed = reply.substr(q.size(), space - q.size());
    std::smatch m;
    for (size_t at = 0, end; at < listed.size(); at = end + 1) {
        end = listed.find(',', at);
        const std::string entry = listed.substr(at, end - at);
        if (end == std::string::npos || !std::regex_match(entry, m, std::regex("(.+) \t([0-9]+) bytes"))) {
            ADD_FAILURE() << "entry " << entry;
            break;
        }
        found[m[1]] = m[2];
    }
    return found;
}

class FilesCommands : public BspServer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        ASSERT_TRUE(module().writeFile("notes.txt", "kept"));
    }
    std::map<std::string, std::string> catalogue(const Kind& kind)
    {
        return entries(ask(command("CAT", kind) + "?"), &kind == &kKinds[2]);
    }
    // Every file of the configuration folder and of the folder above it, with its content.
    std::map<std::string, std::string> filesAround()
    {
        std::map<std::string, std::string> files;
        for (const std::string& folder : {module().folder(), module().folder() + "/.."})
            for (const std::string& name : kavri::testsupport::folderNames(folder))
                files[folder + "/" + name] = kavri::testsupport::readWholeFile(folder + "/" + name);
        return files;
    }
};

TEST_F(FilesCommands, EachKindIsStoredCataloguedAndLoadedBack)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_EQ(ask(kind.fill), "+OK");
        const std::string held = blockAnswer(kind.data);
        ASSERT_EQ(held.size(), kind.bytes);

        const std::string file = std::string("sweep1") + kind.suffix;
        EXPECT_EQ(ask(command("STOR", kind, "sweep1")), "+OK");
        EXPECT_EQ(this->file(file), held);
        const std::map<std::string, std::string> listed = catalogue(kind);
        EXPECT_EQ(listed, (std::map<std::string, std::string>{{file, std::to_string(kind.bytes)}}));

        // Storing again replaces the file; loading replaces the list.
        EXPECT_EQ(ask(kind.clear + std::string(";") + command("LOAD", kind, "sweep1")), "+OK");
        EXPECT_EQ(blockAnswer(kind.data), held);
        EXPECT_EQ(ask(command("STOR", kind, "sweep1")), "+OK");
        EXPECT_EQ(this->file(file), held);
    }
    // The unquoted answers, whole.
    EXPECT_TRUE(
        std::regex_match(ask(":SYST:FILE:CAT:LIST?"), std::regex("sweep1\\.flist \t48 bytes," + kSpace + ";\\+OK")));
    EXPECT_EQ(ask(":SYST:FILE:SIZE?"), "list sizes: frequency 48 bytes pattern 40 bytes FC points 40;+OK");
    EXPECT_EQ(ask(":CORR:FLAT:NAME?"), "sweep1;+OK");
    expectNoError();
}

TEST_F(FilesCommands, ACorrectionLoadSetsItsNameButNotTheLevel)
{
    ASSERT_EQ(ask(":OUTP 1;:FREQ 3e9;:POW -17.5"), "+OK");
    const std::vector<uint32_t> raised = levelRegisters();
    ASSERT_EQ(ask(":POW -20"), "+OK");
    const std::vector<uint32_t> plain = levelRegisters();
    ASSERT_NE(raised, plain);

    ASSERT_EQ(ask(kKinds[2].fill), "+OK");
    EXPECT_EQ(ask(":SYST:FILE:STOR:UCOR cal"), "+OK");
    EXPECT_EQ(file("cal.clist").size(), 40u);
    EXPECT_EQ(ask(":CORR:FLAT:NAME?"), "cal;+OK");

    // Another list is on; loading cal (2.5 dB at 3 GHz) leaves the level alone.
    ASSERT_EQ(ask(":CORR:FLAT:DEF;:CORR:FLAT:POINT:ADD 3e9,0;:CORR:FLAT ON"), "+OK");
    EXPECT_EQ(levelRegisters(), plain);
    EXPECT_EQ(ask(":SYST:FILE:LOAD:UCOR cal"), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:NAME?;:CORR:FLAT:POINT:COUN?"), "cal;5;+OK");
    EXPECT_EQ(levelRegisters(), plain);
    // The next level setting applies it.
    EXPECT_EQ(ask(":POW -20"), "+OK");
    EXPECT_EQ(levelRegisters(), raised);

    // A refused load keeps the list and the name.
    const std::string falling = blockAnswer(":CORR:FLAT:DATA?").substr(8, 8) + file("cal.clist").substr(0, 8);
    ASSERT_TRUE(module().writeFile("bad.clist", falling));
    expectError(":SYST:FILE:LOAD:UCOR bad", kUserRequest, "Error: -600, Failed to parse bad data");
    EXPECT_EQ(ask(":CORR:FLAT:NAME?;:CORR:FLAT:POINT:COUN?"), "cal;5;+OK");
}

TEST_F(FilesCommands, EmptyListsMissingFilesAndTheSizeQuery)
{
    EXPECT_EQ(ask(":SYST:FILE:SIZE?"), "list sizes: frequency 0 bytes pattern 0 bytes FC points 0;+OK");
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(module().writeFile(std::string("old") + kind.suffix, "previous"));
        ASSERT_TRUE(module().writeFile(std::string("empty") + kind.suffix, ""));
        expectError(command("STOR", kind, "old"), kUserRequest, std::string("Error: -600, ") + kind.emptyText);
        EXPECT_EQ(file(std::string("old") + kind.suffix), "previous");

        // Missing and empty files change nothing in memory.
        ASSERT_EQ(ask(kind.fill), "+OK");
        const std::string held = blockAnswer(kind.data);
        for (const char* name : {"absent", "empty"}) {
            const std::string queue = &kind == &kKinds[0]   ? "failed openning list file "
                                      : &kind == &kKinds[1] ? "failed openning pattern file "
                                                            : "failed openning flatness correction file ";
            expectError(command("LOAD", kind, name), kNameRefused, "Error: -256, " + queue + name);
        }
        EXPECT_EQ(blockAnswer(kind.data), held);
    }
    EXPECT_EQ(ask(":SYST:FILE:SIZE?"), "list sizes: frequency 48 bytes pattern 40 bytes FC points 40;+OK");

    const struct {
        const char* message;
        const char* queue;
    } missing[] = {
        {":SYST:FILE:STOR:LIST", "Error: -109, Param 0"},
        {":SYST:FILE:LOAD:PATT", "Error: -109, Param 0"},
        {":SYST:FILE:STOR:UCOR", "Error: -109, Failed to retrieve param filename"},
        {":SYST:FILE:LOAD:UCOR", "Error: -109, Failed to retrieve param filename"},
        {":SYST:FILE:DEL:FILE", "Error: -109, Param 0"},
    };
    for (const auto& c : missing) expectError(c.message, "-ERR -109, \"Missing parameter\"", c.queue);
}

TEST_F(FilesCommands, WhatTheLoadersMakeOfAFile)
{
    // 40 bytes: two whole list records and half of one.
    ASSERT_EQ(ask(kKinds[0].fill), "+OK");
    const std::string three = blockAnswer(":LIST:DATA?");
    ASSERT_TRUE(module().writeFile("odd.flist", three.substr(0, 40)));
    ASSERT_EQ(ask(":LIST:DEL:ALL"), "+OK");
    EXPECT_EQ(ask(":SYST:FILE:LOAD:LIST odd"), "+OK");
    EXPECT_EQ(blockAnswer(":LIST:DATA?"), three.substr(0, 32));

    // A frequency the module cannot make (above 100 GHz): the error shows, the records before it
    // stay.
    std::string beyond = three.substr(16, 16);
    beyond[7] = '\x7f';
    ASSERT_TRUE(module().writeFile("far.flist", three.substr(0, 16) + beyond));
    ASSERT_EQ(ask(":LIST:DEL:ALL"), "+OK");
    expectError(":SYST:FILE:LOAD:LIST far", "-ERR -222, \"Data out of range\"", "Error: -222, Frequency out of range");
    EXPECT_EQ(blockAnswer(":LIST:DATA?"), three.substr(0, 16));
}

TEST_F(FilesCommands, ALoadWhileAnotherListUserRunsIsRefused)
{
    ASSERT_EQ(ask(kKinds[0].fill + std::string(";:SYST:FILE:STOR:LIST l")), "+OK");
    ASSERT_EQ(ask(kKinds[1].fill + std::string(";:SYST:FILE:STOR:PATT p")), "+OK");

    ASSERT_EQ(ask(":OUTP ON;:PATT ON"), "+OK");
    expectError(":SYST:FILE:LOAD:LIST l", "-ERR -221, \"Settings conflict\"",
                "Error: -221, CONFLICT: a different list is running");
    ASSERT_EQ(ask(":PATT OFF;:LIST ON"), "+OK");
    expectError(":SYST:FILE:LOAD:PATT p", kUserRequest, "Error: -600, CONFLICT: a different list is running");
    ASSERT_EQ(ask(":LIST OFF"), "+OK");
    EXPECT_EQ(ask(":SYST:FILE:LOAD:PATT p;:SYST:FILE:LOAD:LIST l"), "+OK");
}

TEST_F(FilesCommands, DeletingOneFileEachKindAndAll)
{
    for (const char* name : {"a.flist", "b.flist", "a.plist", "a.clist", "x.flist.bak", "x.flist.d"})
        ASSERT_TRUE(module().writeFile(name, "0123456789abcdef"));
    EXPECT_EQ(catalogue(kKinds[0]), (std::map<std::string, std::string>{{"a.flist", "16"}, {"b.flist", "16"}}));

    // A name of no stored kind is refused and removes nothing; the suffix may stand anywhere.
    for (const char* name : {"notes.txt", "reflist", "a.flis", "x.FLIST"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(module().writeFile(name, "kept"));
        expectError(std::string(":SYST:FILE:DEL:FILE ") + name, kNameRefused, refusal(name));
        EXPECT_EQ(file(name), "kept");
    }
    EXPECT_EQ(ask(":SYST:FILE:DEL:FILE x.flist.bak;:SYST:FILE:DEL:FILE a.clist"), "+OK");
    EXPECT_FALSE(exists("x.flist.bak"));
    EXPECT_FALSE(exists("a.clist"));
    EXPECT_EQ(ask(":SYST:FILE:DEL:FILE gone.flist"), kNameRefused);
    EXPECT_TRUE(
        std::regex_match(ask(":SYST:ERR?"), std::regex("Error: -256, deleting /.*/gone\\.flist failure;\\+OK")));

    EXPECT_EQ(ask(":SYST:FILE:DEL:LIST"), "+OK");
    EXPECT_FALSE(exists("a.flist"));
    EXPECT_FALSE(exists("b.flist"));
    EXPECT_TRUE(exists("a.plist"));
    EXPECT_TRUE(exists("x.flist.d"));
    EXPECT_EQ(ask(":SYST:FILE:DEL:PATT;:SYST:FILE:DEL:UCOR"), "+OK");
    EXPECT_FALSE(exists("a.plist"));

    for (const char* name : {"c.flist", "c.plist", "c.clist"}) ASSERT_TRUE(module().writeFile(name, "x"));
    EXPECT_EQ(ask(":SYST:FILE:DEL:ALL"), "+OK");
    for (const char* name : {"c.flist", "c.plist", "c.clist"}) EXPECT_FALSE(exists(name)) << name;
    EXPECT_TRUE(exists("notes.txt"));
    EXPECT_TRUE(exists("x.flist.d"));
    expectNoError();
}

TEST_F(FilesCommands, CataloguesStopAt16383Characters)
{
    // 70 entries of 264 characters: past the limit.
    const std::string stem(245, 'n');
    for (const Kind& kind : kKinds)
        for (int i = 0; i < 70; ++i) ASSERT_TRUE(module().writeFile(stem + std::to_string(100 + i) + kind.suffix, "x"));
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        expectError(command("CAT", kind) + "?", "-ERR -200, \"Execution error\"",
                    "Error: -200, too many files. cannot output all. please delete some");
    }
    // 50 of them fit.
    for (const Kind& kind : kKinds)
        for (int i = 50; i < 70; ++i)
            ASSERT_EQ(ask(":SYST:FILE:DEL:FILE " + stem + std::to_string(100 + i) + kind.suffix), "+OK");
    for (const Kind& kind : kKinds) EXPECT_EQ(catalogue(kind).size(), 50u) << kind.name;
}

TEST_F(FilesCommands, NamesThatLeaveTheFolderTouchNothing)
{
    ASSERT_EQ(ask(kKinds[0].fill + std::string(";") + kKinds[1].fill + ";" + kKinds[2].fill), "+OK");
    std::map<std::string, std::string> held;
    for (const Kind& kind : kKinds) held[kind.name] = blockAnswer(kind.data);
    // Files each refused name would reach, inside and outside the folder.
    ASSERT_TRUE(module().makeFolder("a"));
    for (const Kind& kind : kKinds) {
        for (const std::string& name : {"../x", "a/b", "a\\b", ".x"})
            ASSERT_TRUE(module().writeFile(name + kind.suffix, std::string(kind.bytes, '\x01')));
    }
    const std::map<std::string, std::string> before = filesAround();

    const std::string names[] = {"../x", "a/b", "a\\b", ".x", "..", "", std::string(256, 'n'), "tab\there"};
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            for (const char* verb : {"STOR", "LOAD"})
                expectError(command(verb, kind) + " \"" + name + "\"", kNameRefused, refusal(name));
            if (name.size() < 3) continue;
            expectError(":SYST:FILE:DEL:FILE \"" + name + kind.suffix + "\"", kNameRefused,
                        refusal(name + kind.suffix));
        }
        EXPECT_EQ(blockAnswer(kind.data), held[kind.name]);
    }
    expectError(":SYST:FILE:DEL:FILE \"..\"", kNameRefused, refusal(".."));
    EXPECT_EQ(filesAround(), before);
    EXPECT_EQ(ask(":CORR:FLAT:NAME?"), "UNTITLED;+OK");
}

// A stored name must show in the catalogue answers as it is (";" and "," part them, '"' quotes
// one, "#" could start a block) and fit the file system with its file's temporary name: others
// are refused as invalid names.
TEST_F(FilesCommands, NamesTheCataloguesCannotShowOrTheFolderCannotHoldAreRefused)
{
    ASSERT_EQ(ask(kKinds[0].fill + std::string(";") + kKinds[1].fill + ";" + kKinds[2].fill), "+OK");
    const std::string longest(236, 'n');  // with the suffix and ".", ".tmp" and 8 more: 255
    const struct {
        std::string name;
        std::string quoted;
    } refused[] = {
        {"a;b", "a;b"},
        {"a,b", "a,b"},
        {"a\"b", "a\"\"b"},
        {"x#210", "x#210"},
        {"#9999999999", "#9999999999"},
        {longest + "n", longest + "n"},
    };
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::map<std::string, std::string> before = filesAround();
        for (const auto& c : refused) {
            SCOPED_TRACE(c.name);
            expectError(command("STOR", kind) + " \"" + c.quoted + "\"", kNameRefused, refusal(c.name));
        }
        EXPECT_EQ(filesAround(), before);
        EXPECT_EQ(ask(command("STOR", kind, longest)), "+OK");
        EXPECT_EQ(catalogue(kind),
                  (std::map<std::string, std::string>{{longest + kind.suffix, std::to_string(kind.bytes)}}));
        EXPECT_EQ(ask(kind.clear + std::string(";") + command("LOAD", kind, longest)), "+OK");
    }
}

// Files stored before names were checked: the catalogues show their names with ";", quotes,
// "#", "\\" and control bytes escaped, so each entry stays one value of one result.
TEST_F(FilesCommands, CataloguesEscapeNamesThatWouldReadAsReplyGrammar)
{
    const std::string names[] = {"q;7e9;-3",  "\"quoted", "back\\slash", "line\r\nend",
                                 "-ERR -222", "r#210ab",  "#9999999999", "#15abcde"};
    for (const Kind& kind : kKinds)
        for (const std::string& name : names) ASSERT_TRUE(module().writeFile(name + kind.suffix, "0123456789abcdef"));
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::map<std::string, std::string> expected;
        for (const std::string& name : names) expected[shown(name) + kind.suffix] = "16";
        EXPECT_EQ(catalogue(kind), expected);
    }
    // One reply line, its "+OK" last, and the next query answers its own reply.
    const std::string reply = ask(":SYST:FILE:CAT:LIST?;:SYST:FILE:SIZE?");
    EXPECT_EQ(reply.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), ';'), 2) << reply;
    expectNoError();

    // Such a file still loads, and the correction list answers its name escaped.
    ASSERT_EQ(ask(kKinds[2].fill + std::string(";:SYST:FILE:STOR:UCOR cal")), "+OK");
    ASSERT_TRUE(module().writeFile("#9999999999.clist", file("cal.clist")));
    EXPECT_EQ(ask(":SYST:FILE:LOAD:UCOR \"#9999999999\""), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:NAME?;:CORR:FLAT:POINT:COUN?"), "\\x239999999999;5;+OK");
    expectNoError();
}

// Removals made to fail one file of each kind: the others still go, and the command says so.
class PartialDeletion : public FilesCommands {
protected:
    void SetUp() override
    {
        m_server.environment("KAVRI_SIM_FAIL=delete:b.flist,delete:b.plist,delete:b.clist");
        FilesCommands::SetUp();
    }
    void writeAll()
    {
        for (const Kind& kind : kKinds)
            for (const char* stem : {"a", "b", "c"})
                ASSERT_TRUE(module().writeFile(stem + std::string(kind.suffix), "x"));
    }
    std::set<std::string> left()
    {
        std::set<std::string> names;
        for (const std::string& name : kavri::testsupport::folderNames(module().folder()))
            if (name.find("list") != std::string::npos) names.insert(name);
        return names;
    }
};

TEST_F(PartialDeletion, EachKindRemovesTheOthersAndReportsTheFailure)
{
    const char* const texts[] = {"partial deletion of frequency list files", "partial deletion of pattern list files",
                                 "partial deletion of flatness correction list files"};
    std::set<std::string> expected;
    writeAll();
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(kKinds[k].name);
        expectError(std::string(":SYST:FILE:DEL:") + kKinds[k].name, kUserRequest,
                    std::string("Error: -600, ") + texts[k]);
        EXPECT_TRUE(m_server.waitForOutput(texts[k]));
        expected.insert(std::string("b") + kKinds[k].suffix);
        std::set<std::string> rest = expected;
        for (size_t later = k + 1; later < 3; ++later)
            for (const char* stem : {"a", "b", "c"}) rest.insert(stem + std::string(kKinds[later].suffix));
        EXPECT_EQ(left(), rest);
    }
    EXPECT_EQ(ask(":SYST:FILE:DEL:FILE b.plist"), kNameRefused);
    EXPECT_TRUE(std::regex_match(ask(":SYST:ERR?"), std::regex("Error: -256, deleting /.*/b\\.plist failure;\\+OK")));
}

TEST_F(PartialDeletion, DeleteAllGoesOnPastAFailingKind)
{
    writeAll();
    expectError(":SYST:FILE:DEL:ALL", kUserRequest, "Error: -600, partial deletion of files");
    EXPECT_EQ(left(), (std::set<std::string>{"b.flist", "b.plist", "b.clist"}));
    for (const char* suffix : {".flist", ".plist", ".clist"})
        EXPECT_TRUE(m_server.waitForOutput(std::string("partial deletion of ") + suffix + " files")) << suffix;
    EXPECT_TRUE(exists("notes.txt"));
}

}  // namespace
}  // namespace bsp_server_test
