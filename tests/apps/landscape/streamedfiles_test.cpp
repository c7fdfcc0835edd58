#include "landscape/streamedfiles.h"

#include <gtest/gtest.h>

#include <nbx/data/memorydataresource.h>

namespace {

using ZMT::CORE::AsyncFile;

TEST(StreamedFiles, NeitherLoginsNorQueriesAreShown) {
    EXPECT_EQ("http://host/a.ztt", shownName("http://me:secret@host/a.ztt?key=hidden"));
    EXPECT_EQ("/vsicurl/https://host/a.tif", shownName("/vsicurl/https://me:secret@host/a.tif?key=hidden"));
    EXPECT_EQ("/data/a?b.tif", shownName("/data/a?b.tif")) << "no URL";
    EXPECT_EQ("a.tif", fileNameOf("/vsicurl/https://me:secret@host/b/a.tif?key=hid/den"));
    EXPECT_EQ("a.ztt", fileNameOf("https://host/b/a.ztt?key=hid/den"));
    EXPECT_EQ("a?b.tif", fileNameOf("/data/a?b.tif"));
    EXPECT_EQ("", fileNameOf(""));
}

TEST(StreamedFiles, FollowingIsAdvisedWhereItHelps) {
    const std::wstring words = L"server 'a' answered 404 /b, which is not followed";
    EXPECT_EQ("http://h/f: server 'a' answered 404 /b, which is not followed",
              openingProblem("http://u:p@h/f", {words, false}))
        << "by its kind, not by its words";
    EXPECT_NE(std::string::npos,
              openingProblem("http://h/f", {L"x", true}).find(": x; give --follow-redirects if"));
}

StreamedKind kindOf(std::string bytes, std::uint64_t key = 0) {
    const NBX::SO<AsyncFile> file = AsyncFile::create(
        NBX::SO<NBX::DataResource>(new NBX::MemoryDataResource(bytes.data(), unsigned(bytes.size()))));
    return kindOfStreamed(*file, key);
}

TEST(StreamedFiles, TheFirstBytesTellTheKind) {
    EXPECT_EQ(StreamedKind::Terrain, kindOf("ZMT-AQTG"));
    EXPECT_EQ(StreamedKind::Texture, kindOf("ZMT-AQTT..."));
    for (const char * text : {"", "ZMT-AQT", "ZMT-AQTP", "ZMT-PLAN", "II*\0 and more"})
        EXPECT_EQ(StreamedKind::None, kindOf(text)) << text;
    EXPECT_EQ(StreamedKind::Terrain, kindOf("ZMT-AQTG", 5)) << "keys are of textures";
    EXPECT_EQ(StreamedKind::None, kindOf("ZMT-AQTT", 5));
    EXPECT_EQ(StreamedKind::Texture, kindOf(std::string(1, 'Z' ^ 5) + "MT-AQTT", 5));
}

} // namespace
