#include "scene/scenelinks.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "landscape/errors.h"
#include "support/zmtrun.h"

#include <nbx/object/stringutils.h>
#include <zmt/core/misc/externallinksolver.h>

namespace {

using NBX::StringUtils;
using ZMT::UTIL::ExternalLinkSolver;

/// A folder "in" with files, and an application that answers questions.
class SceneLinksTest : public testing::Test {
protected:
    SceneLinksTest() {
        asked_.clear();
        answer_ = {};
        ExternalLinkSolver::resetModified();
        ExternalLinkSolver::setPickFileCallback([](int kind, std::wstring & name) {
            asked_.push_back({kind, StringUtils::WString2Utf8String(name)});
            const std::string chosen = answer_ ? answer_(asked_.back().second) : "";
            name = StringUtils::Utf8String2WString(chosen);
            return !chosen.empty();
        });
    }
    ~SceneLinksTest() override {
        ExternalLinkSolver::setPickFileCallback(nullptr);
        ExternalLinkSolver::resetModified();
    }
    std::string file(const std::string & name) const {
        std::filesystem::create_directories(std::filesystem::path(folder_.in(name)).parent_path());
        return folder_.write(name, "x");
    }
    std::string in() const { return folder_.in(""); }

    RunFolder folder_;
    static inline std::vector<std::pair<int, std::string>> asked_;
    static inline std::function<std::string(const std::string &)> answer_;
};

TEST_F(SceneLinksTest, AFolderThatMovedAsAWholeHasItsFiles) {
    LandscapeOptions options;
    options.terrain = "/old/place/heights.tif";
    options.images = {"/old/place/below/image.tif", "/old/beside.tif"};
    const std::string heights = file("moved/heights.tif"), image = file("moved/below/image.tif"),
                      beside = file("beside.tif");
    EXPECT_TRUE(findLinks(options, "/old/place/", folder_.in("moved")).empty());
    EXPECT_EQ(options.terrain, heights);
    EXPECT_EQ(options.images, (std::vector{image, beside}));
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(ExternalLinkSolver::modified());
}

TEST_F(SceneLinksTest, TheCopyBesideTheSceneComesBeforeTheFileThatWasThere) {
    LandscapeOptions options;
    options.terrain = file("first/heights.tif");
    const std::string copy = file("second/heights.tif");
    findLinks(options, folder_.in("first"), folder_.in("second"));
    EXPECT_EQ(options.terrain, copy);
}

TEST_F(SceneLinksTest, ASceneThatMovedAloneFindsItsFilesWhereTheyWere) {
    LandscapeOptions options;
    options.terrain = file("data/heights.tif");
    const std::string before = options.terrain;
    findLinks(options, folder_.in("data"), folder_.in("elsewhere"));
    EXPECT_EQ(options.terrain, before);
}

TEST_F(SceneLinksTest, OneAnswerIsEnoughForFilesThatMovedTogether) {
    LandscapeOptions options;
    options.terrain = "/gone/heights.tif";
    options.images = {"/gone/image.tif"};
    const std::string heights = file("new/heights.tif"), image = file("new/image.tif");
    answer_ = [&](const std::string &) { return heights; };
    EXPECT_TRUE(findLinks(options, "/scenes", in()).empty());
    ASSERT_EQ(asked_.size(), 1U);
    EXPECT_EQ(asked_[0], std::pair(int(LinkKind::Terrain), std::string("/gone/heights.tif")));
    EXPECT_EQ(options.images, std::vector{image});
    EXPECT_TRUE(ExternalLinkSolver::modified());
}

TEST_F(SceneLinksTest, WhatNobodyKnowsIsLeftOutWithItsLook) {
    LandscapeOptions options;
    options.terrain = file("heights.tif");
    const std::string second = file("b.tif");
    options.images = {"/gone/a.tif", second};
    options.look.opacities = {0.25, 0.75};
    options.look.gammas = {{}}; // of all
    options.overlays = {{"/gone/roads.gpkg", "", ""}, {second, "", "/gone/x.style"}};
    options.tracks = {{"/gone/way.gpx"}, "+5"};
    EXPECT_EQ(
        findLinks(options, in(), in()),
        (std::vector<std::string>{"/gone/a.tif", "/gone/way.gpx", "/gone/roads.gpkg", "/gone/x.style"}));
    EXPECT_EQ(options.images, std::vector{second});
    EXPECT_EQ(options.look.opacities, std::vector{0.75});
    EXPECT_EQ(options.look.gammas.size(), 1U);
    ASSERT_EQ(options.overlays.size(), 1U);
    EXPECT_EQ(options.overlays[0].style, "");
    EXPECT_EQ(options.tracks.time, "");
    EXPECT_EQ(asked_.size(), 4U);
    EXPECT_EQ(asked_[3].first, int(LinkKind::Style));
}

TEST_F(SceneLinksTest, ATerrainThatIsMissingFails) {
    LandscapeOptions options;
    options.terrain = "/gone/heights.tif";
    EXPECT_THROW(findLinks(options, in(), in()), DataError);
}

TEST_F(SceneLinksTest, AnAnswerThatIsNoFileCountsAsNone) {
    LandscapeOptions options;
    options.terrain = file("heights.tif");
    options.images = {"/gone/a.tif"};
    answer_ = [](const std::string &) { return "/gone/too.tif"; };
    EXPECT_EQ(findLinks(options, in(), in()).size(), 1U);
    EXPECT_TRUE(options.images.empty());
}

TEST_F(SceneLinksTest, UrlsStayAndLoseTheirLogins) {
    LandscapeOptions options;
    options.terrain = "http://name:secret@host/country.ztt?a=b";
    options.images = {"/vsicurl/http://name:secret@host/image.tif"};
    settleLinks(options);
    EXPECT_EQ(options.terrain, "http://host/country.ztt?a=b");
    EXPECT_EQ(options.images[0], "/vsicurl/http://host/image.tif");
    EXPECT_TRUE(findLinks(options, in(), in()).empty());
    EXPECT_EQ(options.terrain, "http://host/country.ztt?a=b");
    EXPECT_TRUE(asked_.empty());
}

} // namespace
