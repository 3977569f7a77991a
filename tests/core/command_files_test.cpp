/*
 * Exercises the exchange in which a command file is answered by a reply file, inside a temporary
 * root. A test places the files, records a notification code with on_event_signal, directly or
 * through the fs hook, and then calls poll_command_file, which does the file work. Code 0 asks for
 * an exchange and code 1 calls it off. The pending code outlives a test, so the fixture clears it
 * before each one.
 */
#include "core/command_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "os/root.h"
#include "storage/fs.h"
#include "tests/support/test_support.h"

namespace {

class CommandFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the poll below: a notification left pending would start an exchange, which
        // must act on this empty directory.
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/event"));
        poll_command_file();  // forget a notification an earlier test left
    }
    void TearDown() override {
        fs_set_event_hook(nullptr);
        root_set(nullptr);
    }
    std::string command() const { return dir_.at("app/event/command"); }
    std::string reply() const { return dir_.at("app/event/reply"); }
    // Keeps a missing reply apart from an empty one, which read_file alone would not show.
    std::optional<std::string> reply_text() const {
        if (!file_exists(reply())) return std::nullopt;
        return read_file(reply());
    }

    TempDir dir_;
};

TEST_F(CommandFilesTest, AnswersOkOnlyForTheKeywordAtTheStart) {
    fs_set_event_hook(on_event_signal);  // the road the signal thread takes
    const std::string keyword = "CANVIEWER_LOGROTATE";
    struct Case {
        const char* name;
        std::string content;
        const char* answer;
    };
    // Only the start of the content counts. The keyword has 19 characters, so 18 fall one short,
    // and a space or zero byte in front shifts it out of place. The 10 MB cases, 10485760 bytes of
    // filler, show that size alone changes nothing.
    const Case cases[] = {
        {"keyword", keyword, "OK"},
        {"keyword and line end", keyword + "\n", "OK"},
        {"keyword and more text", keyword + " --now please", "OK"},
        {"lower case", "canviewer_logrotate", "KO"},
        {"first 18 characters", keyword.substr(0, 18), "KO"},
        {"empty", "", "KO"},
        {"leading space", " " + keyword, "KO"},
        {"zero byte first", std::string(1, '\0') + keyword, "KO"},
        {"10 MB after the keyword", keyword + std::string(10 << 20, 'x'), "OK"},
        {"10 MB of noise", std::string(10 << 20, '\xA5'), "KO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(command(), c.content);
        // An old reply is planted so that the answer has to replace it; text added to it or left
        // behind would fail the exact comparison.
        write_file(reply(), "old reply");
        fs_notify_event(0);
        poll_command_file();
        EXPECT_EQ(reply_text(), c.answer);
        EXPECT_FALSE(file_exists(command()));
    }
}

// Without the removal, the old OK would pass for the answer to this notification.
TEST_F(CommandFilesTest, NoCommandFileRemovesTheOldReplyAndWritesNone) {
    write_file(reply(), "OK");
    on_event_signal(0);
    poll_command_file();
    EXPECT_EQ(reply_text(), std::nullopt);
}

TEST_F(CommandFilesTest, AnUnreadableCommandCountsAsEmpty) {
    make_dirs(command());  // opens, but is no file to read
    on_event_signal(0);
    poll_command_file();
    EXPECT_EQ(reply_text(), "KO");
    // The empty directory is removed just as a command file would be, so it cannot block the next
    // command.
    EXPECT_FALSE(file_exists(command()));
}

TEST_F(CommandFilesTest, OnlyARegularFileIsReadAndNothingBlocks) {
    const std::string outside = dir_.at("outside");
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        // Opened for reading, a FIFO without a writer would wait for one.
        {"fifo", [&] { ASSERT_EQ(mkfifo(command().c_str(), 0600), 0); }, "KO"},
        // The link is not followed: it does not open, as if there were no command.
        {"symbolic link to a good command",
         [&] {
             write_file(outside, "CANVIEWER_LOGROTATE");
             ASSERT_EQ(symlink(outside.c_str(), command().c_str()), 0);
         },
         std::nullopt},
    };
    // The cases share one command path: if the first exchange left the FIFO there, symlink would
    // fail because the name is taken.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        write_file(reply(), "old reply");
        on_event_signal(0);
        // The poll runs in a second thread so that a blocking open shows up as a timeout after 30
        // seconds instead of hanging the test program.
        std::promise<void> done;
        std::thread turn([&] {
            poll_command_file();
            done.set_value();
        });
        const bool returned =
            done.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!returned) {
            // A reader blocked on the FIFO gets its end of file from a writer that goes.
            close(open(command().c_str(), O_WRONLY | O_NONBLOCK));
        }
        // Joined on both outcomes, and only after the blocked reader has been released: destroying
        // a joinable thread ends the program, and the thread uses done by reference.
        turn.join();
        EXPECT_TRUE(returned);
        EXPECT_EQ(reply_text(), c.answer);
        EXPECT_FALSE(file_exists(command()));
    }
    // Removing the command took away the link itself, not the file it points to.
    EXPECT_EQ(read_file(outside), "CANVIEWER_LOGROTATE");
}

TEST_F(CommandFilesTest, SuppressionAndMergingFollowTheLastNotification) {
    write_file(command(), "CANVIEWER_LOGROTATE");
    write_file(reply(), "KO");

    // Only the latest code is kept, so the 1 cancels the 0 before it, and the poll leaves both
    // files as they were.
    on_event_signal(0);
    on_event_signal(1);  // SIGUSR2 before the turn: nothing is looked at
    poll_command_file();
    EXPECT_TRUE(file_exists(command()));
    EXPECT_EQ(reply_text(), "KO");

    poll_command_file();  // no notification pending
    EXPECT_TRUE(file_exists(command()));

    on_event_signal(1);
    on_event_signal(0);  // the last code decides
    on_event_signal(0);  // and several merge into one exchange
    poll_command_file();
    EXPECT_EQ(reply_text(), "OK");
    // A fresh command is the probe for merging: had one of the three notifications stayed pending,
    // this poll would consume it and answer KO.
    write_file(command(), "next");
    poll_command_file();
    EXPECT_TRUE(file_exists(command()));
    EXPECT_EQ(reply_text(), "OK");
}

// The command goes even when no answer can be written, so a later notification does not carry it
// out again.
TEST_F(CommandFilesTest, AReplyThatCannotBeCreatedStillConsumesTheCommand) {
    write_file(command(), "CANVIEWER_LOGROTATE");
    write_file(reply() + "/keeps-it", "");  // a directory that neither remove nor open replace
    on_event_signal(0);
    poll_command_file();
    EXPECT_FALSE(file_exists(command()));
    EXPECT_TRUE(file_exists(reply() + "/keeps-it"));
}

}  // namespace
