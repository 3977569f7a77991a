/*
 * Checks how split_alarm_text cuts a text at its '|' separators into a fixed number of
 * NUL-terminated fields: blanks are kept, missing fields come out empty and surplus ones are
 * dropped. Every test goes through split, which hands the function a dirty buffer and copies the
 * result into strings, so that a whole result is compared at once. A table covers ordinary texts,
 * and two further tests take a null pointer and texts at or over the length limit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ui/texts/alarm_text.h"

namespace {

using Fields = std::array<std::string, ALARM_FIELD_COUNT>;

// Buffers start full of a previous text's bytes, so that a field left unterminated or not
// cleared shows.
Fields split(const char* text) {
    AlarmFields fields;
    std::memset(fields, 'x', sizeof fields);
    split_alarm_text(text, fields);
    Fields out;
    for (size_t i = 0; i < ALARM_FIELD_COUNT; ++i) {
        // The search stops at the field's size, so a field without a NUL is reported and left
        // empty in out, not copied past its end.
        const void* end = std::memchr(fields[i], '\0', ALARM_FIELD_SIZE);
        EXPECT_NE(end, nullptr) << "field " << i << " has no NUL";
        if (end != nullptr) out[i] = fields[i];
    }
    return out;
}

TEST(SplitAlarmText, FieldsInOrderWithTheirBlanks) {
    const struct {
        const char* name;
        const char* text;
        Fields expected;
    } cases[] = {
        {"six fields, blank title line 2, empty action line 2",
         "Pedal failure| |Code 12 Pedal| sensor fault|Service soon|",
         {"Pedal failure", " ", "Code 12 Pedal", " sensor fault", "Service soon", ""}},
        {"blanks on both sides of a separator",
         "Port lever sensor 0| over range|Code 1 Lever| sensor fault |Service soon|",
         {"Port lever sensor 0", " over range", "Code 1 Lever", " sensor fault ", "Service soon",
          ""}},
        {"five fields leave the sixth empty", "a|b|c|d|e", {"a", "b", "c", "d", "e", ""}},
        {"seven fields keep the first six", "1|2|3|4|5|6|7", {"1", "2", "3", "4", "5", "6"}},
        {"bytes after the sixth separator are dropped",
         "1|2|3|4|5|6|7|8|9",
         {"1", "2", "3", "4", "5", "6"}},
        {"no separator", "Low Oil", {"Low Oil", "", "", "", "", ""}},
        {"only separators", "||||||||||", {"", "", "", "", "", ""}},
        {"empty text", "", {"", "", "", "", "", ""}},
        {"UTF-8 passes through", "Öl| – Bâbord", {"Öl", " – Bâbord", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text), c.expected);
    }
}

TEST(SplitAlarmText, NullTextLeavesEveryFieldEmpty) {
    EXPECT_EQ(split(nullptr), Fields{});
}

TEST(SplitAlarmText, LongestTextFillsOneFieldWithoutOverrun) {
    // With no separator the whole text lands in field 0, so one field must have room for
    // ALARM_TEXT_MAX characters and a NUL.
    const std::string longest(ALARM_TEXT_MAX, 'a');
    EXPECT_EQ(split(longest.c_str())[0], longest);

    // A text that runs on past the limit is cut there; the buffer has no NUL at all, so a read
    // beyond the limit would show under AddressSanitizer.
    std::vector<char> unterminated(ALARM_TEXT_MAX, 'b');
    // Field 0 takes the 10 characters before the separator; those 10 and the separator itself
    // leave ALARM_TEXT_MAX - 11 for field 1.
    unterminated[10] = '|';
    const Fields fields = split(unterminated.data());
    EXPECT_EQ(fields[0], std::string(10, 'b'));
    EXPECT_EQ(fields[1], std::string(ALARM_TEXT_MAX - 11, 'b'));

    // The separator at index 300 lies beyond the cut, so "tail" never reaches field 1. The
    // parentheses around Fields below keep the macro from splitting its arguments at the commas in
    // the braces.
    const std::string over = std::string(300, 'c') + "|tail";
    EXPECT_EQ(split(over.c_str()), (Fields{std::string(ALARM_TEXT_MAX, 'c'), "", "", "", "", ""}));
}

}  // namespace
