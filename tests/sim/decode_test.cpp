// The dump's identifier filters as candump writes them, and messages decoded by the display's
// own receive handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "n2k/mq2k_id.h"
#include "n2k/n2k_codes.h"
#include "sim/bus/can_filter.h"
#include "sim/bus/decode.h"
#include "storage/settings.h"

namespace {

// Value initialisation zeroes the length and payload, since the filter cases below turn only on
// the identifier and its two flags. Both flags are stored as 0 or 1 beside the identifier, so
// 0x123 can be an 11-bit or a 29-bit frame.
CanFrame frame(uint32_t id, bool extended, bool remote = false) {
    CanFrame f{};
    f.id = id;
    f.extended = extended ? 1 : 0;
    f.remote = remote ? 1 : 0;
    return f;
}

TEST(CanFilter, CandumpsIdentifierFiltersAndTheNmeaOnes) {
    const CanFrame std123 = frame(0x123, false);
    const CanFrame std124 = frame(0x124, false);
    const CanFrame rtr123 = frame(0x123, false, true);
    const CanFrame ext123 = frame(0x123, true);
    const CanFrame ext12345678 = frame(0x12345678, true);
    const CanFrame claim80 = frame(0x18EEFF80, true);
    const CanFrame claim20 = frame(0x18EEFF20, true);
    // 127488 is 0x1F200, so with priority 2 and source 0x20 the identifier is 0x09F20020. A PGN of
    // this range is broadcast and has no room for the destination, 255.
    const CanFrame engine20 = frame(mq2k_id_encode({2, 127488, 0x20, 255}), true);
    // A filter VALUE:MASK matches when identifier and value agree in the mask's bits: 0x18EEFF80 &
    // 0x1FFF0000 is 0x18EE0000, so both claims pass, while the engine frame gives 0x09F20000. Mask
    // bits above the 29 identifier bits test flags: 0x80000000 is the 29-bit flag and 0x40000000
    // the remote flag. C00007FF with value 123 therefore demands a plain 11-bit data frame. A
    // tilde inverts the match. The lists point at the frames above, which must outlive the table.
    const struct {
        const char* text;
        std::vector<const CanFrame*> pass, stop;
    } cases[] = {
        {"can1", {&std123, &ext12345678, &rtr123}, {}},
        // 3 digits: both kinds of frame, remote ones too.
        {"can1,123:7FF", {&std123, &ext123, &rtr123}, {&std124, &ext12345678}},
        {"can1,123:C00007FF", {&std123}, {&ext123, &rtr123, &std124}},
        // 8 digits: the 29-bit flag is part of the identifier.
        {"can1,12345678:DFFFFFFF", {&ext12345678}, {&std123, &ext123}},
        {"can1,00000123:9FFFFFFF", {&ext123}, {&std123}},
        {"can1,123~7FF", {&std124, &ext12345678}, {&std123, &ext123}},
        {"can1,123:7FF,124:7FF", {&std123, &std124}, {&ext12345678}},
        // Joined, every filter must match: the claims of 0x80 alone.
        {"can1,18EE0000:1FFF0000,j,80:FF", {&claim80}, {&claim20, &engine20, &std124}},
        {"can1,18EE0000:1FFF0000,80:FF", {&claim80, &claim20}, {&engine20, &std124}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string iface, why;
        CanDumpFilter f;
        // The checks after this need a parsed filter, so a refusal ends the test here and prints
        // the parser's reason.
        ASSERT_TRUE(can_filter_parse(c.text, &iface, &f, &why)) << why;
        EXPECT_EQ(iface, "can1");
        for (const CanFrame* p : c.pass)
            EXPECT_TRUE(can_filter_pass(f, *p)) << std::hex << p->id;
        for (const CanFrame* p : c.stop)
            EXPECT_FALSE(can_filter_pass(f, *p)) << std::hex << p->id;
    }
    // In turn: a digit that is not hexadecimal, a value without a mask, the error mask form,
    // nothing after the comma, and a good filter followed by an empty one. The last shows that one
    // bad part refuses the whole text.
    for (const char* bad : {"can1,12G:7FF", "can1,123", "can1,#FF", "can1,", "can1,123:7FF,"}) {
        SCOPED_TRACE(bad);
        std::string iface, why;
        CanDumpFilter f;
        EXPECT_FALSE(can_filter_parse(bad, &iface, &f, &why));
        EXPECT_NE(why.find("is no filter"), std::string::npos) << why;
    }
    // PGNs and sources are of 29-bit frames; an 11-bit frame has neither.
    CanDumpFilter f;
    // No identifier filter is set here, so the PGN list decides alone. The claim's PGN is 60928,
    // not 127488.
    f.pgns = {127488};
    EXPECT_TRUE(can_filter_pass(f, engine20));
    EXPECT_FALSE(can_filter_pass(f, claim80));
    EXPECT_FALSE(can_filter_pass(f, std123));
    // The PGN list stays in force: a frame has to match both lists. Within one list a single match
    // is enough, so adding 0x20 beside 0x21 lets the engine frame through.
    f.sources = {0x21};
    EXPECT_FALSE(can_filter_pass(f, engine20));
    f.sources.push_back(0x20);
    EXPECT_TRUE(can_filter_pass(f, engine20));
}

// The first two values are the same for every message, and no expected text shows them.
// Destination 255 is the broadcast address; the steering command passes 0x30 instead, and its text
// then reads "from 0x80 to 0x30".
N2kLogMessage message(uint32_t pgn, uint8_t source, std::vector<uint8_t> data,
                      uint8_t destination = 255) {
    return {1000000, 6, pgn, source, destination, std::move(data)};
}

// Lays out the 134 bytes of PGN 126996: two little-endian numbers, four text fields of 32 bytes
// from byte 4, then certification level and load. Product code 31010 is 0x7922 and goes out as 22
// 79. The model is copied without its zero byte and padded by the spaces already there; it must
// stay within 32 characters or it runs into the software version at byte 36.
std::vector<uint8_t> product_info(uint16_t database, uint16_t product, const char* model) {
    std::vector<uint8_t> d(134, ' ');
    d[0] = static_cast<uint8_t>(database);
    d[1] = static_cast<uint8_t>(database >> 8);
    d[2] = static_cast<uint8_t>(product);
    d[3] = static_cast<uint8_t>(product >> 8);
    for (size_t i = 0; model[i] != '\0'; ++i)
        d[4 + i] = static_cast<uint8_t>(model[i]);
    d[132] = 1;
    d[133] = 2;
    return d;
}

TEST(Decode, MessagesReadAsTheDisplaysOwnHandlersTakeThem) {
    decode_init();
    // Fuel, instance 4: 75 % of 380 L.
    const std::vector<uint8_t> fuel4 = {0x04, 0x3E, 0x49, 0xD8, 0x0E, 0x00, 0x00, 0xFF};
    // The order of the rows matters, because the decoder keeps state between messages: the same
    // tank message yields nothing before the product information and a level after it. Raw values
    // are little-endian: speed 0x4460 is 17504 quarter turns, 4376 rpm; depth 0x015E is 350 cm;
    // level 0x493E is 18750 steps of 0.004 %, 75 %; capacity 0x0ED8 is 3800 tenths of a litre.
    const struct {
        const char* name;
        N2kLogMessage m;
        std::string says;
    } cases[] = {
        {"engine speed and trim",
         message(127488, 0x20, {0x00, 0x60, 0x44, 0xFF, 0xFF, 12, 0xFF, 0xFF}),
         "127488 (engine parameters, rapid update) from 0x20: engine_speed:0 4376 rpm, "
         "trim_position:0 12 %"},
        // Only what this message carries: the engine speed of the message before aged out.
        {"depth", message(128267, 0x51, {0x00, 0x5E, 0x01, 0x00, 0x00, 0xF4, 0x01, 0xFF}),
         "128267 (water depth) from 0x51: depth:0 3.5 m"},
        // The display takes bit 0 of the instance; a trim of 127 is not available.
        {"instance 4, to the display engine 0",
         message(127488, 0x20, {0x04, 0x60, 0x44, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}),
         "from 0x20: engine_speed:0 4376 rpm$"},
        {"a tank before the module's generation is known", message(127505, 0x70, fuel4),
         "the display takes nothing from it yet: the engine management module's generation "
         "is not known"},
        {"the module's product information",
         message(126996, 0x20,
                 product_info(EMM_DATABASE_VERSION_G2, EMM_PRODUCT_CODE_G2, "Outboard EMM G2")),
         "126996 (product information) from 0x20: model \"Outboard EMM G2\", software \"\", "
         "model version \"\", serial \"\", product code 31010, database 3101, certification 1, "
         "load 2; the display takes it for an engine management module of generation 2"},
        {"the tank then", message(127505, 0x70, fuel4),
         "fluid level) from 0x70: fuel_level_1:0 75 %, fuel_capacity_1:0 380 L"},
        {"fault bits",
         message(130850, 0x20,
                 {HDR_ENGINE & 0xFF, HDR_ENGINE >> 8, 16 << 3, 0x04, 0x00, 0x00, 0x00}),
         "faults active 16:3 ("},
        {"a throttle's source address",
         message(65287, 0x40,
                 {HDR_ENGINE & 0xFF, HDR_ENGINE >> 8, 0x04, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF}),
         "foot_throttle_present:0 1, foot_throttle_selected:0 1, src_throttle_a:0 0x40"},
        {"an address claim", message(60928, 0x80, {0xA1, 0x86, 0x21, 0x5E, 0xFF, 0x82, 0xF0, 0xCF}),
         "60928 (ISO address claim) from 0x80: NAME CFF082FF5E2186A1: unique 100001, "
         "manufacturer 753, device instance 255, function 130, class 120, system instance 15, "
         "industry 4, arbitrary address capable$"},
        {"a brightness, shown as sent",
         message(65291, 0x60, {HDR_PEER & 0xFF, HDR_PEER >> 8, 55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         "65291 (proprietary, backlight) from 0x60: brightness 55"},
        {"a command of the display's to a steering unit",
         message(126208, 0x80, {1, 0x1F, 0xFF, 0x00, 0xF8, 1, 7, 15, 0}, 0x30),
         "126208 (group function) from 0x80 to 0x30: command to 65311 (proprietary, steering "
         "status): field 7 = 15"},
        {"its refusal", message(126208, 0x30, {2, 0x1F, 0xFF, 0x00, 0x00, 1, 0xF3}, 0x80),
         "acknowledgement about 65311 (proprietary, steering status): PGN error 0, 1 parameter "
         "codes; the display takes it as refused"},
        {"a PGN the display does not know", message(130306, 0x11, {1, 2, 3}),
         "130306 from 0x11: 01 02 03"},
        {"a request", message(59904, 0xFE, {0x14, 0xF0, 0x01}),
         "59904 (ISO request) from 0xFE: for 126996 (product information)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = decode_message(c.m);
        // A "$" at the end: nothing follows.
        std::string says = c.says;
        const bool whole = says.back() == '$';
        if (whole) says.pop_back();
        // A plain search lets a row state just the part it is about, such as the fault bits
        // without the text after the bracket.
        const size_t at = got.find(says);
        ASSERT_NE(at, std::string::npos) << got;
        if (whole) {
            // For the trim of 127 this is the real check: had a trim been printed after "4376
            // rpm", the text would still be found but would not end there.
            EXPECT_EQ(at + says.size(), got.size()) << got;
        }
    }
    // The brightness handler sets the lights of the process it runs in: not helmsim's.
    EXPECT_EQ(settings_backlight_level(), 0u);
}

TEST(Decode, TheFieldsOfANameAndOfProductInformation) {
    // The low 21 bits, 0x0186A1, are the unique number, and the next 11 give 0x2F1, or 753. The
    // top byte 0xCF splits into the arbitrary address bit, industry 4 and system instance 15.
    const DecodeName n = decode_name(0xCFF082FF5E2186A1ull);
    EXPECT_EQ(n.unique, 0x0186A1u);
    EXPECT_EQ(n.manufacturer, MFR_CODE_OWN);
    EXPECT_EQ(n.device_instance, 0xFF);
    EXPECT_EQ(n.function, 130);
    EXPECT_EQ(n.device_class, 120);
    EXPECT_EQ(n.system_instance, 15);
    EXPECT_EQ(n.industry, 4);
    EXPECT_TRUE(n.arbitrary);
    std::vector<uint8_t> d = product_info(2100, 27316, "KIVO Touch 3.5C");
    // Byte 36 starts the software version. The zero byte after the "2" is followed by the padding
    // spaces, so this field ends by its zero byte and the model by its trailing spaces.
    d[36] = '2';
    d[37] = '\0';
    DecodeProduct p;
    ASSERT_TRUE(decode_product(d.data(), d.size(), &p));
    EXPECT_EQ(p.model_id, "KIVO Touch 3.5C") << "the spaces after the text are no part of it";
    EXPECT_EQ(p.software_version, "2") << "nor what follows its zero byte";
    EXPECT_EQ(p.product_code, 27316);
    // One byte short of the full 134 is refused.
    EXPECT_FALSE(decode_product(d.data(), 133, &p));
}

}  // namespace
