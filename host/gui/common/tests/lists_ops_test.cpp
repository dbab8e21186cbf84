// The list file store on real files in a temporary folder: file names, channel folders,
// listing, the written bytes, replacement that survives a failed write, and the refusals.
#include "gui_common/lists_ops.h"
#include "list_screen.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <climits>
#include <set>
#include <string>

namespace {

using kavri::testsupport::FileSizeLimit;
using kavri::testsupport::folderNames;
using kavri::testsupport::TempRoot;

// Two steps, the second with a dwell unit outside ASCII.
void fillList(ListScreen& screen)
{
    // The first step sets every field, so each key of kListFile's first object comes from here.
    // The values -3.25 and 2.5 check that fractions survive the round trip.
    auto* first = new list_point;
    first->frequency = 2.5;
    first->freq_units = "GHz";
    first->power = -3.25;
    first->dwell_time = 1500;
    first->dwell_units = "ns";
    first->advance = "Wait";
    // The second step sets only frequency and dwell time. Its other keys in kListFile (MHz, power
    // 5, dBm, Run, µs) are the defaults a new point carries.
    auto* second = new list_point;
    second->frequency = 700;
    second->dwell_time = 2;
    screen.points = {first, second};
    // Renumbering after the points are replaced gives the StepNumber 1 and 2 and the Last flags 0
    // and 1 that kListFile expects.
    screen.config.renumber();
}

// One default pattern step, enough for the store to save a pattern file that the list loader must
// refuse.
void fillPattern(PatternScreen& screen)
{
    screen.points = {new pattern_point};
    screen.config.renumber();
}

// What fillList's list looks like on disk.
const char* const kListFile = R"({
    "KavriList": [
        {
            "Advance": "Wait",
            "DwellTime": 1500,
            "DwellUnits": "ns",
            "FreqUnits": "GHz",
            "Frequency": 2.5,
            "Last": 0,
            "Power": -3.25,
            "PowerUnits": "dBm",
            "StepNumber": 1
        },
        {
            "Advance": "Run",
            "DwellTime": 2,
            "DwellUnits": "µs",
            "FreqUnits": "MHz",
            "Frequency": 700,
            "Last": 1,
            "Power": 5,
            "PowerUnits": "dBm",
            "StepNumber": 2
        }
    ]
}
)";

// Each test gets its own temporary root, and the store's base is orvak/list/ inside it, so channel
// 0 lands in orvak/list/1.
class ListsOpsTest : public ::testing::Test {
protected:
    std::string listFolder() const { return m_root.file("orvak/list/1"); }

    TempRoot m_root{false};
    // m_root is declared above m_store, so it is built first and its path is ready when the store
    // is made.
    ListsOps m_store{QString::fromStdString(m_root.file("orvak/list/"))};
    // The list that gets saved and that loads write into; tests compare its JSON to see whether a
    // failed load touched it.
    ListScreen m_list{listLimits()};
};

struct NameCase {
    const char* given;
    const char* stored;
};

TEST(ListsOpsNames, ANameKeepsOnlyItsLastPartTrimmedWithOneJsonEnding)
{
    // Traced: " dir/My List " is trimmed to "dir/My List", cut after the last slash to "My List",
    // and given ".json". Endings count in any letter case (A.JSON, b.Json), while "x.txt" still
    // gains one. A blank name, or one ending in a slash, leaves ".json" alone, and
    // "../../etc/passwd" keeps only "passwd". The blank after the slash in the last case survives,
    // so trimming acts on the whole name.
    const NameCase cases[] = {
        {" dir/My List ", "My List.json"},
        {"A.JSON", "A.JSON"},
        {"x.txt", "x.txt.json"},
        {"", ".json"},
        {"   ", ".json"},
        {"../../etc/passwd", "passwd.json"},
        {"a/b/", ".json"},
        {"b.Json", "b.Json"},
        {"dir/ two words.json", " two words.json"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ListsOps::normalizedFilename(QString::fromUtf8(c.given)).toStdString(), c.stored) << c.given;
}

TEST(ListsOpsNames, ChannelFoldersAreTheOneBasedNumberBelowTheBase)
{
    const ListsOps withSlash(QStringLiteral("/home/u/orvak/list/"));
    const ListsOps withoutSlash(QStringLiteral("/home/u/orvak/pattern"));
    // Channels are zero-based and folders one-based; a base with or without its trailing slash
    // gives one separator.
    EXPECT_EQ(withSlash.channelDirectory(0), QStringLiteral("/home/u/orvak/list/1"));
    EXPECT_EQ(withoutSlash.channelDirectory(3), QStringLiteral("/home/u/orvak/pattern/4"));
    // UINT_MAX plus one appears as 4294967296, so the folder number is worked out in a wider type
    // and does not wrap to 0.
    EXPECT_EQ(withoutSlash.channelDirectory(UINT_MAX), QStringLiteral("/home/u/orvak/pattern/4294967296"));
    // filePath applies both rules together: " a/b " becomes b.json, and channel 1 becomes folder
    // 2.
    EXPECT_EQ(withSlash.filePath(QStringLiteral(" a/b "), 1), QStringLiteral("/home/u/orvak/list/2/b.json"));
}

TEST_F(ListsOpsTest, SavedNameLandsInTheChannelFolderAndNowhereElse)
{
    fillList(m_list);
    QString error;
    ASSERT_TRUE(m_store.save(QStringLiteral(" dir/My List "), 0, m_list.config, error)) << error.toStdString();
    // Only the last part of the name is used, so no "dir" folder appears and channel 0 holds the
    // single file.
    EXPECT_EQ(folderNames(listFolder()), (std::set<std::string>{"My List.json"}));
    EXPECT_EQ(folderNames(m_root.file("orvak/list")), (std::set<std::string>{"1"}));
    // exists normalizes its name as save does, so the bare "My List" finds the file; channel 1's
    // folder does not.
    EXPECT_TRUE(m_store.exists(QStringLiteral("My List"), 0));
    EXPECT_FALSE(m_store.exists(QStringLiteral("My List"), 1));
}

TEST_F(ListsOpsTest, EnumerateCreatesAMissingFolderAndListsOnlyListFilesInCharacterOrder)
{
    // The stale entry shows that enumerate clears its output instead of appending to it.
    QStringList names{QStringLiteral("stale")};
    QString error;
    ASSERT_TRUE(m_store.enumerate(0, names, error)) << error.toStdString();
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(folderNames(listFolder()), std::set<std::string>{});

    for (const char* file : {"orvak/list/1/alpha.json", "orvak/list/1/Beta.json", "orvak/list/1/c.txt",
                             "orvak/list/1/.hidden.json", "orvak/list/1/Upper.JSON", "orvak/list/2/other.json"})
        ASSERT_TRUE(m_root.writeFile(file, "{}"));
    // A folder whose name ends in .json must not be listed.
    ASSERT_TRUE(m_root.makeFolder("orvak/list/1/d.json"));
    // A link to a listable file is left out as well.
    ASSERT_EQ(::symlink("alpha.json", m_root.file("orvak/list/1/link.json").c_str()), 0);
    ASSERT_TRUE(m_store.enumerate(0, names, error));
    // The kept names end in .json in any case, do not start with a dot, and come from channel 0
    // only. They are ordered by character code, so the capitals B and U come before a.
    EXPECT_EQ(names, (QStringList{"Beta.json", "Upper.JSON", "alpha.json"}));
}

TEST_F(ListsOpsTest, AFileInPlaceOfTheFolderOrNoBaseIsRefusedWithAnEmptyList)
{
    // A plain file where folder 1 belongs makes the folder impossible to create.
    ASSERT_TRUE(m_root.writeFile("orvak/list/1", "not a folder"));
    QStringList names{QStringLiteral("stale")};
    QString error;
    EXPECT_FALSE(m_store.enumerate(0, names, error));
    EXPECT_EQ(error, QStringLiteral("Failed to create list directory"));
    // The stale names are cleared even on failure, and save reports the same folder error before
    // writing anything.
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(m_store.save(QStringLiteral("A"), 0, m_list.config, error));
    EXPECT_EQ(error, QStringLiteral("Failed to create list directory"));

    // An empty base is refused by every operation before any path is built; exists answers false
    // instead of giving an error.
    const ListsOps noBase{QString()};
    names = QStringList{QStringLiteral("stale")};
    EXPECT_FALSE(noBase.enumerate(0, names, error));
    EXPECT_EQ(error, QStringLiteral("List base directory is empty"));
    EXPECT_TRUE(names.isEmpty());
    // Clearing between calls shows that each call sets its own text instead of leaving the
    // previous one.
    error.clear();
    EXPECT_FALSE(noBase.erase(QStringLiteral("A"), 0, error));
    EXPECT_EQ(error, QStringLiteral("List base directory is empty"));
    error.clear();
    EXPECT_FALSE(noBase.load(QStringLiteral("A"), 0, m_list.config, error));
    EXPECT_EQ(error, QStringLiteral("List base directory is empty"));
    EXPECT_FALSE(noBase.exists(QStringLiteral("A"), 0));
}

TEST_F(ListsOpsTest, SaveWritesTheIndentedFileAndLoadGivesTheSameSteps)
{
    fillList(m_list);
    QString error;
    ASSERT_TRUE(m_store.save(QStringLiteral("Sweep"), 0, m_list.config, error)) << error.toStdString();
    // Compared byte for byte: four-space indents, keys in the alphabetical order QJsonObject
    // keeps, and a final line end.
    EXPECT_EQ(m_root.readFile("orvak/list/1/Sweep.json"), kListFile);

    ListScreen loaded{listLimits()};
    // A name already carrying .json reaches the same file, because the name rules add no second
    // ending.
    ASSERT_TRUE(m_store.load(QStringLiteral("Sweep.json"), 0, loaded.config, error)) << error.toStdString();
    EXPECT_EQ(loaded.config.toJson(), m_list.config.toJson());

    // Saving again under the name replaces the file as a whole.
    QString ignored;
    ASSERT_TRUE(m_list.config.deleteRow(0, ignored));
    ASSERT_TRUE(m_store.save(QStringLiteral("Sweep"), 0, m_list.config, error)) << error.toStdString();
    ASSERT_TRUE(m_store.load(QStringLiteral("Sweep"), 0, loaded.config, error)) << error.toStdString();
    // The second save replaced the first as a whole: one row remains, and no other file is left
    // beside it.
    EXPECT_EQ(loaded.config.rowCount(), 1);
    EXPECT_EQ(folderNames(listFolder()), (std::set<std::string>{"Sweep.json"}));
}

TEST_F(ListsOpsTest, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNoTemporary)
{
    fillList(m_list);
    QString error;
    ASSERT_TRUE(m_store.save(QStringLiteral("Keep"), 0, m_list.config, error)) << error.toStdString();
    QString added;
    // The added step makes the next document differ from kListFile, so any partial write would
    // show in the file.
    ASSERT_TRUE(m_list.config.addDefault(added));
    {
        const FileSizeLimit limit(100);  // the new document is far longer
        EXPECT_FALSE(m_store.save(QStringLiteral("Keep"), 0, m_list.config, error));
    }
    EXPECT_EQ(error, QStringLiteral("Failed to write list file"));
    // The old file is still exactly kListFile, so the bytes go elsewhere first and the name is
    // replaced only after a whole write.
    EXPECT_EQ(m_root.readFile("orvak/list/1/Keep.json"), kListFile);
    EXPECT_EQ(folderNames(listFolder()), (std::set<std::string>{"Keep.json"}));
}

TEST_F(ListsOpsTest, BlankNamesAndFoldersInTheWayAreRefused)
{
    fillList(m_list);
    QString error;
    // A name of only blanks and a tab is refused before any folder is made, so not even orvak
    // appears.
    EXPECT_FALSE(m_store.save(QStringLiteral(" \t "), 0, m_list.config, error));
    EXPECT_EQ(error, QStringLiteral("Filename is empty"));
    EXPECT_FALSE(kavri::testsupport::pathExists(m_root.file("orvak")));

    // A non-empty folder named Taken.json stands where the file would go, so opening for writing
    // fails and the folder stays.
    ASSERT_TRUE(m_root.makeFolder("orvak/list/1/Taken.json/inside"));
    EXPECT_FALSE(m_store.save(QStringLiteral("Taken"), 0, m_list.config, error));
    EXPECT_EQ(error, QStringLiteral("Failed to open list file for writing"));
    EXPECT_EQ(folderNames(listFolder()), (std::set<std::string>{"Taken.json"}));
}

TEST_F(ListsOpsTest, EraseRemovesOnlyAnExistingFile)
{
    fillList(m_list);
    QString error;
    ASSERT_TRUE(m_store.save(QStringLiteral("Gone"), 0, m_list.config, error));
    // erase normalizes its name too, so the blanks around "Gone" still find the file.
    ASSERT_TRUE(m_store.erase(QStringLiteral(" Gone "), 0, error)) << error.toStdString();
    EXPECT_FALSE(m_store.exists(QStringLiteral("Gone"), 0));

    // A second erase of the same name fails instead of counting as done.
    EXPECT_FALSE(m_store.erase(QStringLiteral("Gone"), 0, error));
    EXPECT_EQ(error, QStringLiteral("List file does not exist"));

    // A folder with contents under a list name cannot be removed as a file.
    ASSERT_TRUE(m_root.makeFolder("orvak/list/1/Dir.json/inside"));
    EXPECT_FALSE(m_store.erase(QStringLiteral("Dir"), 0, error));
    EXPECT_EQ(error, QStringLiteral("Failed to delete list file"));

    // A dangling link is an entry of its own and goes like a file.
    ASSERT_EQ(::symlink("nowhere.json", m_root.file("orvak/list/1/Dangling.json").c_str()), 0);
    // exists and erase look at the entry itself and not at its target, so a link to nothing counts
    // as present.
    EXPECT_TRUE(m_store.exists(QStringLiteral("Dangling"), 0));
    EXPECT_TRUE(m_store.erase(QStringLiteral("Dangling"), 0, error)) << error.toStdString();
}

// One bad file per case: a label for reports, the bytes to write, and the expected error text.
struct LoadFailure {
    const char* what;
    std::string content;  // written as the file "Bad.json"
    const char* error;
};

TEST_F(ListsOpsTest, AFileThatIsNotAWholeListFailsWithItsTextAndKeepsTheShownList)
{
    // A valid list file padded beyond the size limit: only its length is wrong.
    std::string tooLong = kListFile;
    // The valid list followed by blanks, which JSON ignores, so only the size can make it fail.
    tooLong.resize(17u * 1024u * 1024u, ' ');
    const LoadFailure cases[] = {
        {"empty file", "", "Invalid list JSON file"},
        {"not JSON", "KavriList: []", "Invalid list JSON file"},
        {"an array, not an object", "[{}]", "Invalid list JSON file"},
        {"17 MiB", tooLong, "Invalid list JSON file"},
        {"a pattern member only", R"({"KavriPattern": [{"OnTime": 5}]})", "List JSON root is missing"},
        {"root not an array", R"({"KavriList": {"Frequency": 5}})", "List JSON root is missing"},
        {"no steps", R"({"KavriList": []})", "List file contains no steps"},
    };
    fillList(m_list);
    // Every failure must leave the list equal to this, so a load has to check the whole file
    // before changing the config.
    const QJsonArray shown = m_list.config.toJson();
    for (const LoadFailure& c : cases) {
        ASSERT_TRUE(m_root.writeFile("orvak/list/1/Bad.json", c.content)) << c.what;
        QString error;
        EXPECT_FALSE(m_store.load(QStringLiteral("Bad"), 0, m_list.config, error)) << c.what;
        EXPECT_EQ(error.toStdString(), c.error) << c.what;
        EXPECT_EQ(m_list.config.toJson(), shown) << c.what;
    }

    // A pattern saved by the store itself, loaded as a frequency list.
    PatternScreen pattern{patternLimits()};
    fillPattern(pattern);
    QString error;
    // The store saves a pattern under the pattern root, so the list loader finds no list root.
    ASSERT_TRUE(m_store.save(QStringLiteral("Pattern"), 0, pattern.config, error)) << error.toStdString();
    EXPECT_FALSE(m_store.load(QStringLiteral("Pattern"), 0, m_list.config, error));
    EXPECT_EQ(error, QStringLiteral("List JSON root is missing"));
    EXPECT_EQ(m_list.config.toJson(), shown);
    // The same file loads into a pattern config, so the root that is checked depends on the config
    // passed in.
    EXPECT_TRUE(m_store.load(QStringLiteral("Pattern"), 0, pattern.config, error)) << error.toStdString();

    ASSERT_TRUE(m_root.makeFolder("orvak/list/1/Folder.json"));
    // A missing name and a folder under the name both fail at opening, with the same text.
    for (const char* name : {"Missing", "Folder"}) {
        QString error;
        EXPECT_FALSE(m_store.load(QString::fromUtf8(name), 0, m_list.config, error)) << name;
        EXPECT_EQ(error, QStringLiteral("Failed to open list file")) << name;
        EXPECT_EQ(m_list.config.toJson(), shown) << name;
    }
}

TEST_F(ListsOpsTest, AFileJustAtTheSizeLimitLoads)
{
    std::string padded = kListFile;
    // Padding to exactly kMaxFileSize bytes with blanks shows that the limit itself is allowed.
    padded.resize(ListsOps::kMaxFileSize, ' ');
    ASSERT_TRUE(m_root.writeFile("orvak/list/1/Big.json", padded));
    QString error;
    EXPECT_TRUE(m_store.load(QStringLiteral("Big"), 0, m_list.config, error)) << error.toStdString();
    EXPECT_EQ(m_list.config.rowCount(), 2);
}

}  // namespace
