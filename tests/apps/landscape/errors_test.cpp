#include "landscape/errors.h"

#include <new>

#include <gtest/gtest.h>

namespace {

TEST(Errors, AreOneLineEach) {
    testing::internal::CaptureStderr();
    writeError("two\nlines");
    EXPECT_EQ("zmt: two lines\n", testing::internal::GetCapturedStderr());
}

TEST(Errors, ShowNeitherLoginsNorQueries) {
    testing::internal::CaptureStderr();
    writeError("http://me:secret@host/a.ztt?key=hidden: is gone");
    EXPECT_EQ("zmt: http://host/a.ztt: is gone\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ("opening http://host/a", messageOf(DataError("opening http://me:secret@host/a?key=hidden")));
}

TEST(Errors, TextsFromFilesAreOneLine) {
    EXPECT_EQ("a [2J b c ", oneLine("a\x1b[2J\nb\tc\x7f"));
    EXPECT_EQ("Gr\xc3\xbc\xc3\x9f", oneLine("Gr\xc3\xbc\xc3\x9f"));
}

TEST(Errors, ShowFilesOfThisRunAsWhatTheyComeFrom) {
    showInstead("", "nothing");
    showInstead("/tmp/of-this-run/", "a.kmz: ");
    EXPECT_EQ("a.kmz: m.obj: as a.kmz: n.obj",
              messageOf(DataError("/tmp/of-this-run/m.obj: as /tmp/of-this-run/n.obj")));
    showInstead("same", "the same");
    EXPECT_EQ("the same", messageOf(DataError("same"))) << "what is shown is not looked through again";
}

TEST(Errors, TellWhatToDoWithoutMemory) {
    EXPECT_EQ("what is wrong", messageOf(DataError("what is wrong")));
    EXPECT_NE(std::string::npos, messageOf(std::bad_alloc()).find("smaller raster"));
}

} // namespace
