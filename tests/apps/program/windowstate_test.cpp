#include "program/windowstate.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include <support/environmentvariable.h>
#include <support/recordedreports.h>
#include <support/zmtrun.h>

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

class WindowStateTest : public testing::Test {
protected:
    ~WindowStateTest() override { EXPECT_TRUE(reports_.empty()) << reports_; }

    std::string file() const { return folder_.out("zmt/window.ini"); }
    WindowState readOf(const std::string & bytes) const {
        return WindowState::read(folder_.write("window.ini", bytes));
    }
    static WindowState unusual() {
        WindowState state;
        state.place = {-20, 35, 1280, 800};
        state.isMaximized = true;
        state.panels = {{"panel", false}, {"a=b %41", true}};
        state.folder = "/data/ my = maps/Z\xC3\xBCrich \xFF%20";
        state.recentFiles = {"/a=b.tif", "https://host/x.ztt?key=1&b=%2F", "/c d.tif\n"};
        state.theme = "dark";
        return state;
    }

    RecordedReports reports_;
    RunFolder folder_;
};

TEST_F(WindowStateTest, WhatIsWrittenComesBack) {
    for (const WindowState & state : {WindowState(), unusual()}) {
        ASSERT_TRUE(state.write(file())) << "and its folder is made";
        EXPECT_EQ(WindowState::read(file()), state);
    }
    EXPECT_EQ(Files{"window.ini"}, [this] {
        Files names;
        for (const auto & entry : fs::directory_iterator(folder_.out("zmt")))
            names.push_back(entry.path().filename().string());
        return names;
    }()) << "nothing is left beside it";
}

TEST_F(WindowStateTest, WithoutAFileItIsNew) {
    EXPECT_EQ(WindowState::read(file()), WindowState());
    EXPECT_EQ(WindowState::read(""), WindowState());
    EXPECT_EQ(WindowState::read(folder_.out("")), WindowState()) << "a folder";
    EXPECT_EQ(readOf(""), WindowState());
    EXPECT_FALSE(WindowState().place);
    EXPECT_EQ(WindowState().theme, "system");
}

TEST_F(WindowStateTest, WhatCannotBeWrittenIsNoHarm) {
    EXPECT_FALSE(WindowState().write(""));
    folder_.write("zmt", "a file in the place of the folder");
    EXPECT_FALSE(WindowState().write(folder_.in("zmt/window.ini")));
}

TEST_F(WindowStateTest, DamagedValuesAreAsInANewState) {
    const std::string sound = "x=1\ny=2\nwidth=640\nheight=480\n";
    EXPECT_EQ(readOf(sound).place, (WindowState::Place{1, 2, 640, 480}));
    for (const char * damage : {"width=0", "width=99", "height=-480", "width=32768", "height=99999999999",
                                "x=", "y=2px", "x=1e3", "x=100001", "width= ", "height=48 0"})
        EXPECT_FALSE(readOf(sound + damage + "\n").place) << damage;
    EXPECT_FALSE(readOf("x=1\ny=2\nwidth=640\n").place);
    EXPECT_EQ(readOf("theme=purple\nmaximized=yes\npanel.a=maybe\nfolder=\n"), WindowState());
    EXPECT_EQ(readOf("folder=a%00b\n"), WindowState()) << "no path holds that";
    EXPECT_EQ(readOf("folder=" + std::string(5000, 'a') + "\n"), WindowState());
    EXPECT_EQ(readOf("recent.0=\nrecent.1=/b\nrecent.x=/c\nrecent.10=/d\n").recentFiles, Files{"/b"});
}

TEST_F(WindowStateTest, BytesAtRandomAreNoHarm) {
    std::mt19937 random(3);
    unusual().write(file());
    const std::string whole = readWhole(file());
    for (int i = 0; i < 200; ++i) {
        std::string bytes = whole;
        for (int change = 0; change < 5; ++change)
            bytes[random() % bytes.size()] = char(random());
        const WindowState state = readOf(bytes);
        EXPECT_LE(state.recentFiles.size(), WindowState::mostRecentFiles);
        EXPECT_TRUE(!state.place || state.place->width >= 100);
    }
}

TEST_F(WindowStateTest, TenRecentFilesAreKept) {
    WindowState state;
    for (int i = 0; i < 12; ++i)
        state.addRecentFile("/data/" + std::to_string(i));
    ASSERT_EQ(state.recentFiles.size(), 10U);
    EXPECT_EQ(state.recentFiles.front(), "/data/11");
    EXPECT_EQ(state.recentFiles.back(), "/data/2");
    state.addRecentFile("/data/x/../5");
    EXPECT_EQ(state.recentFiles.size(), 10U);
    EXPECT_EQ(state.recentFiles[0], "/data/5") << "one that is there moves";
    EXPECT_EQ(state.recentFiles[1], "/data/11");
    EXPECT_EQ(std::count(state.recentFiles.begin(), state.recentFiles.end(), "/data/5"), 1);
    state.addRecentFile("https://me:secret@host/a.ztt?version=2");
    EXPECT_EQ(state.recentFiles[0], "https://host/a.ztt?version=2") << "without the login";
    state.write(file());
    EXPECT_EQ(WindowState::read(file()), state) << "in their order";
}

TEST_F(WindowStateTest, LiesInTheFolderOfTheUser) {
    const EnvironmentVariable folder("XDG_CONFIG_HOME", "/var/c");
    EXPECT_EQ(WindowState::userFile(), "/var/c/zmt/window.ini");
    const EnvironmentVariable none("XDG_CONFIG_HOME", nullptr), nobody("HOME", nullptr);
    EXPECT_EQ(WindowState::userFile(), "");
}

} // namespace
