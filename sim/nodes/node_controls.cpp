// The steering unit (65311; switches trim assist and its assist level on command, or refuses
// when told to), the throttle (65287 or 65288; switches between hand and foot on command) and a
// second display that shares its brightness (65291) when its operator changes it. Each unit
// acknowledges the commands about its PGN and reports a change in its next status message,
// sent at once.
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "n2k/n2k_codes.h"
#include "n2k/pgn.h"
#include "sim/nodes/node_kinds.h"

namespace {

// The commanded field and value of a group-function command with one parameter.
bool command_field(const Mq2kMessage* m, uint8_t* field, uint16_t* value) {
    if (m->length < 9 || m->data[0] != 1 || m->data[5] < 1) return false;
    *field = m->data[6];
    *value = static_cast<uint16_t>(m->data[7] | (m->data[8] << 8));
    return true;
}

// A group function about a node's PGN: a command of one field is applied under the node's
// lock and acknowledged without error, unless apply refuses it (a field the unit does not know,
// or a unit set to refuse), which is acknowledged with "access denied" and changes nothing;
// acknowledges are taken; anything else is refused.
int take_command(SimNode* node, const Mq2kMessage* m, std::mutex* lock,
                 const std::function<bool(uint8_t field, uint16_t value)>& apply) {
    uint8_t field;
    uint16_t value;
    if (!command_field(m, &field, &value)) return m->length > 0 && m->data[0] == 2 ? 1 : -1;
    bool taken;
    {
        std::lock_guard<std::mutex> hold(*lock);
        taken = apply(field, value);
    }
    constexpr uint8_t kAccessDenied = 3;
    node->send(
        m->source, PGN_GROUP_FUNCTION,
        {2, m->data[1], m->data[2], m->data[3], taken ? uint8_t{0} : kAccessDenied, 1, 0xF0});
    return 1;
}

// "on" or "off" as a flag; false for anything else.
bool on_off(const std::string& word, bool* flag) {
    if (word != "on" && word != "off") return false;
    *flag = word == "on";
    return true;
}

class Steering : public SimNode {
  public:
    Steering(const std::string& root, int instance, const SimNodeIdentity& id)
        : SimNode(root, id, {{PGN_STEERING_STATUS, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10}}),
          instance_(static_cast<uint8_t>(instance)) {
        mq2k_on_group_function(stack(), PGN_STEERING_STATUS, on_command, this);
    }
    void tick(uint32_t now) override {
        if (!online()) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (!every_.due(now) && !changed_) return;
        changed_ = false;
        std::vector<uint8_t> d = node_header(HDR_ENGINE, 8);
        d[2] = instance_;
        d[4] = static_cast<uint8_t>(trim_assist_on_ ? 0x00 : 0x01);
        // byte 5: bit 0 maximum, bit 1 medium, neither minimum
        d[5] = assist_ == 1 ? 0x01 : assist_ == 2 ? 0x02 : 0x00;
        send(255, PGN_STEERING_STATUS, d);
    }

    // "NAME refuse on|off" (NAME: steering or steering2): the unit refuses every command with
    // a negative acknowledge, as one whose assist is locked out does.
    bool command(const std::vector<std::string>& w, std::string* reply) override {
        if (w.empty() || w[0] != identity().bus_name) return false;
        bool refuse = false;
        if (w.size() != 3 || w[1] != "refuse" || !on_off(w[2], &refuse)) {
            *reply = std::string("error ") + identity().bus_name + " takes refuse on|off";
            return true;
        }
        std::lock_guard<std::mutex> hold(lock_);
        refuse_ = refuse;
        *reply = "ok";
        return true;
    }

  private:
    static int on_command(const Mq2kMessage* m) {
        auto* self = static_cast<Steering*>(m->context);
        return take_command(self, m, &self->lock_, [self](uint8_t field, uint16_t value) {
            if (self->refuse_) return false;
            switch (field) {
                case 6:  // the calibration steps: only the answer matters
                    return true;
                case 7:  // trim assist: 15 comes while it is on and switches it off, 14 on
                    if (value != 14 && value != 15) return false;
                    self->trim_assist_on_ = value == 14;
                    break;
                case 10:  // assist level: 15 maximum, 14 medium, 12 minimum
                    if (value != 12 && value != 14 && value != 15) return false;
                    self->assist_ = value == 15 ? 1 : value == 14 ? 2 : 3;
                    break;
                default:
                    return false;
            }
            self->changed_ = true;  // reported at once
            return true;
        });
    }

    uint8_t instance_;
    std::mutex lock_;
    bool trim_assist_on_ = true;
    int assist_ = 1;
    bool changed_ = false;
    bool refuse_ = false;
    SimEvery every_{1000};
};

class Throttle : public SimNode {
  public:
    Throttle(const std::string& root, bool second_kind, const SimNodeIdentity& id)
        : SimNode(root, id,
                  {{second_kind ? PGN_THROTTLE_B : PGN_THROTTLE_A, 6, MQ2K_FRAMING_SINGLE,
                    MQ2K_DIR_SEND, 10}}),
          pgn_(second_kind ? PGN_THROTTLE_B : PGN_THROTTLE_A) {
        mq2k_on_group_function(stack(), pgn_, on_command, this);
    }
    void tick(uint32_t now) override {
        if (!online()) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (!every_.due(now) && !changed_) return;
        changed_ = false;
        std::vector<uint8_t> d = node_header(HDR_ENGINE, 8);
        // 65287: bits 0..4 = 4 carry the foot throttle, bits 5..7 the kind of sender (0);
        // 65288: bit 0 the kind of sender (0).
        d[2] = pgn_ == PGN_THROTTLE_A ? 0x04 : 0x00;
        d[3] = static_cast<uint8_t>(0xF8 | 0x04 | (foot_selected_ ? 0x01 : 0x00));
        send(255, pgn_, d);
    }

  private:
    static int on_command(const Mq2kMessage* m) {
        auto* self = static_cast<Throttle*>(m->context);
        // 65287 carries the selection in field 6, 65288 in field 10: 1 foot, 0 hand.
        const uint8_t selection_field = self->pgn_ == PGN_THROTTLE_A ? 6 : 10;
        return take_command(self, m, &self->lock_,
                            [self, selection_field](uint8_t field, uint16_t value) {
                                if (field != selection_field || value > 1) return false;
                                self->foot_selected_ = value == 1;
                                self->changed_ = true;  // reported at once
                                return true;
                            });
    }

    uint32_t pgn_;
    std::mutex lock_;
    bool foot_selected_ = false;
    bool changed_ = false;
    SimEvery every_{1000};
};

class SecondDisplay : public SimNode {
  public:
    SecondDisplay(const std::string& root, const SimNodeIdentity& id)
        : SimNode(root, id, {{PGN_BACKLIGHT, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 10}}) {}
    void tick(uint32_t) override {
        if (!online()) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (pending_ < 0) return;
        std::vector<uint8_t> d = node_header(HDR_PEER, 8);
        d[2] = static_cast<uint8_t>(pending_);
        pending_ = -1;
        send(255, PGN_BACKLIGHT, d);
    }
    // "backlight LEVEL": its operator sets the brightness (a percentage, sent as a signed byte),
    // which it shares with the other displays.
    bool command(const std::vector<std::string>& w, std::string* reply) override {
        if (w.empty() || w[0] != "backlight") return false;
        long level = 0;
        if (w.size() != 2 || !node_whole(w[1], -128, 127, &level)) {
            *reply = "error backlight takes LEVEL (-128..127)";
            return true;
        }
        std::lock_guard<std::mutex> hold(lock_);
        pending_ = static_cast<int>(level) & 0xFF;
        *reply = "ok";
        return true;
    }

  private:
    std::mutex lock_;
    int pending_ = -1;
};

}  // namespace

std::unique_ptr<SimNode> node_make_steering(const std::string& root, const BoatScenario&,
                                            int instance) {
    const SimNodeIdentity id = {instance == 0 ? "steering" : "steering2",
                                0x30001u + static_cast<uint32_t>(instance),
                                MFR_CODE_ENGINE,
                                SIM_FUNCTION_STEERING,
                                SIM_CLASS_STEERING,
                                static_cast<uint8_t>(0x30 + instance),
                                2100,
                                601,
                                "Steering module"};
    return std::make_unique<Steering>(root, instance, id);
}

std::unique_ptr<SimNode> node_make_throttle(const std::string& root, const BoatScenario& boat) {
    const SimNodeIdentity id = {
        "throttle", 0x40001, MFR_CODE_ENGINE,   SIM_FUNCTION_THROTTLE, SIM_CLASS_STEERING, 0x40,
        2100,       701,     "Throttle control"};
    return std::make_unique<Throttle>(root, boat.throttle_65288, id);
}

std::unique_ptr<SimNode> node_make_second_display(const std::string& root, const BoatScenario&) {
    const SimNodeIdentity id = {"display2",        0x50001, MFR_CODE_PEER, SIM_FUNCTION_DISPLAY,
                                SIM_CLASS_DISPLAY, 0x60,    2100,          801,
                                "Helm display"};
    return std::make_unique<SecondDisplay>(root, id);
}
