#include "scene/scene.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "landscape/errors.h"
#include "support/zmtrun.h"

#include <nbx/data/objectsaver.h>
#include <nbx/object/exception.h>

namespace {

using ZMT::UTIL::CameraPosition;

class SceneTest : public testing::Test {
protected:
    /// With a value of its own in every field.
    Scene full() const {
        Scene scene;
        LandscapeOptions & o = scene.landscape;
        o.terrain = folder_.write("heights.tif", "x");
        o.images = {folder_.write("a.tif", "x"), folder_.write("b.tif", "x")};
        o.overlays = {{folder_.write("roads.gpkg", "x"), "main", "color=#d04030, width=2"}};
        o.cities.files = {folder_.write("town.city", "x")};
        o.cities.look = {2.5, 700.0};
        o.tracks = {{folder_.write("way.gpx", "x")}, "+5"};
        o.draped = {folder_.write("dam.geojson", "x")};
        o.fillVoids = true;
        o.crs = "EPSG:32645";
        o.look.bands.resize(2);
        o.look.bands[1].setBands("3,2,1");
        o.look.stretches.resize(1);
        o.look.stretches[0].setStretch("0.125,7e3");
        o.look.opacities = {0.1, 0.9};
        o.look.cache = false;
        o.drapeLift = 1.5;
        o.light = Sunlight{{0.0, 0.6, 0.8}, 0.3};
        o.lighting = Lighting::Dynamic;
        o.shadeImages = false;
        o.method = TerrainMethod::Tree;
        o.tree.maxVertices = 300;
        o.flood = FloodOptions{12.5, {0.25F, 0.5F, 0.75F, 1.0F}};
        o.contours = 12.5;
        o.exaggeration = 2.0;
        o.key = 77;
        scene.look.layers = {{"colours", 0, true, 1.0}, {"a", 0, false, 0.25}, {"a", 1, true, 0.0}};
        scene.look.tracks = {{false, 0.75}, {}};
        scene.look.floodOpacity = 0.125;
        scene.look.overlays = {{"Wege Süd", false, 0.3}, {"b", true, 1.0, "width=3"}};
        scene.look.cities = {{false, {0.5, {}}}, {true, {1.0, 50.0}}};
        scene.look.exaggeration = 3.0;
        scene.look.isFlooded = true;
        scene.look.floodHeight = 14.0;
        scene.look.tints = {{-5.0, {0.0F, 0.25F, 1.0F}}, {1.5e3, {1.0F, 0.5F, 0.0F}}};
        scene.look.grid = MapGrid::Kind::Degrees;
        scene.look.sun = SunMoment{1.7e9, 345, 86.9, 27.98};
        scene.view = {1.0, 2.0, 3.5, 4.0, 5.0, 1.0 / 3.0};
        scene.errors.geometry = 4.5;
        scene.errors.texture = 1.25;
        scene.wireframe = scene.patches = true;
        scene.trackTime = 1.7e9;
        const NBX::SO<CameraPosition> place(
            new CameraPosition(L"Gipfel \u00e4", {1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {0.0, 1.0, 0.0}));
        place->setDuration(7.5);
        place->setIsCircle(true);
        scene.bookmarks = {{place, {1, 2, 3}}, {place, {}}};
        return scene;
    }
    std::string path() const { return folder_.out("all.zmt"); }
    Scene roundTrip(const Scene & scene) const {
        writeScene(scene, path());
        return readScene(path()).scene;
    }
    /// What reading says.
    std::string failure(const std::string & file) const {
        try {
            readScene(file);
        } catch (const std::exception & error) {
            return error.what();
        }
        return "";
    }

    RunFolder folder_;
};

TEST_F(SceneTest, ComesBackAsItWasStored) {
    const Scene stored = full(), read = roundTrip(stored);
    const LandscapeOptions &a = stored.landscape, &b = read.landscape;
    EXPECT_EQ(a.terrain, b.terrain);
    EXPECT_EQ(a.images, b.images);
    ASSERT_EQ(b.overlays.size(), 1U);
    EXPECT_EQ(a.overlays[0].file, b.overlays[0].file);
    EXPECT_EQ(a.overlays[0].layer, b.overlays[0].layer);
    EXPECT_EQ(a.overlays[0].style, b.overlays[0].style);
    EXPECT_EQ(a.cities.files, b.cities.files);
    EXPECT_EQ(a.cities.look.quality, b.cities.look.quality);
    EXPECT_EQ(a.cities.look.distance, b.cities.look.distance);
    EXPECT_EQ(a.tracks.files, b.tracks.files);
    EXPECT_EQ(a.tracks.time, b.tracks.time);
    EXPECT_EQ(a.draped, b.draped);
    EXPECT_TRUE(b.fillVoids);
    EXPECT_EQ(a.crs, b.crs);
    EXPECT_FALSE(b.look.cache);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(a.look.lookOf(i).colors.text(), b.look.lookOf(i).colors.text());
    EXPECT_EQ(a.look.opacities, b.look.opacities);
    EXPECT_EQ(a.drapeLift, b.drapeLift);
    ASSERT_TRUE(b.light);
    EXPECT_EQ(a.light->direction, b.light->direction);
    EXPECT_EQ(a.light->ambient, b.light->ambient);
    EXPECT_EQ(a.lighting, b.lighting);
    EXPECT_EQ(a.shadeImages, b.shadeImages);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.tree.maxVertices, b.tree.maxVertices);
    ASSERT_TRUE(b.flood);
    EXPECT_EQ(a.flood->height, b.flood->height);
    EXPECT_EQ(a.flood->color, b.flood->color);
    EXPECT_EQ(a.contours, b.contours);
    EXPECT_EQ(a.exaggeration, b.exaggeration);
    EXPECT_TRUE(stored.look == read.look);
    EXPECT_EQ(stored.view, read.view);
    EXPECT_EQ(stored.errors.geometry, read.errors.geometry);
    EXPECT_EQ(stored.errors.texture, read.errors.texture);
    EXPECT_TRUE(read.wireframe && read.patches);
    EXPECT_EQ(stored.trackTime, read.trackTime);
    ASSERT_EQ(read.bookmarks.size(), 2U);
    EXPECT_EQ(read.bookmarks[0].position->getName(), L"Gipfel \u00e4");
    EXPECT_EQ(read.bookmarks[0].position->getTo(), (CameraPosition::Vector(4.0, 5.0, 6.0)));
    EXPECT_EQ(read.bookmarks[0].position->getDuration(), 7.5);
    EXPECT_TRUE(read.bookmarks[0].position->getIsCircle());
    EXPECT_EQ(read.bookmarks[0].picture, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(read.bookmarks[1].picture.empty());
}

TEST_F(SceneTest, WhatWasNotToldIsNotThere) {
    Scene scene;
    scene.landscape.terrain = folder_.write("heights.tif", "x");
    const Scene read = roundTrip(scene);
    EXPECT_FALSE(read.landscape.light || read.landscape.lighting || read.landscape.shadeImages ||
                 read.landscape.flood || read.landscape.tree.maxVertices ||
                 read.landscape.cities.look.distance || read.trackTime || read.look.sun);
    EXPECT_TRUE(read.landscape.images.empty() && read.landscape.look.bands.empty() && read.bookmarks.empty());
}

TEST_F(SceneTest, NoSecretIsStored) {
    Scene scene = full();
    scene.landscape.images = {"http://name:secret@host/a.zts"};
    EXPECT_EQ(roundTrip(scene).landscape.key, 0U);
    EXPECT_EQ(readWhole(path()).find("secret"), std::string::npos);
}

TEST_F(SceneTest, IsToldByItsSuffixOrItsContent) {
    writeScene(full(), path());
    EXPECT_TRUE(isSceneFile(path()));
    const std::string renamed = folder_.out("scene.bin");
    std::filesystem::copy_file(path(), renamed);
    EXPECT_TRUE(isSceneFile(renamed));
    EXPECT_TRUE(isSceneFile(folder_.write("damaged.zmt", "x")));
    EXPECT_FALSE(isSceneFile(folder_.write("heights.tif", "x")));
    EXPECT_FALSE(isSceneFile("http://host/a.zmt"));
    const std::string other = folder_.out("other.nbx");
    NBX::ObjectSaver::write(full().bookmarks[0].position.get(), other);
    EXPECT_FALSE(isSceneFile(other));
}

TEST_F(SceneTest, EveryCutFileIsRefused) {
    writeScene(full(), path());
    const std::string bytes = readWhole(path());
    EXPECT_NE(failure(folder_.write("cut.zmt", "")), "");
    for (std::size_t length = 1; length < bytes.size(); length += 7)
        EXPECT_NE(failure(folder_.write("cut.zmt", bytes.substr(0, length))).find("is no scene, or damaged"),
                  std::string::npos)
            << length;
}

TEST_F(SceneTest, NumbersThatNoSceneHasAreRefused) {
    const auto failureOf = [&](const auto & change) {
        Scene scene = full();
        change(scene);
        writeScene(scene, path());
        return failure(path());
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(failureOf([](Scene &) {}), "");
    EXPECT_EQ(failureOf([](Scene & s) { s.errors.geometry = s.errors.texture = 0.0; }), "") << "full detail";
    const std::string damaged = path() + ": is damaged: it has numbers that no scene has";
    EXPECT_EQ(failureOf([&](Scene & s) { s.view[2] = nan; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.errors.texture = -1.0; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.errors.geometry = -1.0; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.landscape.look.opacities[1] = nan; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.landscape.lighting = Lighting(9); }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.landscape.method = TerrainMethod(-1); }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.overlays[0].opacity = 2.0; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.cities[0].look.quality = 0.0; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.bookmarks[0].position->setFrom({nan, 0.0, 0.0}); }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.landscape.light->direction = {2.0, 0.0, 0.0}; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.tints[0].height = nan; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.tints[1].height = -6.0; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.tints[1].color[2] = 1.5F; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.grid = MapGrid::Kind(3); }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.sun->time = nan; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.sun->zone = 2000; }), damaged);
    EXPECT_EQ(failureOf([&](Scene & s) { s.look.sun->latitude = 91.0; }), damaged);
    EXPECT_NE(failureOf([&](Scene & s) { s.landscape.contours = -1.0; }).find("--contours"),
              std::string::npos);
    EXPECT_NE(failureOf([&](Scene & s) { s.landscape.exaggeration = -1.0; }).find("exaggeration"),
              std::string::npos);
}

TEST_F(SceneTest, MovedWithItsFilesItFindsThem) {
    const std::filesystem::path before = folder_.path() / "in", after = folder_.path() / "moved";
    writeScene(full(), (before / "all.zmt").string());
    std::filesystem::rename(before, after);
    const ReadScene read = readScene((after / "all.zmt").string());
    EXPECT_TRUE(read.missing.empty());
    EXPECT_EQ(read.scene.landscape.terrain, (after / "heights.tif").string());
    EXPECT_EQ(read.scene.landscape.images[1], (after / "b.tif").string());
}

TEST_F(SceneTest, AFailedWriteLeavesTheOldOne) {
    writeScene(full(), path());
    std::filesystem::permissions(path(), std::filesystem::perms::owner_read);
    Scene other = full();
    other.look.exaggeration = 5.0;
    EXPECT_THROW(writeScene(other, path()), NBX::IOException);
    EXPECT_EQ(readScene(path()).scene.look.exaggeration, 3.0);
    EXPECT_EQ(folder_.results().size(), 1U);
}

} // namespace
