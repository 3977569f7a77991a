// Recorded traffic of real boats through the display's decoding: every message of a sailing
// yacht's recording against a reference decoding, and every fast-packet message of a capture
// of raw frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "sim/bus/canlog.h"
#include "storage/settings.h"
#include "tests/n2k/n2k_fixture.h"

namespace {

const std::string kData = std::string(HELM_DATA_DIR) + "/n2k/";

// ---- The reference decoding: one flat JSON object per line ----------------------------------

// A number field of the line's "fields" object; nullopt for null, a string or a missing key.
std::optional<double> number(const std::string& line, const std::string& key) {
    // The quotes and the colon are part of the search, so "Speed" does not match inside "Speed
    // Water Referenced". The first match on the line wins.
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nullopt;
    // Skips the key, its two quotes and the colon. The value must follow without a space: a null
    // after a space would get past the next check and be read by strtod as 0.
    const char* p = line.c_str() + at + key.size() + 3;
    if (*p == 'n' || *p == '"') return std::nullopt;
    return std::strtod(p, nullptr);
}

// Returns an empty string when the key is missing or its value is not a string, since the search
// includes the value's opening quote. Escaped quotes are not handled; the text ends at the first
// quote.
std::string text(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 4;
    return line.substr(from, line.find('"', from) - from);
}

// Turns hours:minutes:seconds into seconds, the unit the live record is compared in: "100:30:15"
// gives 360000 + 1800 + 15 = 361815. Fewer than three numbers count as not available.
std::optional<double> hours(const std::string& line) {
    const std::string t = text(line, "Total Engine hours");
    unsigned h, m, s;
    if (std::sscanf(t.c_str(), "%u:%u:%u", &h, &m, &s) != 3) return std::nullopt;
    return h * 3600.0 + m * 60.0 + s;
}

// The reference writes the instance either as one of two names or as a plain number. The result is
// -1 when it is neither.
int engine_instance(const std::string& line) {
    const std::string name = text(line, "Instance");
    if (name == "Single Engine or Dual Engine Port") return 0;
    if (name == "Dual Engine Starboard") return 1;
    return static_cast<int>(number(line, "Instance").value_or(-1));
}

// One live record that the display may write for a message. A record written without such an entry
// fails the test, so fields without a value are listed too.
struct Expect {
    int32_t id;
    int32_t instance;
    std::optional<double> value;  // nullopt: the reference calls the field not available
};

constexpr double KNOTS_PER_MPS = 1.94f;
constexpr double DEG_PER_RAD = 57.2958f;

// What the display should hold after the message, read from the reference decoding. The
// display runs at engine position 0 and knows a first-generation engine module.
std::vector<Expect> expected(uint32_t pgn, const std::string& j, uint8_t source) {
    // Both helpers pass nullopt through, so a missing field stays missing and does not turn into
    // an offset or a zero.
    auto minus = [](std::optional<double> v, double k) {
        return v ? std::optional<double>(*v - k) : std::nullopt;
    };
    auto times = [](std::optional<double> v, double k) {
        return v ? std::optional<double>(*v * k) : std::nullopt;
    };
    switch (pgn) {
        case 127488: {
            // Only the low bit is kept, so instance 2 is expected in record 0. Message 127489
            // below uses its instance unmasked.
            const int e = engine_instance(j) & 1;
            return {{LIVE_ENGINE_SPEED, e, number(j, "Speed")},
                    {LIVE_TRIM_POSITION, e, number(j, "Tilt/Trim")}};
        }
        case 127489: {
            const int e = engine_instance(j);
            // Kelvin to degrees Celsius: 353.15 becomes 80.
            return {{LIVE_COOLANT_TEMPERATURE, e, minus(number(j, "Temperature"), 273.15)},
                    {LIVE_FUEL_RATE, e, number(j, "Fuel Rate")},
                    {LIVE_ENGINE_HOURS, e, hours(j)},
                    {LIVE_COOLANT_PRESSURE, e, times(number(j, "Coolant Pressure"), 0.001)},
                    {LIVE_ENGINE_LOAD, e, number(j, "Engine Load")}};
        }
        case 127505:
            // A missing instance is nullopt, which also differs from 0.0. The empty list means
            // more than "nothing to compare": the handler must then write no record at all.
            if (text(j, "Type") != "Fuel" || number(j, "Instance") != 0.0) return {};
            // The source address is expected only together with a level; a message without a level
            // must not claim the tank.
            return {{LIVE_FUEL_LEVEL_1, 0, number(j, "Level")},
                    {LIVE_SRC_FUEL_1, 0,
                     number(j, "Level") ? std::optional<double>(source) : std::nullopt},
                    {LIVE_FUEL_CAPACITY_1, 0, times(number(j, "Capacity"), 1000.0)}};
        case 129026:
            return {{LIVE_SOG, 0, times(number(j, "SOG"), KNOTS_PER_MPS)}};
        case 128259:
            return {{LIVE_STW, 0, times(number(j, "Speed Water Referenced"), KNOTS_PER_MPS)}};
        case 128267:
            return {{LIVE_DEPTH, 0, number(j, "Depth")}};
        case 127250: {
            const auto variation = times(number(j, "Variation"), DEG_PER_RAD);
            auto heading = times(number(j, "Heading"), DEG_PER_RAD);
            const std::string ref = text(j, "Reference");
            // A magnetic heading is turned into a true one, with a missing variation counted as 0.
            // A heading of 1.0 rad and a variation of 0.1 rad give 57.30 + 5.73 = 63.03 degrees.
            // The sum is not wrapped at 360.
            if (heading && ref == "Magnetic") *heading += variation.value_or(0.0);
            // Without a known reference the heading is expected to stay unwritten, while the
            // variation is still compared.
            if (ref != "Magnetic" && ref != "True") heading.reset();
            return {{LIVE_VARIATION, 0, variation}, {LIVE_HEADING, 0, heading}};
        }
        case 127245:
            if (number(j, "Instance") != 0.0) return {};
            return {{LIVE_RUDDER_ANGLE, 0, times(number(j, "Position"), DEG_PER_RAD)}};
        case 130312: {
            if (number(j, "Instance") != 0.0) return {};
            const std::string s = text(j, "Source");
            const int32_t id = s == "Sea Temperature"           ? LIVE_SEA_TEMPERATURE
                               : s == "Exhaust Gas Temperature" ? LIVE_EXHAUST_TEMPERATURE
                               : s == "Outside Temperature"     ? LIVE_OUTSIDE_TEMPERATURE
                                                                : -1;
            if (id < 0) return {};
            return {{id, 0, minus(number(j, "Actual Temperature"), 273.15)}};
        }
        // 127508 and 127493 have handlers but no case here, so the test demands that these
        // handlers write no live record.
        default:
            return {};
    }
}

using Handler = int (*)(const Mq2kMessage*);
const std::map<uint32_t, Handler> kHandlers = {
    {127488, rx_engine_rapid}, {127489, rx_engine_dynamic}, {127505, rx_fluid_level},
    {129026, rx_cog_sog},      {128259, rx_water_speed},    {128267, rx_depth},
    {127250, rx_heading},      {127245, rx_rudder},         {130312, rx_temperature},
    {127508, rx_battery},      {127493, rx_transmission},
};

// Where the display's acceptance rules and the reference's not-available rules part, in this
// recording. Every row must occur exactly as often as it says.
struct Difference {
    // PGN and id together form the key under which the test counts mismatches, so each pair may
    // appear in one row only.
    uint32_t pgn;
    int32_t id;
    const char* what;
    int count;
};
const Difference kDifferences[] = {
    // Raw 65535: the display shows -1.0 for a missing coolant pressure; the reference, nothing.
    {127489, LIVE_COOLANT_PRESSURE, "written as -1.0 where the reference has none", 62},
    // Rules that part on raw values this recording does not hold:
    // signed load -1 and -2 are loads to the display, not-available codes to the reference;
    {127489, LIVE_ENGINE_LOAD, "negative load codes taken as loads", 0},
    // signed fuel rates -1 and -2, likewise;
    {127489, LIVE_FUEL_RATE, "negative fuel-rate codes taken as rates", 0},
    // only -1 (0xFFFF) is not available to the display; 0xFFFE reads as -0.02 m/s;
    {128259, LIVE_STW, "0xFFFE taken as a speed", 0},
    // the display drops depths from 655.35 m on, which the reference decodes.
    {128267, LIVE_DEPTH, "depths of 655.35 m and more dropped", 0},
};

using TrafficTest = N2kFixture;

// Walks the raw recording and the reference file in step. Each raw message is delivered to its
// handler on cleared live data, and the records it wrote are compared with expected(). Differing
// values fail at once; a value present on one side only is counted and settled against
// kDifferences at the end.
TEST_F(TrafficTest, EveryRecordedMessageDecodesAsTheReferenceSays) {
    std::ifstream raw(kData + "susteranna-actisense-serial.raw");
    std::ifstream decoded(kData + "susteranna-actisense-serial.decoded.jsonl");
    ASSERT_TRUE(raw && decoded) << "recorded data missing in " << kData;
    settings_set_engine_position(0);
    set_engine_generation(1);
    std::map<std::pair<uint32_t, int32_t>, int> seen;
    int compared = 0, messages = 0;
    std::string line, reference;
    while (std::getline(raw, line)) {
        N2kLogMessage m;
        if (!canlog_parse_message(line.c_str(), &m)) continue;
        // The reference holds one line for each message of the PGNs it decodes, in order.
        static const std::set<uint32_t> referenced = {127488, 127489, 127505, 129026, 128259,
                                                      128267, 127250, 127245, 130312, 127508,
                                                      127493, 126996, 60928};
        // This filter has to come before the next reference line is read: taking a line for a PGN
        // that the reference skips would shift every later pair.
        if (referenced.count(m.pgn) == 0) continue;
        ASSERT_TRUE(std::getline(decoded, reference));
        // An assertion rather than an expectation, because after one slip all further comparisons
        // would pair the wrong messages.
        ASSERT_NE(reference.find("\"pgn\":" + std::to_string(m.pgn)), std::string::npos)
            << "out of step at " << line;
        const auto handler = kHandlers.find(m.pgn);
        // 126996 and 60928 stop here. They have no handler, but their reference lines had to be
        // consumed to stay in step.
        if (handler == kHandlers.end()) continue;
        // Without clearing, a record left valid by an earlier message would look as if this one
        // had written it.
        clear_live();
        deliver(handler->second, m.data, m.source, m.pgn);
        ++messages;
        std::set<std::pair<int32_t, int32_t>> accounted;
        for (const Expect& e : expected(m.pgn, reference, m.source)) {
            accounted.insert({e.id, e.instance});
            const bool written = live_is_valid(record(e.id, e.instance));
            if (e.value && written) {
                // The tolerance is relative plus absolute: for 80 it is 0.008 + 0.002 = 0.010. The
                // absolute part keeps values near zero from needing an exact match.
                EXPECT_NEAR(value(e.id, e.instance), *e.value, std::fabs(*e.value) * 1e-4 + 2e-3)
                    << line << "\n"
                    << reference;
                ++compared;
            } else if (e.value.has_value() != written) {
                // Exactly one side has a value. If both lack one, they agree and nothing is
                // counted.
                ++seen[{m.pgn, e.id}];
            }
        }
        // The opposite direction: whatever the handler wrote must belong to a record that the
        // reference led us to expect.
        for (const auto& w : written()) {
            EXPECT_TRUE(accounted.count(w) == 1)
                << "id " << w.first << " written without a reference field: " << line;
        }
    }
    // The exact totals catch messages that silently drop out, for example through a parser that
    // skips more lines or a handler missing from the map.
    EXPECT_EQ(messages, 3241);
    EXPECT_EQ(compared, 2904);
    for (const Difference& d : kDifferences) {
        SCOPED_TRACE(d.what);
        const std::pair<uint32_t, int32_t> key{d.pgn, d.id};
        // Indexing creates a count of 0 for a pair that never occurred, which is what the rows
        // with count 0 need. Erasing the pair afterwards leaves only unexplained mismatches for
        // the loop below.
        EXPECT_EQ(seen[key], d.count) << "PGN " << d.pgn << " id " << d.id;
        seen.erase(key);
    }
    for (const auto& [key, count] : seen)
        ADD_FAILURE() << "PGN " << key.first << " id " << key.second << ": " << count
                      << " messages where display and reference disagree";
}

// ---- Raw frames ------------------------------------------------------------------------------

// The fast-packet PGNs of the standard met in the capture, and the proprietary fast range.
bool is_fast_packet(uint32_t pgn) {
    static const std::set<uint32_t> fast = {
        126208, 126464, 126720, 126983, 126984, 126985, 126986, 126987, 126988, 126996, 126998,
        127233, 127237, 127489, 127496, 127497, 127498, 127503, 127504, 127506, 127507, 127509,
        127510, 127511, 127512, 127513, 127514, 128275, 128520, 129029, 129038, 129039, 129040,
        129041, 129044, 129045, 129284, 129285, 129301, 129302, 129538, 129540, 129541, 129542,
        129545, 129547, 129549, 129551, 129556, 129792, 129793, 129794, 129795, 129796, 129797,
        129798, 129799, 129800, 129801, 129802, 129803, 129804, 129805, 129806, 129807, 129808,
        129809, 129810, 130052, 130053, 130054, 130060, 130061, 130064, 130065, 130066, 130067,
        130068, 130069, 130070, 130071, 130072, 130073, 130074, 130320, 130321, 130322, 130323,
        130324, 130567, 130577, 130578, 130580, 130581, 130582, 130583, 130584, 130585, 130586};
    // The range is 0x1FF00 to 0x1FFFF, both ends included.
    return fast.count(pgn) != 0 || (pgn >= 130816 && pgn <= 131071);
}

// Holds its own copy of the payload, so a result stays valid while the table goes on to other
// messages.
struct Reassembled {
    uint32_t pgn;
    uint8_t source;
    std::vector<uint8_t> data;
};

// Runs the frames through the reassembler in capture order and collects the finished messages. The
// table belongs to the caller, who can read its counters afterwards.
std::vector<Reassembled> reassemble(const std::vector<CanLogFrame>& frames,
                                    Mq2kFastPacketTable* t) {
    std::vector<Reassembled> out;
    for (const CanLogFrame& f : frames) {
        const Mq2kHeader h = mq2k_id_decode(f.frame.id);
        if (!f.frame.extended || !is_fast_packet(h.pgn)) continue;
        // Time comes from the capture, in microseconds cut to milliseconds, so expiry depends on
        // the recorded gaps and not on how fast the test runs.
        const uint32_t now = static_cast<uint32_t>(f.time_us / 1000);
        mq2k_fp_expire(t, now);
        Mq2kFastPacketDone done{};
        if (mq2k_fp_receive(t, h.source, h.pgn, f.frame.data, f.frame.length, now, &done))
            out.push_back(
                {h.pgn, h.source, std::vector<uint8_t>(done.data, done.data + done.length)});
    }
    return out;
}

// A message is whole when each of its frames followed the one before from the same sender
// and PGN: the check made independently of the reassembler, from the frames alone.
size_t whole_messages(const std::vector<CanLogFrame>& frames, uint32_t pgn) {
    // Frames of different senders interleave on the bus, so each sender gets its own list in
    // capture order. The pointers refer into frames, which must not change meanwhile.
    std::map<uint8_t, std::vector<const CanLogFrame*>> by_source;
    for (const CanLogFrame& f : frames) {
        const Mq2kHeader h = mq2k_id_decode(f.frame.id);
        if (h.pgn == pgn) by_source[h.source].push_back(&f);
    }
    size_t whole = 0;
    for (const auto& [source, list] : by_source) {
        for (size_t i = 0; i < list.size(); ++i) {
            const uint8_t* d = list[i]->frame.data;
            // The low five bits of the first byte count the frames of a message from 0, and the
            // high three bits are its sequence number: 0x40 is frame 0 of sequence 2. Only a frame
            // 0 can start a message.
            if ((d[0] & 0x1F) != 0) continue;
            // The second byte of frame 0 is the payload length. The first frame carries 6 bytes
            // and each further one 7, so 134 bytes take 1 + 19 = 20 frames. A count of 0 marks a
            // length that cannot be sent.
            const size_t count = mq2k_fp_frame_count(d[1]);
            // A message cut off by the end of the capture is not whole; this bound also keeps i +
            // k inside the list.
            bool ok = count != 0 && i + count <= list.size();
            for (size_t k = 1; ok && k < count; ++k) {
                const uint8_t* n = list[i + k]->frame.data;
                // Each following frame must be the very next one of this sender and PGN, with the
                // same sequence number, the next counter and all 8 bytes.
                ok = (n[0] >> 5) == (d[0] >> 5) && (n[0] & 0x1F) == k &&
                     list[i + k]->frame.length == 8;
            }
            if (ok) ++whole;
        }
    }
    return whole;
}

TEST(Traffic, EveryFastPacketMessageOfTheCaptureReassembles) {
    std::vector<CanLogFrame> frames;
    ASSERT_TRUE(canlog_read_pcap(kData + "can0-3.pcap", &frames));
    ASSERT_EQ(frames.size(), 47783u);
    // The table works on these slots in place, so they have to live as long as it does.
    Mq2kFastPacketSlot slots[64] = {};
    Mq2kFastPacketTable table{slots, 64, 0, 0, 0};
    const auto messages = reassemble(frames, &table);
    std::map<uint32_t, size_t> per_pgn;
    for (const Reassembled& m : messages) {
        ++per_pgn[m.pgn];
        // Turning the length back into a frame count checks that it is one a fast packet can
        // carry, since an impossible length gives 0.
        const uint8_t frames_used = mq2k_fp_frame_count(m.data.size());
        ASSERT_GT(frames_used, 0);
        if (m.pgn == 126996) {
            ASSERT_EQ(m.data.size(), 134u);
            // The model ID is readable text up to its end.
            for (size_t i = 4; i < 36 && m.data[i] != 0 && m.data[i] != 0xFF; ++i)
                EXPECT_TRUE(m.data[i] >= 0x20 && m.data[i] < 0x7F) << "byte " << i;
        }
        if (m.pgn == 126208) {
            EXPECT_LE(m.data[0], 6) << "a group function code";
        }
    }
    EXPECT_EQ(per_pgn[126996], 9u);
    EXPECT_EQ(per_pgn[126208], 4u);
    // The reassembler must find exactly as many messages as the independent count, so both lost
    // and invented messages show up.
    for (uint32_t pgn : {126996u, 126208u, 129540u, 129029u, 127237u, 129038u})
        EXPECT_EQ(per_pgn[pgn], whole_messages(frames, pgn)) << pgn;
    EXPECT_GT(messages.size(), 2000u);
}

// Damages each message of two PGNs, in one by a loss and in the other by a wrong order, and
// expects that none of them comes out.
TEST(Traffic, NoMessageComesFromABrokenSequence) {
    std::vector<CanLogFrame> frames;
    ASSERT_TRUE(canlog_read_pcap(kData + "can0-3.pcap", &frames));
    // Drop the fifth frame of every product information message, and swap the second and
    // third frames of every group function.
    std::vector<CanLogFrame> broken;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Mq2kHeader h = mq2k_id_decode(frames[i].frame.id);
        const uint8_t index = frames[i].frame.data[0] & 0x1F;
        // The counter starts at 0, so index 4 is the fifth frame.
        if (h.pgn == 126996 && index == 4) continue;
        broken.push_back(frames[i]);
    }
    // Positions that received a second frame through a swap. Without them the outer loop would
    // meet the same frame again at its new place and swap it further on.
    std::set<size_t> moved;
    for (size_t i = 0; i < broken.size(); ++i) {
        if (moved.count(i) != 0 || mq2k_id_decode(broken[i].frame.id).pgn != 126208 ||
            (broken[i].frame.data[0] & 0x1F) != 1)
            continue;
        for (size_t j = i + 1; j < broken.size(); ++j) {
            // The same CAN identifier means the same sender, destination and PGN, so the next
            // match is normally the third frame of the same message, even with other traffic in
            // between.
            if (broken[j].frame.id == broken[i].frame.id) {
                // Only the frames change places. The time stamps stay, so time still runs forward
                // for the expiry.
                std::swap(broken[i].frame, broken[j].frame);
                moved.insert(j);
                break;
            }
        }
    }
    Mq2kFastPacketSlot slots[64] = {};
    Mq2kFastPacketTable table{slots, 64, 0, 0, 0};
    for (const Reassembled& m : reassemble(broken, &table)) {
        EXPECT_NE(m.pgn, 126996u);
        EXPECT_NE(m.pgn, 126208u);
    }
    // The test above finds 9 product information and 4 group function messages in this capture;
    // each of these 13 has to add at least one drop.
    EXPECT_GE(table.dropped, 13u);
}

TEST(Traffic, TheCandumpSampleReassemblesIntoEngineParameters) {
    std::ifstream in(kData + "candump-fast.txt");
    ASSERT_TRUE(in);
    std::vector<CanLogFrame> frames;
    std::string line;
    while (std::getline(in, line)) {
        CanLogFrame f;
        std::string iface;
        // Every line must parse, unlike in the recording test, where unreadable lines are skipped.
        ASSERT_TRUE(canlog_parse_candump(line.c_str(), &f, &iface)) << line;
        EXPECT_EQ(iface, "vcan0");
        frames.push_back(f);
    }
    Mq2kFastPacketSlot slots[8] = {};
    Mq2kFastPacketTable table{slots, 8, 0, 0, 0};
    const auto messages = reassemble(frames, &table);
    ASSERT_FALSE(messages.empty());
    for (const Reassembled& m : messages) {
        EXPECT_EQ(m.pgn, 127489u);
        EXPECT_EQ(m.data.size(), 26u);
    }
    // Guards against a reassembler that returns some correct messages and loses others.
    EXPECT_EQ(messages.size(), whole_messages(frames, 127489));
}

}  // namespace
