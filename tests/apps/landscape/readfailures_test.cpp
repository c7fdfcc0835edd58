#include "landscape/readfailures.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <nbx/object/stringutils.h>
#include <zmt/core/terrain/geometry/grid/asyncgridterrain.h>

#include "landscape/errors.h"
#include "support/smallgeotiff.h"
#include "support/zmtrun.h"

namespace {

using ZMT::CORE::GRID::AsyncGridTerrain;

TEST(ReadFailures, AreOneLine) {
    const ReadFailure first{"a.ztt", 100, 20, "it is gone", 3.2}, second{"b.zts", 5, 6, "too late", 1.0};
    EXPECT_EQ("", summaryOf({}));
    EXPECT_EQ("1 part cannot be read: it is gone; next try in 4 s", summaryOf({first}));
    EXPECT_EQ("2 parts cannot be read: it is gone; next try in 1 s", summaryOf({first, second}));
    EXPECT_EQ("1 part cannot be read: it is gone; tried again now",
              summaryOf({{"a", 1, 2, "it is gone", 0.0}}));
    const ReadFailure closed{"c.city", 0, 0, "it cannot be opened", 0.0, true};
    EXPECT_EQ("1 part cannot be read: it cannot be opened; tried again on request", summaryOf({closed}));
    EXPECT_EQ("2 parts cannot be read: it cannot be opened; next try in 4 s", summaryOf({closed, first}));
}

TEST(ReadFailures, OfAPictureAreAnErrorOrAWarning) {
    const std::string terrain = "http://me:secret@host/t.ztt?key=hidden";
    const auto errorOf = [&](unsigned missing) -> std::string {
        try {
            giveUpPicture(missing, terrain, false);
        } catch (const DataError & error) {
            return error.what();
        }
        return "";
    };
    const std::string begin = "http://host/t.ztt: nothing more arrives; ";
    const std::string end = "; try again later, or give --allow-incomplete";
    EXPECT_EQ(begin + "the picture is not complete" + end, errorOf(0));
    EXPECT_EQ(begin + "1 tile that the picture needs is missing" + end, errorOf(1));
    EXPECT_EQ(begin + "12 tiles that the picture needs are missing" + end, errorOf(12));
    testing::internal::CaptureStderr();
    giveUpPicture(2, terrain, true);
    EXPECT_EQ("zmt: warning: " + begin + "2 tiles that the picture needs are missing\n",
              testing::internal::GetCapturedStderr());
}

TEST(ReadFailures, AreThoseOfTheFilesThatAreOpen) {
    const RunFolder folder;
    SmallGeoTiff tiff{64, 64};
    for (unsigned i = 0; i < 64 * 64; ++i)
        tiff.heights.push_back(float(i * 7919 % 1013));
    const std::string path = folder.out("t.ztt");
    ASSERT_EQ(0, runProcess(ZMT_EXECUTABLE,
                            {"build", "terrain", folder.write("h.tif", tiff.encode()), path, "--level", "3",
                             "--lighting", "none"},
                            folder)
                     .status);
    EXPECT_TRUE(readFailures().empty());
    {
        const auto terrain = AsyncGridTerrain::load(NBX::StringUtils::Utf8String2WString(path));
        ASSERT_TRUE(terrain);
        std::filesystem::resize_file(path, 300);
        const auto middle = terrain->geoBoundingBox().point(0.4, 0.5, 0.4);
        EXPECT_TRUE(terrain->heightWithin(5.0, middle).isCoarse);
        const std::vector<ReadFailure> failures = readFailures();
        ASSERT_EQ(1U, failures.size());
        EXPECT_EQ(path, failures.front().file);
        EXPECT_EQ("the file was cut", failures.front().reason);
        EXPECT_GT(failures.front().offset, 0U);
        EXPECT_GT(failures.front().size, 128U);
        EXPECT_GT(failures.front().secondsToRetry, 0.0);
        EXPECT_LE(failures.front().secondsToRetry, 1.0);
    }
    EXPECT_TRUE(readFailures().empty());
}

} // namespace
