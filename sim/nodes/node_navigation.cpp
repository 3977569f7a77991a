// The navigation sensors: a GPS (129026), a depth sounder (128267) and a compass (127250).
#include <cmath>

#include "sim/nodes/node_kinds.h"

namespace {

// Three sensors broadcast fixed-layout payloads from the boat's scenario or from constants. On
// each tick a sensor checks that its stack is online and its period has elapsed, then fills eight
// bytes, scales its values to integers and sends to address 255. The GPS and the depth sounder
// also take a command that replaces their value and makes the next online tick send it. The
// factories at the end give each sensor its identity.
constexpr double KNOT_MPS = 1852.0 / 3600.0;
constexpr double PI = 3.14159265358979323846;

class Gps : public SimNode {
  public:
    Gps(const std::string& root, const BoatScenario& boat, const SimNodeIdentity& id)
        : SimNode(root, id, {{129026, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10}}), boat_(boat) {}
    void tick(uint32_t now) override {
        // The online check comes first so that an offline tick does not use up the period; the
        // first tick after coming online can then send at once.
        if (!online() || !every_.due(now)) return;
        // Bytes not written below stay 0xFF, which NMEA 2000 reads as not available.
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = sid_++;
        d[1] = 0xFC;  // true course
        node_put16(d, 2, static_cast<uint32_t>(std::lround(1.2 / 0.0001)));
        // Units of 0.01 m/s: 20 knots is 10.289 m/s and goes out as 1029; the command's limit of
        // 150 knots gives 7717, well within 16 bits.
        node_put16(d, 4, static_cast<uint32_t>(std::lround(boat_.knots * KNOT_MPS / 0.01)));
        send(255, 129026, d);
    }
    // "knots KNOTS": the speed over ground from now, as a boat file's knots.
    bool command(const std::vector<std::string>& w, std::string* reply) override {
        if (w.empty() || w[0] != "knots") return false;
        double v = 0;
        if (w.size() != 2 || !node_number(w[1], 0, 150, &v)) {
            *reply = "error knots takes 0 to 150";
            // True even for a bad value: the word is this node's, so the error is its answer.
            return true;
        }
        // Changes only this node's own copy of the scenario.
        boat_.knots = v;
        every_.at_once();
        *reply = "ok";
        return true;
    }

  private:
    BoatScenario boat_;
    SimEvery every_{250};
    uint8_t sid_ = 0;
};

class DepthSounder : public SimNode {
  public:
    DepthSounder(const std::string& root, const BoatScenario& boat, const SimNodeIdentity& id)
        : SimNode(root, id, {{128267, 3, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10}}),
          metres_(boat.depth) {}
    void tick(uint32_t now) override {
        if (!online() || !every_.due(now)) return;
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = sid_++;
        // Centimetres: 12.5 m goes out as 1250. The command's limit of 10000 m gives 1000000,
        // which needs the 32-bit field.
        node_put32(d, 1, static_cast<uint32_t>(std::lround(metres_ / 0.01)));
        node_put16(d, 5, 500);  // transducer offset, mm
        send(255, 128267, d);
    }
    // "depth METRES": the depth below the sounder from now, as a boat file's depth.
    bool command(const std::vector<std::string>& w, std::string* reply) override {
        if (w.empty() || w[0] != "depth") return false;
        double v = 0;
        if (w.size() != 2 || !node_number(w[1], 0, 10000, &v)) {
            *reply = "error depth takes 0 to 10000 (m)";
            return true;
        }
        metres_ = v;
        every_.at_once();
        *reply = "ok";
        return true;
    }

  private:
    double metres_;
    SimEvery every_{1000};
    uint8_t sid_ = 0;
};

// Takes no command; heading and variation are constants.
class Compass : public SimNode {
  public:
    Compass(const std::string& root, const BoatScenario&, const SimNodeIdentity& id)
        : SimNode(root, id, {{127250, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_SEND, 10}}) {}
    void tick(uint32_t now) override {
        if (!online() || !every_.due(now)) return;
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = sid_++;
        // 70 degrees is 1.2217 rad, sent as 12217 in units of 0.0001 rad.
        node_put16(d, 1, static_cast<uint32_t>(std::lround(70.0 * PI / 180.0 / 0.0001)));
        node_put16(d, 3, 0x7FFF);  // deviation: not available
        // The variation is signed: -2 degrees rounds to -349, and the cast to 16 bits keeps its
        // two's complement form, 65187.
        node_put16(d, 5,
                   static_cast<uint32_t>(static_cast<uint16_t>(
                       std::lround(-2.0 * PI / 180.0 / 0.0001))));  // variation
        d[7] = 0xFD;                                                // magnetic
        send(255, 127250, d);
    }

  private:
    SimEvery every_{100};
    uint8_t sid_ = 0;
};

}  // namespace

std::unique_ptr<SimNode> node_make_gps(const std::string& root, const BoatScenario& boat) {
    const SimNodeIdentity id = {
        "gps", 0x20001, SIM_MFR_NAVIGATION, SIM_FUNCTION_GNSS, SIM_CLASS_NAVIGATION, 0x50,
        2100,  501,     "GPS receiver"};
    return std::make_unique<Gps>(root, boat, id);
}

std::unique_ptr<SimNode> node_make_depth_sounder(const std::string& root,
                                                 const BoatScenario& boat) {
    const SimNodeIdentity id = {
        "depth", 0x20002, SIM_MFR_NAVIGATION, SIM_FUNCTION_DEPTH, SIM_CLASS_NAVIGATION, 0x51,
        2100,    502,     "Depth sounder"};
    return std::make_unique<DepthSounder>(root, boat, id);
}

std::unique_ptr<SimNode> node_make_compass(const std::string& root, const BoatScenario& boat) {
    // The function code equals the engine module's (140); the device class tells the two apart.
    const SimNodeIdentity id = {
        "compass", 0x20003, SIM_MFR_NAVIGATION, SIM_FUNCTION_HEADING, SIM_CLASS_NAVIGATION, 0x52,
        2100,      503,     "Heading sensor"};
    return std::make_unique<Compass>(root, boat, id);
}
