// The kinds of simulated node a boat is made of.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/nodes/boats.h"
#include "sim/nodes/node.h"

// Declares the factories that build a boat's simulated nodes and the codes those factories put
// into each node's identity. Each factory hands sole ownership to the caller, and the concrete
// classes stay private to their .cpp files, so a caller works only through SimNode.
std::unique_ptr<SimNode> node_make_engine_module(const std::string& root, const BoatScenario& boat);
std::unique_ptr<SimNode> node_make_gps(const std::string& root, const BoatScenario& boat);
std::unique_ptr<SimNode> node_make_depth_sounder(const std::string& root, const BoatScenario& boat);
std::unique_ptr<SimNode> node_make_compass(const std::string& root, const BoatScenario& boat);
// The instance keeps two units apart: 0 is named steering and any other value steering2, and it is
// added to the identity numbers, so instance 1 gets 0x30002 and 0x31.
std::unique_ptr<SimNode> node_make_steering(const std::string& root, const BoatScenario& boat,
                                            int instance);
std::unique_ptr<SimNode> node_make_throttle(const std::string& root, const BoatScenario& boat);
std::unique_ptr<SimNode> node_make_second_display(const std::string& root,
                                                  const BoatScenario& boat);
// One sender per tank the boat's engine system offers (sim/nodes/node_tanks.cpp).
std::vector<std::unique_ptr<SimNode>> node_make_tank_senders(const std::string& root,
                                                             const BoatScenario& boat);

// The fault codes the engine module reports: groups 0..31, codes 1..232 in each.
constexpr uint32_t SIM_FAULT_GROUPS = 32;
constexpr uint32_t SIM_FAULT_CODES = 232;

// Device functions and classes of the NAME (NMEA 2000 class and function codes).
constexpr uint8_t SIM_CLASS_PROPULSION = 50;
constexpr uint8_t SIM_FUNCTION_ENGINE = 140;
constexpr uint8_t SIM_CLASS_STEERING = 40;
constexpr uint8_t SIM_FUNCTION_STEERING = 150;
constexpr uint8_t SIM_FUNCTION_THROTTLE = 155;
constexpr uint8_t SIM_CLASS_NAVIGATION = 60;
constexpr uint8_t SIM_FUNCTION_GNSS = 145;
constexpr uint8_t SIM_FUNCTION_DEPTH = 130;
// A function code has meaning only together with its class: 140 is a heading sensor in class 60
// but an engine in class 50, so compare both.
constexpr uint8_t SIM_FUNCTION_HEADING = 140;
constexpr uint8_t SIM_CLASS_DISPLAY = 120;
constexpr uint8_t SIM_FUNCTION_DISPLAY = 130;
constexpr uint8_t SIM_CLASS_SENSORS = 75;
constexpr uint8_t SIM_FUNCTION_TANK = 150;
constexpr uint16_t SIM_MFR_NAVIGATION = 0x123;
