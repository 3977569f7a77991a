// The engine management module: engine parameters (127488 at 10 Hz, 127489 at 2 Hz),
// transmission (127493), the engines' oil levels on the second generation (127505) and, on demand,
// fault bitmaps (130850). Answers requests for its product information, whose model ID names it an
// "EMM" of generation 1 or 2, and a display's winterization request (65310) with the
// winterization state of that engine.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "n2k/n2k_codes.h"
#include "sim/nodes/node_kinds.h"

namespace {

constexpr int FAULT_GROUPS = SIM_FAULT_GROUPS;
constexpr size_t FAULT_BYTES = (SIM_FAULT_CODES + 7) / 8;

struct Tank {
    uint8_t type;  // 0 fuel, 4 oil
    uint8_t instance;
    double percent;
    double litres;
};

class EngineModule : public SimNode {
  public:
    EngineModule(const std::string& root, const BoatScenario& boat, const SimNodeIdentity& id)
        : SimNode(root, id,
                  {{127488, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10},
                   {127489, 2, MQ2K_FRAMING_FAST, MQ2K_DIR_SEND, 10},
                   {127493, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10},
                   {127505, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 20},
                   {130850, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_SEND, 40},
                   {65310, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 10}}),
          boat_(boat) {
        mq2k_on_message(stack(), 65310, on_winterization, this);
        // The second generation reports each engine's oil level itself; the tanks have
        // senders of their own (sim/nodes/node_tanks.cpp).
        if (boat.generation == 2) {
            for (int e = 0; e < boat.engines; ++e)
                tanks_.push_back({4, static_cast<uint8_t>(e), 90.0 - 5 * e, 0});
        }
    }

    void tick(uint32_t now) override {
        if (!online()) return;
        if (boat_.running) {
            if (rapid_.due(now)) {
                for (int e = 0; e < boat_.engines; ++e)
                    send(255, 127488, rapid(e));
            }
            if (dynamic_.due(now)) {
                hours_ += 0.5;
                for (int e = 0; e < boat_.engines; ++e) {
                    send(255, 127489, dynamic(e));
                    send(255, 127493, transmission(e));
                }
            }
        }
        if (tanks_due_.due(now)) {
            for (const Tank& t : tanks_)
                send(255, 127505, tank(t));
        }
        const int engine = winterize_.exchange(-1);
        if (engine >= 0) send(255, 65310, winterization(engine));
        for (int g = 0; g < FAULT_GROUPS; ++g) {
            if (fault_dirty_[g] || (any_fault(g) && faults_due_[g].due(now))) {
                fault_dirty_[g] = false;
                send(255, 130850, fault_message(g));
                // A fault reported once goes silent: later messages no longer carry it.
                for (size_t i = 0; i < FAULT_BYTES; ++i) {
                    faults_[g][i] &= static_cast<uint8_t>(~once_[g][i]);
                    once_[g][i] = 0;
                }
            }
        }
    }

    // "fault GROUP CODE on|off|once", and what the engines do, as a boat file says it: "rpm
    // RPM", "running yes|no", "fuel_rate L/H" (per engine). Every such line is this node's,
    // right or wrong, so that a wrong one is answered with what it takes.
    bool command(const std::vector<std::string>& w, std::string* reply) override {
        if (w.empty()) return false;
        if (w[0] == "rpm" || w[0] == "fuel_rate" || w[0] == "running") return set_engines(w, reply);
        if (w[0] != "fault") return false;
        long group = -1, code = -1;
        if (w.size() != 4 || !node_whole(w[1], 0, FAULT_GROUPS - 1, &group) ||
            !node_whole(w[2], 1, static_cast<long>(FAULT_BYTES * 8), &code) ||
            (w[3] != "on" && w[3] != "off" && w[3] != "once")) {
            *reply = "error fault takes GROUP (0..31), CODE (1..232) and on, off or once";
            return true;
        }
        const size_t bit = static_cast<size_t>(code - 1);
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        if (w[3] == "on") {
            faults_[group][bit / 8] |= mask;
            once_[group][bit / 8] &= static_cast<uint8_t>(~mask);
        } else if (w[3] == "once") {
            faults_[group][bit / 8] |= mask;
            once_[group][bit / 8] |= mask;
        } else {
            once_[group][bit / 8] &= static_cast<uint8_t>(~mask);
            faults_[group][bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
        }
        fault_dirty_[group] = true;  // reported at once, cleared bits included
        *reply = "ok";
        return true;
    }

  private:
    bool set_engines(const std::vector<std::string>& w, std::string* reply) {
        double v = 0;
        if (w[0] == "running") {
            bool running = false;
            if (w.size() != 2 || !node_yes_no(w[1], &running)) {
                *reply = "error running takes yes or no";
                return true;
            }
            boat_.running = running;
        } else if (w[0] == "rpm") {
            if (w.size() != 2 || !node_number(w[1], 0, 16000, &v)) {
                *reply = "error rpm takes 0 to 16000";
                return true;
            }
            boat_.rpm = v;
        } else {
            if (w.size() != 2 || !node_number(w[1], 0, 1000, &v)) {
                *reply = "error fuel_rate takes 0 to 1000 (L/h)";
                return true;
            }
            boat_.fuel_rate = v;
        }
        // The next messages carry it at once, not at their next period.
        rapid_.at_once();
        dynamic_.at_once();
        *reply = "ok";
        return true;
    }

    // Input thread: a display asks for winterization of the engine it stands for (byte 2 = 1,
    // byte 3 its engine position); answered from the nodes' thread.
    static int on_winterization(const Mq2kMessage* m) {
        auto* self = static_cast<EngineModule*>(m->context);
        if (m->length == 8 && m->data[2] == 1 && m->data[3] < self->boat_.engines)
            self->winterize_.store(m->data[3]);
        return 1;
    }

    // Byte 3 = 1, byte 4 the engine, byte 5 bits 6..7 the state: 1 winterizing (the engine is
    // stopped), 2 refused (it is running).
    std::vector<uint8_t> winterization(int e) const {
        std::vector<uint8_t> d = node_header(HDR_ENGINE, 8);
        d[2] = 0;
        d[3] = 1;
        d[4] = static_cast<uint8_t>(e);
        d[5] = static_cast<uint8_t>(((boat_.running ? 2 : 1) << 6) | 0x3F);
        return d;
    }

    std::vector<uint8_t> rapid(int e) const {
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = static_cast<uint8_t>(e);
        node_put16(d, 1, static_cast<uint32_t>(std::lround(boat_.rpm / 0.25)));
        d[5] = 12;  // trim, percent
        return d;
    }

    std::vector<uint8_t> dynamic(int e) const {
        std::vector<uint8_t> d(26, 0xFF);
        d[0] = static_cast<uint8_t>(e);
        node_put16(d, 1, 3500);  // oil pressure, hPa
        node_put16(d, 3, 3631);  // oil temperature, 0.1 K
        node_put16(d, 5, static_cast<uint32_t>(std::lround((78.0 + e + 273.15) * 100)));
        node_put16(d, 7, 1410);  // alternator, 0.01 V
        node_put16(d, 9, static_cast<uint32_t>(std::lround(boat_.fuel_rate * 10)));
        node_put32(d, 11, static_cast<uint32_t>(hours_ * 1.0) + 444240);  // seconds
        node_put16(d, 15, 1200);                                          // coolant pressure, hPa
        node_put16(d, 20, 0);
        node_put16(d, 22, 0);
        d[24] = 62;  // load, percent
        return d;
    }

    static std::vector<uint8_t> transmission(int e) {
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = static_cast<uint8_t>(e);
        d[1] = 0xFC;  // forward
        return d;
    }

    static std::vector<uint8_t> tank(const Tank& t) {
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = static_cast<uint8_t>((t.type << 4) | t.instance);
        node_put16(d, 1, static_cast<uint32_t>(std::lround(t.percent / 0.004)));
        node_put32(d, 3,
                   t.litres > 0 ? static_cast<uint32_t>(std::lround(t.litres * 10)) : 0xFFFFFFFFu);
        return d;
    }

    bool any_fault(int g) const {
        for (uint8_t b : faults_[g])
            if (b != 0) return true;
        return false;
    }

    std::vector<uint8_t> fault_message(int g) const {
        std::vector<uint8_t> d = node_header(HDR_ENGINE, 3 + FAULT_BYTES);
        d[2] = static_cast<uint8_t>(g << 3);  // unit 0
        for (size_t i = 0; i < FAULT_BYTES; ++i)
            d[3 + i] = faults_[g][i];
        return d;
    }

    BoatScenario boat_;
    std::vector<Tank> tanks_;
    std::atomic<int> winterize_{-1};  // engine to answer for, -1 none
    double hours_ = 0;
    SimEvery rapid_{100};
    SimEvery dynamic_{500};
    SimEvery tanks_due_{2500};
    std::array<std::array<uint8_t, FAULT_BYTES>, FAULT_GROUPS> faults_{};
    std::array<std::array<uint8_t, FAULT_BYTES>, FAULT_GROUPS> once_{};  // cleared after a send
    std::array<bool, FAULT_GROUPS> fault_dirty_{};
    std::array<SimEvery, FAULT_GROUPS> faults_due_ = [] {
        std::array<SimEvery, FAULT_GROUPS> a{};
        for (SimEvery& e : a)
            e.period_ms = 1000;
        return a;
    }();
};

}  // namespace

std::unique_ptr<SimNode> node_make_engine_module(const std::string& root,
                                                 const BoatScenario& boat) {
    const bool first = boat.generation == 1;
    const SimNodeIdentity id = {"engine",
                                0x10001,
                                MFR_CODE_ENGINE,
                                SIM_FUNCTION_ENGINE,
                                SIM_CLASS_PROPULSION,
                                0x20,
                                first ? EMM_DATABASE_VERSION_G1 : EMM_DATABASE_VERSION_G2,
                                first ? EMM_PRODUCT_CODE_G1A : EMM_PRODUCT_CODE_G2,
                                first ? "Outboard EMM G1" : "Outboard EMM G2"};
    return std::make_unique<EngineModule>(root, boat, id);
}
