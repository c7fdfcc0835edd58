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

TEST(Errors, TellWhatToDoWithoutMemory) {
    EXPECT_EQ("what is wrong", messageOf(DataError("what is wrong")));
    EXPECT_NE(std::string::npos, messageOf(std::bad_alloc()).find("smaller raster"));
}

} // namespace
