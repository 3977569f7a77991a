// A device root with the live data store, the settings record and a page manager showing one
// page that counts its redraws: what the display's receive handlers and transmit functions
// need around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "live/live.h"
#include "n2k/mq2k.h"
#include "tests/support/test_support.h"

class N2kFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a handler on a message from source.
    int deliver(int (*handler)(const Mq2kMessage*), std::vector<uint8_t> data,
                uint8_t source = 0x23, uint32_t pgn = 0);
    // The records written since the store was (re)initialised, as (id, instance) pairs.
    std::vector<std::pair<int32_t, int32_t>> written() const;
    float value(int32_t id, int32_t instance = 0) const;
    LiveRecord record(int32_t id, int32_t instance = 0) const;
    // Forgets every live value.
    void clear_live();
    // Redraws of the shown page since the last call.
    int redraws();
    // Makes the engine module's generation known, as its product information does.
    void set_engine_generation(int generation);

    TempDir dir;
};

extern int g_fixture_draws;
