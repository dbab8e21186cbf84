/*
 * Checks getFileSize and readFile against files made in a temporary root: the sizes of a 10-byte
 * and an empty file, reads capped by the requested size, and negative results for a missing path,
 * a folder and an empty path.
 */
#include "modutils.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kavri::testsupport::TempRoot;

TEST(FileUtils, SizeAndReadOfRegularFiles)
{
    TempRoot root;
    ASSERT_TRUE(root.writeFile("cal/table.csv", "0123456789"));
    ASSERT_TRUE(root.writeFile("cal/empty.csv", ""));
    Utils* utils = Utils::getInstance();

    EXPECT_EQ(utils->getFileSize(root.file("cal/table.csv")), 10);
    EXPECT_EQ(utils->getFileSize(root.file("cal/empty.csv")), 0);

    std::vector<char> buffer(32, 'x');
    EXPECT_EQ(utils->readFile(root.file("cal/table.csv"), buffer.data(), 4), 4);
    // Only four bytes change and the fifth still holds the 'x' fill, so the read stopped at the
    // requested size.
    EXPECT_EQ(std::string(buffer.data(), 5), "0123x");
    EXPECT_EQ(utils->readFile(root.file("cal/table.csv"), buffer.data(), buffer.size()), 10);
    EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
}

TEST(FileUtils, UnreadablePathsAreNegative)
{
    TempRoot root;
    ASSERT_TRUE(root.makeFolder("cal/folder.csv"));
    Utils* utils = Utils::getInstance();
    char buffer[8];
    for (const std::string& path : {root.file("missing.csv"), root.file("cal/folder.csv"), std::string()}) {
        EXPECT_LT(utils->getFileSize(path), 0) << path;
        EXPECT_LT(utils->readFile(path, buffer, sizeof buffer), 0) << path;
    }
}

}  // namespace
