#include "landscape/citylayer.h"

#include <cmath>

#include <gtest/gtest.h>

#include <nbx/data/memorydataresource.h>
#include <nbx/math/ray.h>
#include <zmt/core/terrain/frame/geotransformation.h>
#include <zmt/raster/gdal/coordinatesystem.h>

#include "landscape/errors.h"
#include "support/zmtrun.h"

namespace {

using Point = CityLayer::Point;
using ZMT::CORE::GeoTransformation;

constexpr double s_x = 370000.25, s_y = 5800000.5, s_height = 40.0;

/// A prism of 3 by 2 by 5 m, whose foot is at the place above.
class CityLayerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_files = std::make_unique<RunFolder>();
        const RunResult run = runProcess(ZMT_EXECUTABLE,
                                         {"build", "city", ZMT_DATA_DIR "/../tests/data/models/prism.obj",
                                          "--up", "z", "--at", "370000.25,5800000.5,40", "--system",
                                          "EPSG:32633", "--atlas-size", "64", "--out", path()},
                                         *s_files);
        ASSERT_EQ(0, run.status) << run.errors;
    }
    static void TearDownTestSuite() { s_files.reset(); }
    void SetUp() override { GeoTransformation::setNBXOrigin({s_x - 100.0, 10.0, s_y - 100.0}); }
    void TearDown() override { GeoTransformation::setNBXOrigin({}); }

    static std::string path() { return s_files->out("p.city"); }
    /// From the west, so high above the ground of the map.
    static NBX::Ray ray(double height) {
        const Point from = GeoTransformation::geo2nbxTf({s_x - 50.0, height, s_y + 1.0});
        return {from, {1.0, 0.0, 0.0}};
    }

    static double s_noGround(const Point & /*place*/) { return std::nan(""); }
    static inline std::unique_ptr<RunFolder> s_files;
};

TEST_F(CityLayerTest, HitsAreToldInMapCoordinates) {
    CityLayer layer(path(), {});
    for (const double exaggeration : {1.0, 5.0, 0.75}) {
        // Its foot is 30 m above the origin of the scene.
        const double lift = (exaggeration - 1.0) * 30.0;
        layer.place(exaggeration, s_noGround);
        EXPECT_FALSE(layer.hit(ray(s_height + lift + 5.5)));
        const auto hit = layer.hit(ray(s_height + lift + 2.0));
        ASSERT_TRUE(hit) << exaggeration;
        EXPECT_NEAR(s_height + 2.0, hit->place.y, 1e-3) << "as it was built";
        EXPECT_NEAR(s_y + 1.0, hit->place.z, 1e-3);
        EXPECT_NEAR(hit->place.x - (s_x - 50.0), hit->distance, 1e-3);
        EXPECT_EQ(&layer, hit->layer);
        ASSERT_TRUE(hit->model);
        EXPECT_EQ("prism", hit->model->name);
        EXPECT_EQ("prism.obj", hit->model->source);
    }
}

/// The middle of a wall lies in the box of a tree, which has its leaves in two corners of that.
TEST_F(CityLayerTest, TheModelIsTheOneWhoseTriangleIsHit) {
    const RunFolder folder;
    const std::string wall =
        folder.write("wall.obj", "v -10 0 0\nv 10 0 0\nv 10 0 8\nv -10 0 8\nv -10 0.5 0\nv 10 0.5 0\n"
                                 "v 10 0.5 8\nf 1 2 3\nf 1 3 4\nf 5 6 7\n");
    const std::string tree = folder.write("tree.obj", "v -1 -1 3\nv -0.9 -1 3\nv -1 -1 3.1\n"
                                                      "v 1 1 4\nv 0.9 1 4\nv 1 1 4.1\nf 1 2 3\nf 4 5 6\n");
    const RunResult run =
        runProcess(ZMT_EXECUTABLE,
                   {"build", "city", wall, tree, "--up", "z", "--at", "370000.25,5800000.5,40", "--system",
                    "EPSG:32633", "--out", folder.out("w.city")},
                   folder);
    ASSERT_EQ(0, run.status) << run.errors;
    CityLayer layer(folder.out("w.city"), {});
    layer.place(1.0, s_noGround);
    const auto nameAt = [&](double x, double height) {
        const Point from = GeoTransformation::geo2nbxTf({s_x + x, s_height + height, s_y - 50.0});
        const Point to = GeoTransformation::geo2nbxTf({s_x + x, s_height + height, s_y});
        const auto hit = layer.hit(NBX::Ray(from, to - from));
        return hit && hit->model ? hit->model->name : "";
    };
    EXPECT_EQ("wall", nameAt(0.0, 3.5));
    EXPECT_EQ("wall", nameAt(5.0, 3.5));
    EXPECT_EQ("tree", nameAt(-0.99, 3.01));
}

TEST_F(CityLayerTest, WhatIsNotDrawnIsNotHit) {
    CityLayer layer(path(), {});
    layer.place(1.0, s_noGround);
    layer.setShown(false);
    EXPECT_FALSE(layer.isShown());
    EXPECT_FALSE(layer.hit(ray(s_height + 2.0)));
    layer.setShown(true);
    EXPECT_TRUE(layer.hit(ray(s_height + 2.0)));
}

TEST_F(CityLayerTest, TheNearestOfAllIsHit) {
    std::vector<CityLayer> layers;
    EXPECT_FALSE(nearestHit(layers, ray(s_height + 2.0)));
    for (int i = 0; i < 3; ++i)
        layers.emplace_back(path(), CityOptions());
    // The prism leans back, so that the ray meets it the earlier the lower that is.
    const double exaggerations[] = {1.03, 0.97, 1.0};
    for (int i = 0; i < 3; ++i)
        layers[i].place(exaggerations[i], s_noGround);
    double nearest = HUGE_VAL;
    const CityLayer * expected = nullptr;
    for (const CityLayer & layer : layers) {
        const auto hit = layer.hit(ray(s_height + 2.5));
        ASSERT_TRUE(hit);
        if (hit->distance < nearest) expected = &layer;
        nearest = std::min(nearest, hit->distance);
    }
    EXPECT_EQ(expected, nearestHit(layers, ray(s_height + 2.5))->layer);
}

TEST_F(CityLayerTest, ALookIsThatOfAllItsTrees) {
    CityLayer layer(path(), {{}, {2.5, 300.0}});
    EXPECT_DOUBLE_EQ(2.5, layer.look().quality);
    ASSERT_FALSE(layer.city().trees().empty());
    for (const auto & tree : layer.city().trees()) {
        EXPECT_DOUBLE_EQ(2.5, tree->getQualityFactor());
        EXPECT_TRUE(tree->maxDistanceEnabled());
        EXPECT_DOUBLE_EQ(300.0, tree->maxDistance());
    }
    layer.setLook({});
    for (const auto & tree : layer.city().trees()) {
        EXPECT_DOUBLE_EQ(1.0, tree->getQualityFactor());
        EXPECT_FALSE(tree->maxDistanceEnabled());
    }
    EXPECT_FALSE(layer.look().distance);
}

TEST_F(CityLayerTest, BytesStandForTheFile) {
    const std::string bytes = readWhole(path());
    const NBX::SO<NBX::MemoryDataResource> data(new NBX::MemoryDataResource(unsigned(bytes.size()), true));
    std::copy(bytes.begin(), bytes.end(), static_cast<char *>(data->pointer()));
    const CityLayer layer("http://me:secret@host/town/p.city?key=hidden", {}, data);
    EXPECT_EQ("http://host/town/p.city", layer.name());
    ASSERT_EQ(1U, layer.pagingFiles().size());
    EXPECT_EQ("http://me:secret@host/town/p.1.opaque.city?key=hidden", layer.pagingFiles().front().path);
    EXPECT_THROW(CityLayer("http://host/p.city", {}, new NBX::MemoryDataResource(0, true)), std::exception);
}

TEST_F(CityLayerTest, StandsInItsOwnSystemAlone) {
    const CityLayer layer(path(), {});
    EXPECT_NO_THROW(layer.checkSystem(layer.city().reference()));
    EXPECT_THROW(layer.checkSystem(ZMT::RASTER::CoordinateSystem::parse("EPSG:32616")), DataError);
}

} // namespace
