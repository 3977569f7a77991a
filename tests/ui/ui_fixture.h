// A settings record on a store under a temporary device root, the page manager, the live data
// store and a 320 x 240 canvas: what the widgets and pages need to run without a display.
#pragma once

#include <gtest/gtest.h>

#include "core/layers.h"
#include "gfx/canvas.h"
#include "live/live.h"
#include "n2k/mq2k.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/support/test_support.h"
#include "ui/page.h"

class UiFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        layers_connect();
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/data/config"));
        timer_init(20);
        page_manager_init(100, 100, 50);
        live_init();
        settings_store_open();
        settings_apply();
        gfx_canvas_init(320, 240);
    }
    void TearDown() override {
        settings_store_close();
        root_set(nullptr);
    }
    // A valid record as the store holds it, of any type and category.
    static LiveRecord make_record(int32_t type, uint32_t bits, int32_t category) {
        LiveRecord r{};
        r.value = bits;
        r.value_type = type;
        r.countdown_ms = LIVE_TIMEOUT_MS;
        r.unit_category = category;
        return r;
    }
    static LiveRecord float_record(float v, int32_t category) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof v);
        return make_record(LIVE_TYPE_FLOAT, bits, category);
    }
    static float as_float(const LiveRecord& r) { return live_value_as_float(r); }
    // The engine module's product information of the second generation, as the boat sends it.
    static void second_generation() {
        const uint8_t data[] = {static_cast<uint8_t>(EMM_DATABASE_VERSION_G2),
                                static_cast<uint8_t>(EMM_DATABASE_VERSION_G2 >> 8),
                                static_cast<uint8_t>(EMM_PRODUCT_CODE_G2),
                                static_cast<uint8_t>(EMM_PRODUCT_CODE_G2 >> 8),
                                'E',
                                'M',
                                'M',
                                0};
        Mq2kMessage m{};
        m.data = data;
        m.length = sizeof data;
        rx_product_info(&m);
    }

    TempDir dir_;
};
