/*
 * Tests the live store, a table of records addressed by parameter id and instance, and the table
 * of names for those ids. Writes go in singly through live_set or as a batch through
 * live_set_many, live_age counts down their validity, and live_get copies a record out for
 * checking. The tests call live_age themselves, so ageing is counted in steps and not in elapsed
 * time. Two tests run writer threads against a reader, to show that single records and whole
 * batches are not seen half written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "live/live.h"
#include "live/live_names.h"
#include "os/timer.h"

namespace {

// The record is returned by value, so later writes do not change it. The check is an EXPECT
// because the ASSERT macros only work in functions returning void.
LiveRecord get(int32_t id, int32_t instance) {
    LiveRecord r{};
    EXPECT_TRUE(live_get(&r, id, instance));
    return r;
}

// A failed ASSERT leaves only this helper; the calling test carries on, with the failure recorded.
void set_float(int32_t id, int32_t instance, float v) {
    ASSERT_TRUE(live_set(id, instance, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD));
}

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timer_init(20);
        live_init();
    }
};

TEST_F(LiveTest, StartsInvalidWithTheParameterCategory) {
    const LiveRecord r = get(LIVE_ENGINE_SPEED, 3);
    EXPECT_FALSE(live_is_valid(r));
    EXPECT_EQ(r.status, LIVE_STATUS_NO_DATA);
    EXPECT_EQ(r.value_type, LIVE_TYPE_SIGNED_ALT);
    EXPECT_EQ(r.timeout_ms, 5000);
    EXPECT_EQ(r.unit_category, 9);
    EXPECT_EQ(get(LIVE_SOG, 0).unit_category, 10);
    EXPECT_EQ(get(LIVE_UNIT6_FIELD_5, 0).unit_category, 4);
    EXPECT_EQ(get(LIVE_UNIT6_FIELD_2, 0).unit_category, 12);
}

TEST_F(LiveTest, OutOfTableAccessIsRefused) {
    const float v = 1.0f;
    const struct {
        // The first two pairs are one past the end: 103 for the id, and 4 for the instance, whose
        // last value is 3.
        int32_t id, instance;
    } bad[] = {{103, 0}, {0, 4}, {-1, 0}, {0, -1}, {1000, 1000}};
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.id << "/" << b.instance);
        EXPECT_FALSE(live_set(b.id, b.instance, &v, LIVE_TYPE_FLOAT, 2));
        LiveRecord r{};
        // A marker value, to show that a refused read leaves the caller's record as it was.
        r.value = 0xABCD;
        EXPECT_FALSE(live_get(&r, b.id, b.instance));
        EXPECT_EQ(r.value, 0xABCDu);
    }
    EXPECT_FALSE(live_set(0, 0, nullptr, LIVE_TYPE_FLOAT, 2));
    // Slot 0/0 does exist, so this shows that the refused null write left no trace in it.
    EXPECT_FALSE(live_is_valid(get(0, 0)));
}

TEST_F(LiveTest, AValueAgesOutOnTheTenthStep) {
    set_float(LIVE_DEPTH, 0, 12.5f);
    // With a timeout of 5000 ms used up in ten steps, each step stands for 500 ms, and nine of
    // them leave 500 ms.
    for (int step = 1; step <= 9; ++step) {
        live_age();
        ASSERT_TRUE(live_is_valid(get(LIVE_DEPTH, 0))) << "step " << step;
    }
    EXPECT_EQ(get(LIVE_DEPTH, 0).status, LIVE_STATUS_STANDARD);
    live_age();
    const LiveRecord r = get(LIVE_DEPTH, 0);
    EXPECT_FALSE(live_is_valid(r));
    EXPECT_EQ(r.status, LIVE_STATUS_NO_DATA);
    EXPECT_FLOAT_EQ(live_value_as_float(r), 12.5f);  // the value stays, only validity goes
}

// Forty steps are four full timeouts, so the value survives only if each write starts the
// countdown afresh.
TEST_F(LiveTest, AValueWrittenEveryHundredMillisecondsNeverAgesOut) {
    // Five writes per aging step.
    for (int step = 0; step < 40; ++step) {
        for (int i = 0; i < 5; ++i)
            set_float(LIVE_SOG, 0, 20.0f + i);
        live_age();
        ASSERT_TRUE(live_is_valid(get(LIVE_SOG, 0)));
    }
}

TEST_F(LiveTest, PreviousFieldsDescribeTheWriteBeforeTheLast) {
    set_float(LIVE_HEADING, 0, 10.0f);
    const uint32_t t1 = get(LIVE_HEADING, 0).timestamp_ms;
    set_float(LIVE_HEADING, 0, 20.0f);
    const LiveRecord r = get(LIVE_HEADING, 0);
    float prev, now, sample;
    // The record holds raw 32-bit patterns, so a float has to be copied out bit by bit; a cast
    // would convert the integer instead.
    std::memcpy(&prev, &r.previous_value, 4);
    std::memcpy(&now, &r.value, 4);
    std::memcpy(&sample, &r.last_sample, 4);
    EXPECT_EQ(prev, 10.0f);
    EXPECT_EQ(now, 20.0f);
    EXPECT_EQ(sample, 20.0f);
    EXPECT_EQ(r.previous_timestamp_ms, t1);
    // Equality is allowed because both writes may fall within the same clock reading.
    EXPECT_GE(r.timestamp_ms, t1);
}

TEST(LiveValue, ConversionByType) {
    const float f = -2.5f;
    uint32_t fbits;
    std::memcpy(&fbits, &f, 4);
    // Types 1 and 3 read the bits as unsigned, 2 and 4 as signed and 5 as a float; 0 and 6 lie
    // outside that range and give 0. Read as signed, 4000000000 would come out negative, and
    // 0xFFFFFFFE is -2 only when signed.
    const struct {
        int32_t type;
        uint32_t bits;
        float expected;
    } cases[] = {
        {1, 4000000000u, 4000000000.0f},
        {3, 7, 7.0f},
        {2, 0xFFFFFFFFu, -1.0f},
        {4, 0xFFFFFFFEu, -2.0f},
        {5, fbits, -2.5f},
        {0, 123, 0.0f},
        {6, 123, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        LiveRecord r{};
        r.value_type = c.type;
        r.value = c.bits;
        EXPECT_EQ(live_value_as_float(r), c.expected);
    }
}

// Writers on three threads and a reader: every record the reader copies is whole, never the
// value of one write with the type or sample of another.
TEST_F(LiveTest, ConcurrentWritersNeverLeaveAHalfWrittenRecord) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        // The writer's number is captured by value, since the loop variable changes and ends while
        // the thread is still running.
        writers.emplace_back([&, w] {
            uint32_t n = 0;
            while (!stop.load()) {
                // The top byte is the writer and the low 24 bits a counter, masked so that its
                // overflow cannot spill into the writer's number. Writer 2 at count 5 stores
                // 0x02000005 with type 3.
                const uint32_t v = (static_cast<uint32_t>(w) << 24) | (n++ & 0xFFFFFF);
                // The type encodes the writer, so a mixed record shows as a mismatch.
                live_set(LIVE_ENGINE_SPEED, 0, &v, 1 + w, LIVE_STATUS_STANDARD);
            }
        });
    }
    for (int i = 0; i < 200000; ++i) {
        LiveRecord r{};
        ASSERT_TRUE(live_get(&r, LIVE_ENGINE_SPEED, 0));
        // Nothing has been written yet, and the initial type does not follow the writers'
        // encoding.
        if (r.countdown_ms == 0) continue;
        ASSERT_EQ(r.value, r.last_sample);
        ASSERT_EQ(static_cast<int32_t>(r.value >> 24) + 1, r.value_type);
    }
    stop.store(true);
    for (auto& t : writers)
        t.join();
}

// A batch entry carries the value as raw bits, where live_set takes a pointer to it, so the float
// is copied bit for bit.
LiveWrite float_write(int32_t id, int32_t instance, float v, int32_t status) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {id, instance, bits, LIVE_TYPE_FLOAT, status};
}

// A message's writes at once leave the records as the same writes one by one would, each with
// the one time stamp of the message.
TEST_F(LiveTest, WritesAtOnceAreTheWritesOneByOne) {
    set_float(LIVE_ENGINE_SPEED, 1, 100.0f);
    const LiveWrite writes[] = {
        float_write(LIVE_ENGINE_SPEED, 1, 800.0f, LIVE_STATUS_STANDARD),
        float_write(LIVE_TRIM_POSITION, 1, 12.0f, LIVE_STATUS_STANDARD),
        float_write(LIVE_PARAMETER_COUNT, 0, 1.0f, LIVE_STATUS_STANDARD),  // outside: skipped
        {LIVE_SRC_THROTTLE_A, 0, 0x40, LIVE_TYPE_SIGNED, LIVE_STATUS_PROPRIETARY},
        float_write(LIVE_ENGINE_SPEED, 1, 900.0f, LIVE_STATUS_PROPRIETARY),  // the same again
        float_write(LIVE_TRIM_POSITION, 4, 1.0f, LIVE_STATUS_STANDARD),      // outside: skipped
    };
    // Six entries less the two outside the table. A bad entry is skipped without stopping the ones
    // after it.
    EXPECT_EQ(live_set_many(writes, 6), 4);
    const LiveRecord speed = get(LIVE_ENGINE_SPEED, 1);
    const LiveRecord trim = get(LIVE_TRIM_POSITION, 1);
    const LiveRecord source = get(LIVE_SRC_THROTTLE_A, 0);
    EXPECT_EQ(live_value_as_float(speed), 900.0f);
    EXPECT_EQ(speed.last_sample, speed.value);
    float previous;
    std::memcpy(&previous, &speed.previous_value, sizeof previous);
    // Entries are applied in order, so the 800 replaced the 100 from before the batch and then
    // became the previous value of the 900.
    EXPECT_EQ(previous, 800.0f) << "the write before it in the same message";
    EXPECT_EQ(speed.status, LIVE_STATUS_PROPRIETARY);
    EXPECT_EQ(speed.countdown_ms, LIVE_TIMEOUT_MS);
    EXPECT_EQ(live_value_as_float(trim), 12.0f);
    EXPECT_EQ(trim.status, LIVE_STATUS_STANDARD);
    EXPECT_EQ(trim.value_type, LIVE_TYPE_FLOAT);
    EXPECT_EQ(live_value_as_float(source), 64.0f);
    EXPECT_EQ(source.value_type, LIVE_TYPE_SIGNED);
    EXPECT_TRUE(live_is_valid(source));
    EXPECT_EQ(trim.timestamp_ms, speed.timestamp_ms);
    EXPECT_EQ(source.timestamp_ms, speed.timestamp_ms);
    // Both speed writes belong to the same batch, so even the previous time stamp is the batch's
    // own and not that of the earlier single write.
    EXPECT_EQ(speed.previous_timestamp_ms, speed.timestamp_ms);
    EXPECT_FALSE(live_is_valid(get(LIVE_TRIM_POSITION, 3))) << "nothing else was written";
    EXPECT_EQ(live_set_many(nullptr, 3), 0);
    EXPECT_EQ(live_set_many(writes, 0), 0);
}

// A reader holding the store's lock sees a message's values all from one message.
TEST_F(LiveTest, AMessageIsSeenWholeOrNotAtAll) {
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        // Counting starts at 1 so that the first message already differs from the reader's initial
        // last value of 0.
        for (uint32_t i = 1; !stop.load(); ++i) {
            const LiveWrite writes[] = {
                {LIVE_UNIT4_FIELD_1, 0, i, LIVE_TYPE_UNSIGNED, LIVE_STATUS_PROPRIETARY},
                {LIVE_UNIT4_FIELD_2, 0, i, LIVE_TYPE_UNSIGNED, LIVE_STATUS_PROPRIETARY},
                {LIVE_UNIT4_FIELD_3, 0, i, LIVE_TYPE_UNSIGNED, LIVE_STATUS_PROPRIETARY},
            };
            live_set_many(writes, 3);
        }
    });
    uint32_t last = 0;
    int changes = 0;
    // Counting changed values, not passes, makes sure that the reader has met many different
    // messages and not the same one again and again.
    while (changes < 1000) {
        live_lock();
        // The three reads need one lock around them, or a message could land in between. live_get
        // is called here by the thread that holds the lock, so it must keep working in that case.
        const LiveRecord a = get(LIVE_UNIT4_FIELD_1, 0);
        const LiveRecord b = get(LIVE_UNIT4_FIELD_2, 0);
        const LiveRecord c = get(LIVE_UNIT4_FIELD_3, 0);
        live_unlock();
        ASSERT_EQ(a.value, b.value);
        ASSERT_EQ(a.value, c.value);
        if (a.value != last) ++changes;
        last = a.value;
    }
    stop.store(true);
    writer.join();
}

// Each name reaches one record, and its unit is the base unit of the record's unit category:
// a row copied with the wrong id would show a depth in rpm.
TEST_F(LiveTest, EveryNameIsOneRecordsWithTheUnitOfItsCategory) {
    // Category 12 accepts two units. A category missing from this list, such as 8, fails the test
    // as soon as a named record uses it.
    const struct {
        int32_t category;
        std::vector<std::string> units;
    } kUnits[] = {
        {0, {"kPa"}}, {1, {"C"}},   {2, {"L"}},       {3, {"nmi"}},
        {4, {"%"}},   {5, {"L/h"}}, {6, {"L/100km"}}, {7, {"s"}},
        {9, {"rpm"}}, {10, {"kn"}}, {11, {"V"}},      {12, {"", "address"}},
        {13, {""}},   {14, {"m"}},  {15, {"deg"}},    {16, {"deg"}},
    };
    std::vector<bool> named(LIVE_PARAMETER_COUNT, false);
    for (const LiveName& n : live_names()) {
        SCOPED_TRACE(n.name);
        // Has to stop the test on failure, because the id is used as an index into named just
        // below.
        ASSERT_TRUE(live_is_valid_id(n.id, 0));
        EXPECT_FALSE(named[static_cast<size_t>(n.id)]) << "named twice";
        named[static_cast<size_t>(n.id)] = true;
        EXPECT_EQ(live_id_named(n.name), n.id);
        // Compares addresses: the lookup must return the very entry that live_names() lists, not
        // an equal copy.
        EXPECT_EQ(live_name_of(n.id), &n);
        const int32_t category = get(n.id, 0).unit_category;
        bool known = false;
        for (const auto& u : kUnits) {
            if (u.category != category) continue;
            known = true;
            EXPECT_NE(std::find(u.units.begin(), u.units.end(), n.unit), u.units.end())
                << "unit '" << n.unit << "' in category " << category;
        }
        EXPECT_TRUE(known) << category;
    }
    // A name is found with the LIVE_ prefix or without it, while an unknown word or the prefix
    // alone gives -1.
    EXPECT_EQ(live_id_named("LIVE_SOG"), LIVE_SOG);
    EXPECT_EQ(live_id_named("Depth"), LIVE_DEPTH);
    EXPECT_EQ(live_id_named("speed"), -1);
    EXPECT_EQ(live_id_named("live_"), -1);
    EXPECT_EQ(live_name_of(1), nullptr) << "a spare id";
    EXPECT_EQ(live_name_of(103), nullptr);
}

}  // namespace
