/*
 * Checks the fault table as data (colours, sound, group order, texts in each language) and the
 * lookups built on it. A fault is identified by group and code together: fault_find turns the pair
 * into a row index, fault_text_id turns the row into a text id, and general_texts holds the alarm
 * text for that id and language. An alarm text is one string with its fields divided by '|', which
 * fields_of cuts up here without using split_alarm_text. Only the last test depends on call order,
 * because fault_text answers from the latest fault_texts_build.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/texts/alarm_text.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/texts.h"

namespace {

// English has to stay first: the six-field test then asserts the English field count before it
// compares another language with the English fields. The reserved language 2 is left out.
constexpr uint32_t kLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_SPANISH, LANGUAGE_FRENCH,
                                   LANGUAGE_GERMAN, LANGUAGE_ITALIAN};

// Starts with one field and adds one at each '|', so n separators give n + 1 fields and empty ones
// are kept. "Code 1 Lever| sensor fault|" yields three, the last of them empty; an empty text
// yields one empty field.
std::vector<std::string> fields_of(const char* text) {
    std::vector<std::string> fields(1);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '|')
            fields.emplace_back();
        else
            fields.back() += *p;
    }
    return fields;
}

// True for an empty string as well as for one of spaces only. A no-break space counts as ink,
// since only ' ' is skipped.
bool blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

// Here row must be a real row index, not the -1 that fault_find returns for an unknown fault.
const char* alarm_text(int32_t row, uint32_t language) {
    return general_texts[fault_text_id(row)][language];
}

TEST(FaultTable, DistributionOfColoursAndSound) {
    std::map<std::pair<uint32_t, uint32_t>, int> counts;
    for (const FaultRow& row : fault_table)
        ++counts[{row.colour, row.audible}];
    // Whole maps are compared, so a colour and sound pair that is not listed fails as surely as a
    // wrong count. The counts add up to 349, the same total as the group sizes in the next test; a
    // new row changes both lists.
    const std::map<std::pair<uint32_t, uint32_t>, int> expected = {
        {{FAULT_COLOUR_AMBER, 0}, 184}, {{FAULT_COLOUR_RED, 1}, 110}, {{FAULT_COLOUR_RED, 0}, 6},
        {{FAULT_COLOUR_AMBER, 1}, 6},   {{FAULT_COLOUR_NONE, 0}, 43},
    };
    EXPECT_EQ(counts, expected);
    for (const FaultRow& row : fault_table)
        EXPECT_LE(row.level, 5u);
}

TEST(FaultTable, GroupsComeInTheirListedOrderAndSize) {
    std::vector<std::pair<uint32_t, int>> runs;
    for (const FaultRow& row : fault_table) {
        // A new run begins whenever the group differs from that of the row before. A group split
        // over two places therefore appears twice in runs and fails the comparison, even if its
        // total is right.
        if (runs.empty() || runs.back().first != row.group) runs.emplace_back(row.group, 0);
        ++runs.back().second;
    }
    const std::vector<std::pair<uint32_t, int>> expected = {
        {FAULT_GROUP_CH, 44},       {FAULT_GROUP_MECH_CM, 28}, {FAULT_GROUP_EMM, 177},
        {FAULT_GROUP_JOYSTICK, 36}, {FAULT_GROUP_MAN_CM, 46},  {FAULT_GROUP_PRES_SM, 17},
        {FAULT_GROUP_LOW_OIL, 1},
    };
    EXPECT_EQ(runs, expected);
}

TEST(FaultTable, TellingRowsHaveTheirFlagsAndFullTexts) {
    // Codes repeat between groups: 12 is both a pedal failure in FAULT_GROUP_CH and a steering
    // fault in FAULT_GROUP_MAN_CM, so a lookup by code alone would fail here. A null text means
    // that only the flags of the row are checked.
    const struct {
        uint32_t group, code, colour, audible;
        const char* text;
    } cases[] = {
        {FAULT_GROUP_CH, 1, FAULT_COLOUR_AMBER, 0,
         "Port lever sensor 0| over range|Code 1 Lever| sensor fault |Service soon|"},
        {FAULT_GROUP_CH, 3, FAULT_COLOUR_RED, 1,
         "Port lever sensor| mismatch|Code 3 Lever| sensor fault|Service immediately|"},
        {FAULT_GROUP_CH, 12, FAULT_COLOUR_RED, 1,
         "Pedal failure| |Code 12 Pedal| sensor fault|Service soon|"},
        {FAULT_GROUP_CH, 13, FAULT_COLOUR_NONE, 0, "Lever(s) calibration| error| | | |"},
        {FAULT_GROUP_EMM, 117, FAULT_COLOUR_RED, 1,
         "Critical Low| Oil detected|Code 117| Low oil|Add oil to onboard tank|"},
        {FAULT_GROUP_MAN_CM, 12, FAULT_COLOUR_RED, 1,
         "Unexpected Steering Response| |Code 12| Unexpected Steering Response|Manually align "
         "engines|Service immediately"},
        {FAULT_GROUP_MAN_CM, 31, FAULT_COLOUR_AMBER, 0,
         "JOY1 Private Communications Lost| |Code 31 PRVT network| communications fault|Check "
         "PRVT network cable|Service soon"},
        {FAULT_GROUP_LOW_OIL, 153, FAULT_COLOUR_AMBER, 1, "     Low Oil    | |Low Oil| | |"},
        {FAULT_GROUP_MECH_CM, 17, FAULT_COLOUR_RED, 0, nullptr},
        {FAULT_GROUP_MECH_CM, 22, FAULT_COLOUR_AMBER, 1, nullptr},
        {FAULT_GROUP_EMM, 229, FAULT_COLOUR_RED, 1, nullptr},
        {FAULT_GROUP_PRES_SM, 17, FAULT_COLOUR_AMBER, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.code));
        const int32_t row = fault_find(c.group, c.code);
        // Must be an ASSERT: it leaves the test before a -1 is used as an index below.
        ASSERT_GE(row, 0);
        EXPECT_EQ(fault_table[row].group, c.group);
        EXPECT_EQ(fault_table[row].code, c.code);
        EXPECT_EQ(fault_table[row].colour, c.colour);
        EXPECT_EQ(fault_table[row].audible, c.audible);
        if (c.text != nullptr) {
            EXPECT_STREQ(alarm_text(row, LANGUAGE_ENGLISH), c.text);
        }
    }
    // The title carries a no-break space, kept as the modules' list has it.
    EXPECT_STREQ(alarm_text(fault_find(FAULT_GROUP_PRES_SM, 2), LANGUAGE_ENGLISH),
                 "Stbd Pressure\u00A0Sensor| Over Range|Code 2 Pressure| stbd sensor fault|"
                 "Manually align engines|Service immediately");
}

TEST(FaultTable, LookupOfUnknownFaults) {
    // Several of these lie right beside real entries: FAULT_GROUP_MECH_CM has 17 but not 16,
    // FAULT_GROUP_EMM has 229 but not 230, and the single row of FAULT_GROUP_LOW_OIL has code 153,
    // not 1.
    const std::pair<uint32_t, uint32_t> unknown[] = {
        {FAULT_GROUP_CH, 0},
        {FAULT_GROUP_CH, 45},
        {FAULT_GROUP_MECH_CM, 16},
        {FAULT_GROUP_EMM, 9},
        {FAULT_GROUP_EMM, 230},
        {FAULT_GROUP_EMM, 0xFFFFFFFF},
        {0x15, 1},
        {0x1F, 1},
        {FAULT_GROUP_LOW_OIL, 1},
    };
    for (const auto& [group, code] : unknown)
        EXPECT_EQ(fault_find(group, code), -1) << group << "/" << code;
    // Each row must be found at its own index, which also proves that no group and code pair
    // occurs twice: a lookup can return only one of two equal rows.
    for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row)
        ASSERT_EQ(fault_find(fault_table[row].group, fault_table[row].code), row);
}

// What the pop-up and the fault list rely on, in every language: a bounded text of six fields
// (the four steering solenoid rows stop after five in three languages), code lines that name the
// row's own code, or are blank for rows that never pop up, and the blanks next to each separator
// as the English has them. Bytes only: the drawn widths are measured with the fonts in
// FaultDisplayTest.EveryCodeLineIsDrawnWithinThePanel.
TEST(FaultTable, EveryAlarmTextHasSixBoundedFieldsInEveryLanguage) {
    // Indexed by language number, so the order must follow the language constants. Slot 2 only
    // keeps the later ones in place, as kLanguages never selects it.
    constexpr const char* kCodeWord[] = {"Code ", "Código ", "", "Code ", "Code ", "Codice "};
    int five_field_texts = 0;
    for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row) {
        const FaultRow& fault = fault_table[row];
        const std::vector<std::string> english = fields_of(alarm_text(row, LANGUAGE_ENGLISH));
        for (uint32_t language : kLanguages) {
            SCOPED_TRACE("row " + std::to_string(row) + " language " + std::to_string(language));
            const char* text = alarm_text(row, language);
            EXPECT_LE(std::string(text).size(), ALARM_TEXT_MAX);
            std::vector<std::string> fields = fields_of(text);
            const int32_t id = fault_text_id(row);
            // The exempt texts get an empty sixth field, so that the checks below can treat them
            // like the rest. Any other text with five fields fails the count assertion.
            if (fields.size() == 5 && id >= 354 && id <= 357 && language != LANGUAGE_ENGLISH &&
                language != LANGUAGE_ITALIAN) {
                ++five_field_texts;
                fields.emplace_back();
            }
            ASSERT_EQ(fields.size(), ALARM_FIELD_COUNT);
            EXPECT_FALSE(blank(fields[FAULT_TITLE_1]));
            if (fault.colour == FAULT_COLOUR_NONE) {
                EXPECT_TRUE(blank(fields[FAULT_CODE_1]) && blank(fields[FAULT_CODE_2]));
            } else if (fault.group != FAULT_GROUP_LOW_OIL) {
                // The low-oil row is excepted because its code line reads "Low Oil" without a
                // number and its action lines are blank.
                const std::string code = kCodeWord[language] + std::to_string(fault.code);
                const std::string& line = fields[FAULT_CODE_1];
                // The code must end the line or be followed by a space. A bare prefix test would
                // accept "Code 12 Pedal" for code 1.
                EXPECT_TRUE(line == code || line.rfind(code + " ", 0) == 0) << line;
                EXPECT_FALSE(blank(fields[FAULT_ACTION_1]));
            }
            for (size_t f = 0; f < ALARM_FIELD_COUNT; ++f) {
                const std::string& mine = fields[f];
                const std::string& theirs = english[f];
                if (blank(theirs)) {
                    // Blank fields must match exactly: where the English has " ", an empty string
                    // fails, and the reverse.
                    EXPECT_EQ(mine, theirs) << "field " << f;
                } else {
                    // Compares two yes/no answers, so a missing blank and an extra one both fail.
                    // For the English " sensor fault" the translation must begin with a space too.
                    EXPECT_EQ(mine.front() == ' ', theirs.front() == ' ') << mine;
                    EXPECT_EQ(mine.back() == ' ', theirs.back() == ' ') << mine;
                }
            }
        }
    }
    // Four text ids, 354 to 357, in three languages. The exact count also fails when one of these
    // texts gains its sixth field, so the exemption cannot outlive its need.
    EXPECT_EQ(five_field_texts, 12);
}

TEST(FaultTexts, BuildFillsEveryRowInTheChosenLanguage) {
    fault_texts_build(LANGUAGE_GERMAN);
    const int32_t row = fault_find(FAULT_GROUP_MAN_CM, 31);
    EXPECT_STREQ(fault_text(row, FAULT_TITLE_1), "JOY1: private Verbindung verloren");
    EXPECT_STREQ(fault_text(row, FAULT_TITLE_2), " ");
    EXPECT_STREQ(fault_text(row, FAULT_ACTION_2), "Bald Händler aufsuchen");
    for (int32_t r = 0; r < FAULT_ROW_COUNT; ++r) {
        AlarmFields expected;
        // The expected fields come straight from the German text, so this compares what the build
        // stored with a fresh split, row by row.
        split_alarm_text(alarm_text(r, LANGUAGE_GERMAN), expected);
        for (int32_t f = 0; f < static_cast<int32_t>(ALARM_FIELD_COUNT); ++f)
            ASSERT_STREQ(fault_text(r, f), expected[f]) << r << "/" << f;
    }

    // A reserved language has no alarm texts of its own: the English ones, not German's kept.
    fault_texts_build(2);
    EXPECT_STREQ(fault_text(row, FAULT_TITLE_1), "JOY1 Private Communications Lost");

    // One bad index at a time, just outside each end: rows -1 and FAULT_ROW_COUNT, then fields -1
    // and 6 of the valid row 0. The answer is an empty string rather than a null pointer, so a
    // failed fault_find can be passed straight on.
    for (const auto& [r, f] : {std::pair{-1, 0}, {FAULT_ROW_COUNT, 0}, {0, -1}, {0, 6}})
        EXPECT_STREQ(fault_text(r, f), "") << r << "/" << f;
}

}  // namespace
