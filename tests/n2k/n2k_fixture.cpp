/*
 * Gives each test a fresh display environment under a temporary root and helpers to drive it:
 * messages go straight into a receive handler, without a stack, and their effect is read back from
 * the live store or from the number of page draws. The draw counter is global because the page
 * callback takes no argument.
 */
#include "tests/n2k/n2k_fixture.h"

#include <cstring>

#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/page.h"

int g_fixture_draws = 0;

namespace {
void count_draw() {
    ++g_fixture_draws;
}
}  // namespace

void N2kFixture::SetUp() {
    // The root comes first, because the directories and the settings store below are placed under
    // it.
    root_set(dir.path().c_str());
    make_dirs(dir.at("app/data/config"));
    timer_init(20);
    page_manager_init(100, 100, 50);
    page_register(PAGE_GAUGES_1, nullptr, count_draw, nullptr, nullptr);
    page_show(PAGE_GAUGES_1);
    live_init();
    settings_store_open();
    settings_apply();
    n2k_reset_for_test();
    n2k_rx_reset();
    // Uses up the draw caused by showing the page, so a test's first count covers only its own
    // changes.
    redraws();
}

void N2kFixture::TearDown() {
    // The store is closed while its root is still set.
    settings_store_close();
    root_set(nullptr);
}

int N2kFixture::deliver(int (*handler)(const Mq2kMessage*), std::vector<uint8_t> data,
                        uint8_t source, uint32_t pgn) {
    Mq2kMessage m{};
    m.source = source;
    m.length = static_cast<uint16_t>(data.size());
    // The message only points into the local vector, so its data is valid just for the duration of
    // the handler call.
    m.data = data.data();
    m.pgn = pgn;
    m.destination = 255;
    return handler(&m);
}

// Lists the id and instance of every valid record in ascending order, so a test can check that a
// message wrote these values and no others.
std::vector<std::pair<int32_t, int32_t>> N2kFixture::written() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t id = 0; id < LIVE_PARAMETER_COUNT; ++id) {
        for (int32_t i = 0; i < LIVE_INSTANCE_COUNT; ++i) {
            if (live_is_valid(record(id, i))) out.emplace_back(id, i);
        }
    }
    return out;
}

LiveRecord N2kFixture::record(int32_t id, int32_t instance) const {
    // Zeroed first, so a refused read returns an empty record instead of stray memory.
    LiveRecord r{};
    live_get(&r, id, instance);
    return r;
}

float N2kFixture::value(int32_t id, int32_t instance) const {
    return live_value_as_float(record(id, instance));
}

void N2kFixture::clear_live() {
    live_init();
}

int N2kFixture::redraws() {
    // Draws counted before this call are discarded; the result covers just the one frame stepped
    // here.
    g_fixture_draws = 0;
    page_frame_step();
    const int n = g_fixture_draws;
    g_fixture_draws = 0;
    return n;
}

void N2kFixture::set_engine_generation(int generation) {
    // Sends a product information payload with the fields a generation is recognised by, both low
    // byte first, and spaces elsewhere. Any generation other than 1 gets the codes of the second.
    std::vector<uint8_t> info(134, ' ');
    const uint16_t version = generation == 1 ? EMM_DATABASE_VERSION_G1 : EMM_DATABASE_VERSION_G2;
    const uint16_t product = generation == 1 ? EMM_PRODUCT_CODE_G1A : EMM_PRODUCT_CODE_G2;
    info[0] = static_cast<uint8_t>(version);
    info[1] = static_cast<uint8_t>(version >> 8);
    info[2] = static_cast<uint8_t>(product);
    info[3] = static_cast<uint8_t>(product >> 8);
    // Thirteen bytes are the twelve characters and the terminating zero, which ends the text
    // before the padding.
    std::memcpy(info.data() + 4, "Outboard EMM", 13);
    deliver(rx_product_info, info);
    // Confirms that the handler accepted the codes, since tests relying on the generation would
    // otherwise run with the wrong one.
    ASSERT_EQ(n2k_engine_system_type(), generation);
}
