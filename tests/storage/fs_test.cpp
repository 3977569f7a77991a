/*
 * Checks how a directory code and a name become a path, how the file calls act on such paths below
 * a root, and which event codes reach the hook. The path tests only build strings and touch no
 * files. The fixture tests set the root to a temporary directory, then prepare or inspect files
 * there through the support helpers, so that the result of a call is compared with what is really
 * on disk. The root and the event hook outlive a single test, so tests that set them clear them
 * again.
 */
#include "storage/fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/root.h"
#include "tests/support/test_support.h"

namespace {

// The size counts the terminating zero, so a path has at most size - 1 characters. A cut path
// still counts as success here, since the helper expects true whatever the size.
std::string built(uint32_t dir, const char* name, size_t size = FS_PATH_MAX) {
    std::vector<char> buffer(size);
    EXPECT_TRUE(fs_build_path(dir, name, buffer.data(), buffer.size()));
    return buffer.data();
}

TEST(FsPath, BuildsAndNormalisesTheLogicalPath) {
    struct Case {
        uint32_t dir;
        const char* name;
        const char* path;
    };
    // Backslashes turn into slashes and trailing slashes are dropped, so "a\b\" below /tmp gives
    // "/tmp/a/b". A path of slashes alone keeps one, and an empty name without a directory stays
    // empty instead of becoming "/".
    const Case cases[] = {
        {FS_DIR_EVENT, "command", "/app/event/command"},
        {FS_DIR_CONFIG, "x.dat", "/app/data/config/x.dat"},
        {FS_DIR_LOG, "MQ2KLib.log", "/app/data/log/MQ2KLib.log"},
        {FS_DIR_TMP, "a\\b\\", "/tmp/a/b"},
        {FS_DIR_TMP, "x//y", "/tmp/x//y"},  // inner repeats stay
        {FS_DIR_ROOT, "etc", "//etc"},      // the double slash of the root base stays
        {FS_DIR_ROOT, "", "/"},
        {FS_DIR_NONE, "/", "/"},
        {FS_DIR_NONE, "//", "/"},
        {FS_DIR_NONE, "\\\\", "/"},
        {FS_DIR_NONE, "rel/name///", "rel/name"},
        {FS_DIR_NONE, "", ""},
        {FS_DIR_MEDIA, "usb/", "/media/usb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string once = built(c.dir, c.name);
        EXPECT_EQ(once, c.path);
        EXPECT_EQ(built(FS_DIR_NONE, once.c_str()), once);  // normalising again changes nothing
    }
}

// With 8 bytes, "/app/event/command" keeps its first 7 characters and the terminator. The
// 5000-character name is meant to exceed FS_PATH_MAX, so its result fills the buffer up to the
// last byte.
TEST(FsPath, LongPathsAreCutToTheBuffer) {
    EXPECT_EQ(built(FS_DIR_EVENT, "command", 8), "/app/ev");
    const std::string name(5000, 'n');
    EXPECT_EQ(built(FS_DIR_TMP, name.c_str()).size(), FS_PATH_MAX - 1);
}

class FsRootTest : public ::testing::Test {
  protected:
    // From here on a logical path such as "/tmp/five" lies at tmp/five inside dir_, which is where
    // the dir_.at() calls look for it.
    void SetUp() override { root_set(dir_.path().c_str()); }
    // Runs before dir_ is destroyed, so the root never names a directory that is already gone.
    void TearDown() override { root_set(nullptr); }
    TempDir dir_;
};

TEST_F(FsRootTest, ExaminesPathsBelowTheRoot) {
    write_file(dir_.at("tmp/five"), "12345");
    make_dirs(dir_.at("tmp/sub"));
    struct Case {
        const char* name;
        bool is_dir, is_file;
        std::optional<int64_t> size;  // a directory's size is the file system's business
    };
    const Case cases[] = {
        {"missing", false, false, -1},
        {"five", false, true, 5},
        {"sub", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs_is_dir(FS_DIR_TMP, c.name), c.is_dir);
        EXPECT_EQ(fs_is_file(FS_DIR_TMP, c.name), c.is_file);
        if (c.size) {
            EXPECT_EQ(fs_file_size(FS_DIR_TMP, c.name), *c.size);
        }
    }
    // A file's path is enough to ask about the file system it lies on, but the path has to exist:
    // a missing one answers 0.
    EXPECT_GT(fs_free_space(FS_DIR_TMP, "five"), 0u);
    EXPECT_EQ(fs_free_space(FS_DIR_TMP, "missing"), 0u);
}

TEST_F(FsRootTest, CreatesRenamesAndRemoves) {
    EXPECT_TRUE(fs_mkdir_all(FS_DIR_TMP, "x/y/z/"));
    EXPECT_TRUE(fs_is_dir(FS_DIR_TMP, "x/y/z"));
    EXPECT_TRUE(file_exists(dir_.at("tmp/x/y/z")));
    EXPECT_TRUE(fs_mkdir_all(FS_DIR_TMP, "x/y/z/"));  // already there: still success

    // Unlike fs_mkdir_all above, fs_mkdir treats an existing directory as a failure.
    EXPECT_FALSE(fs_mkdir(FS_DIR_TMP, "x"));  // exists
    EXPECT_TRUE(fs_mkdir(FS_DIR_TMP, "x/w"));
    EXPECT_FALSE(fs_rmdir(FS_DIR_TMP, "x/y"));  // not empty
    EXPECT_TRUE(fs_rmdir(FS_DIR_TMP, "x/w"));

    write_file(dir_.at("tmp/x/a"), "A");
    // The target is normalised like any other name, so the file arrives at x/y/b and not under a
    // name holding backslashes.
    EXPECT_TRUE(fs_rename(FS_DIR_TMP, "x/a", FS_DIR_TMP, "x\\y\\b"));
    EXPECT_EQ(read_file(dir_.at("tmp/x/y/b")), "A");
    // The source is gone after the first rename, so the second has nothing to move.
    EXPECT_FALSE(fs_rename(FS_DIR_TMP, "x/a", FS_DIR_TMP, "x/c"));

    EXPECT_TRUE(fs_remove(FS_DIR_TMP, "x/y/b"));
    EXPECT_FALSE(fs_remove(FS_DIR_TMP, "x/y/b"));
    EXPECT_TRUE(fs_remove(FS_DIR_TMP, "x/y/z"));  // an empty directory goes too
    EXPECT_FALSE(file_exists(dir_.at("tmp/x/y/z")));
}

TEST_F(FsRootTest, StreamsReadWriteSeekAndAppend) {
    // An empty name stands for the log directory itself, which must exist before fs_open can
    // create a file in it.
    ASSERT_TRUE(fs_mkdir_all(FS_DIR_LOG, ""));
    // The stack kit's log: "r+" when the file exists, "w+" otherwise, then append at the end.
    for (const char* text : {"one ", "two"}) {
        // The first pass finds no file and creates it with "w+"; the second must take "r+", as
        // "w+" would empty the file and lose "one ".
        FILE* log = fs_open(FS_DIR_LOG, "kit.log", fs_is_file(FS_DIR_LOG, "kit.log") ? "r+" : "w+");
        ASSERT_NE(log, nullptr);
        // "r+" starts at offset 0; without this seek the second pass would overwrite the start and
        // leave "two " in place of "one two".
        EXPECT_TRUE(fs_seek(log, 0, FS_SEEK_END));
        EXPECT_EQ(fs_write(log, text, std::strlen(text)), std::strlen(text));
        EXPECT_TRUE(fs_flush(log));
        EXPECT_TRUE(fs_sync(log));
        fs_close(log);
    }
    EXPECT_EQ(read_file(dir_.at("app/data/log/kit.log")), "one two");

    FILE* in = fs_open(FS_DIR_LOG, "kit.log", "r");
    ASSERT_NE(in, nullptr);
    // The zeroed buffer supplies the terminator that EXPECT_STREQ needs after the three bytes
    // read.
    char buffer[16] = {};
    EXPECT_TRUE(fs_seek(in, 4, 7));  // an unknown origin seeks from the start
    EXPECT_EQ(fs_read(in, buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "two");
    EXPECT_TRUE(fs_eof(in));
    // At the end, offset 7, going back 2 leads to offset 5 and leaves "wo" to read. A successful
    // seek also clears the end-of-file state that the short read had set.
    EXPECT_TRUE(fs_seek(in, -2, FS_SEEK_CUR));
    EXPECT_FALSE(fs_eof(in));
    EXPECT_EQ(fs_read(in, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "wo");
    EXPECT_FALSE(fs_seek(in, -100, FS_SEEK_SET));
    fs_close(in);

    EXPECT_EQ(fs_open(FS_DIR_LOG, "missing", "r"), nullptr);
    EXPECT_EQ(fs_read(nullptr, buffer, 1), 0u);
    EXPECT_FALSE(fs_flush(nullptr));
}

TEST_F(FsRootTest, APathTooLongForTheRootIsRefusedNotCut) {
    // Fits as a logical path, but not once the root is put in front of it.
    const std::string name = "/" + std::string(FS_PATH_MAX - 3, 'n');
    // Cleared first so that the value checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(fs_open(FS_DIR_NONE, name.c_str(), "w"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(FsNoRoot, PathsAreUsedAsGiven) {
    TempDir dir;
    root_set(nullptr);
    write_file(dir.at("f"), "xyz");
    EXPECT_EQ(fs_file_size(FS_DIR_NONE, dir.at("f").c_str()), 3);
    // The backslash before the file name is converted even without a root, so this removes the
    // same file that was measured above.
    EXPECT_TRUE(fs_remove(FS_DIR_NONE, (dir.path() + "\\f").c_str()));
    EXPECT_FALSE(file_exists(dir.at("f")));
}

std::vector<int32_t> g_events;
void record_event(int32_t code) {
    g_events.push_back(code);
}

TEST(FsEvents, OnlyCodesZeroAndOneReachTheHook) {
    fs_set_event_hook(nullptr);
    fs_notify_event(0);  // no hook: nothing to call
    g_events.clear();
    fs_set_event_hook(record_event);
    // Besides the filtering, the row shows that order is kept and that a repeated 1 is reported
    // again.
    for (int32_t code : {0, 1, 2, -1, 7, 1})
        fs_notify_event(code);
    EXPECT_EQ(g_events, (std::vector<int32_t>{0, 1, 1}));
    fs_set_event_hook(nullptr);
}

}  // namespace
