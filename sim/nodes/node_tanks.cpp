// Tank senders: one node per tank, reporting its level and capacity (127505 every 2.5 s) and
// taking the display's tank configuration (130836): the capacity-only form (codes 15) changes
// the capacity it reports, reported at once; a level of a calibration set (code b 0 two-point,
// 1 three-point, 2 five-point; code a the level in quarters) is taught at the present reading,
// which from then reads as that level. A new set forgets the levels of the one before.
//
// A first-generation display addresses each sender by the source of its 127505; a
// second-generation one names the helm's command unit (the unit whose 65287 or 65288 carries
// sender kind 0), which the senders sit behind, so they learn its address from its messages.
#include <cstdlib>
#include <mutex>
#include <string>

#include "n2k/n2k_codes.h"
#include "n2k/pgn.h"
#include "sim/nodes/node_kinds.h"

namespace {

constexpr uint8_t kNone = 15;
constexpr int kLevels = 5;

// Which levels (quarters) a set has.
bool level_in_set(uint8_t a, uint8_t b) {
    switch (b) {
        case 0:
            return a == 0 || a == 4;
        case 1:
            return a == 0 || a == 2 || a == 4;
        case 2:
            return a <= 4;
        default:
            return false;
    }
}

uint32_t get32(const uint8_t* d) {
    return d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
}

class TankSender : public SimNode {
  public:
    TankSender(const std::string& root, const BoatTank& tank, bool first_generation,
               const SimNodeIdentity& id)
        : SimNode(root, id,
                  {{PGN_FLUID_LEVEL, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 20},
                   {PGN_TANK_COMMAND, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10},
                   {PGN_THROTTLE_A, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
                   {PGN_THROTTLE_B, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10}}),
          tank_(tank),
          first_generation_(first_generation),
          percent_(tank.percent),
          capacity_(tank.capacity) {
        mq2k_on_message(stack(), PGN_TANK_COMMAND, on_config, this);
        mq2k_on_message(stack(), PGN_THROTTLE_A, on_command_unit, this);
        mq2k_on_message(stack(), PGN_THROTTLE_B, on_command_unit, this);
    }

    void tick(uint32_t now) override {
        if (!online()) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (!every_.due(now) && !changed_) return;
        changed_ = false;
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = static_cast<uint8_t>((tank_.type << 4) | tank_.instance);
        node_put16(d, 1, static_cast<uint32_t>(percent_ / 0.004 + 0.5));
        node_put32(d, 3, capacity_);
        send(255, PGN_FLUID_LEVEL, d);
    }

    // "NAME status": what it reports and was taught; "NAME capacity RAW": the capacity word it
    // reports from now (0.1 L; 4294967295 is "not available"); "NAME level PERCENT": the tank
    // now holds that much (a boat file's timeline drains or fills it), reported at once.
    bool command(const std::vector<std::string>& w, std::string* reply) override {
        if (w.empty() || w[0] != identity().bus_name) return false;
        std::lock_guard<std::mutex> hold(lock_);
        if (w.size() == 2 && w[1] == "status") {
            std::string levels;
            for (int a = 0; a < kLevels; ++a) {
                if (!taught_[a]) continue;
                if (!levels.empty()) levels += ",";
                levels += std::to_string(a);
            }
            *reply = std::string(identity().bus_name) + (tank_.type == 0 ? " fuel" : " oil") +
                     " instance " + std::to_string(tank_.instance) + " capacity " +
                     std::to_string(capacity_) + " level " +
                     std::to_string(static_cast<int>(percent_ + 0.5)) + " set " +
                     (set_ < 0 ? std::string("-") : std::to_string(set_)) + " taught " +
                     (levels.empty() ? "-" : levels) + " taken " + std::to_string(taken_) +
                     " refused " + std::to_string(refused_);
            return true;
        }
        if (w.size() == 3 && w[1] == "capacity") {
            char* end = nullptr;
            const unsigned long long raw = std::strtoull(w[2].c_str(), &end, 0);
            if (*end == '\0' && !w[2].empty() && w[2][0] != '-' && raw <= 0xFFFFFFFFull) {
                capacity_ = static_cast<uint32_t>(raw);
                changed_ = true;
                *reply = "ok";
                return true;
            }
        }
        if (w.size() == 3 && w[1] == "level") {
            char* end = nullptr;
            const double level = std::strtod(w[2].c_str(), &end);
            if (!w[2].empty() && *end == '\0' && level >= 0 && level <= 100) {
                percent_ = level;
                changed_ = true;
                *reply = "ok";
                return true;
            }
        }
        *reply = std::string("error ") + identity().bus_name +
                 " takes status, capacity RAW (0.1 L, 0..4294967295) or level PERCENT (0..100)";
        return true;
    }

  private:
    // Input thread.
    static int on_command_unit(const Mq2kMessage* m) {
        auto* self = static_cast<TankSender*>(m->context);
        if (m->length < 3) return 1;
        const bool kind0 =
            m->pgn == PGN_THROTTLE_A ? (m->data[2] >> 5) == 0 : (m->data[2] & 1) == 0;
        if (kind0) {
            std::lock_guard<std::mutex> hold(self->lock_);
            self->command_unit_ = m->source;
        }
        return 1;
    }

    static int on_config(const Mq2kMessage* m) {
        auto* self = static_cast<TankSender*>(m->context);
        std::lock_guard<std::mutex> hold(self->lock_);
        self->configure(m);
        return 1;
    }

    void configure(const Mq2kMessage* m) {
        const uint8_t* d = m->data;
        if (m->length < 11 || (d[0] | d[1] << 8) != HDR_PEER) return;
        const int meant_for = first_generation_ ? mq2k_address(stack()) : command_unit_;
        if (d[3] != meant_for || d[4] != tank_.instance) return;
        const uint8_t type = d[5] & 0x0F;
        const uint8_t a = d[5] >> 4;
        const uint8_t b = d[10] >> 4;
        const uint32_t capacity = get32(d + 6);
        if (type != tank_.type) {
            ++refused_;
        } else if (a == kNone && b == kNone) {
            capacity_ = capacity;
            changed_ = true;
            ++taken_;
        } else if (level_in_set(a, b)) {
            if (b != set_) {
                set_ = b;
                for (bool& t : taught_)
                    t = false;
            }
            taught_[a] = true;
            percent_ = 25.0 * a;  // the present reading is that level now
            changed_ = true;
            ++taken_;
        } else {
            ++refused_;
        }
    }

    BoatTank tank_;  // as the boat's file describes it
    bool first_generation_;
    std::mutex lock_;
    double percent_;
    uint32_t capacity_;
    int command_unit_ = -1;  // second generation: the address configurations name
    int set_ = -1;
    bool taught_[kLevels] = {};
    int taken_ = 0;
    int refused_ = 0;
    bool changed_ = false;
    SimEvery every_{2500};
};

}  // namespace

std::vector<std::unique_ptr<SimNode>> node_make_tank_senders(const std::string& root,
                                                             const BoatScenario& boat) {
    const bool first = boat.generation == 1;
    const std::vector<BoatTank>& tanks = boat.tanks;
    const size_t count = tanks.size();
    std::vector<std::unique_ptr<SimNode>> nodes;
    for (size_t i = 0; i < count; ++i) {
        const SimNodeIdentity id = {tanks[i].bus_name.c_str(),
                                    0x70001u + static_cast<uint32_t>(i),
                                    MFR_CODE_PEER,
                                    SIM_FUNCTION_TANK,
                                    SIM_CLASS_SENSORS,
                                    static_cast<uint8_t>(0x70 + i),
                                    2100,
                                    static_cast<uint16_t>(901 + i),
                                    "Tank sender"};
        nodes.push_back(std::make_unique<TankSender>(root, tanks[i], first, id));
    }
    return nodes;
}
