#include "ui/texts/fault_table.h"

#include <array>
#include <cstddef>

namespace {

// Severity ranks carried in the level field, most serious highest.
constexpr uint32_t kLevelListedOnly = 0;
constexpr uint32_t kLevelAmber = 1;
constexpr uint32_t kLevelAmberAudible = 2;
constexpr uint32_t kLevelRed = 3;
constexpr uint32_t kLevelRedAudible = 4;

constexpr FaultRow amber(uint32_t group, uint32_t code) {
    return {code, group, kLevelAmber, FAULT_COLOUR_AMBER, 0};
}
constexpr FaultRow amber_audible(uint32_t group, uint32_t code) {
    return {code, group, kLevelAmberAudible, FAULT_COLOUR_AMBER, 1};
}
constexpr FaultRow red(uint32_t group, uint32_t code) {
    return {code, group, kLevelRed, FAULT_COLOUR_RED, 0};
}
constexpr FaultRow red_audible(uint32_t group, uint32_t code) {
    return {code, group, kLevelRedAudible, FAULT_COLOUR_RED, 1};
}
// Shown in the fault list only: no pop-up, no sound.
constexpr FaultRow listed_only(uint32_t group, uint32_t code) {
    return {code, group, kLevelListedOnly, FAULT_COLOUR_NONE, 0};
}

constexpr uint32_t EMM = FAULT_GROUP_EMM;
constexpr uint32_t CH = FAULT_GROUP_CH;
constexpr uint32_t MECH_CM = FAULT_GROUP_MECH_CM;
constexpr uint32_t JOYSTICK = FAULT_GROUP_JOYSTICK;
constexpr uint32_t MAN_CM = FAULT_GROUP_MAN_CM;
constexpr uint32_t PRES_SM = FAULT_GROUP_PRES_SM;
constexpr uint32_t LOW_OIL = FAULT_GROUP_LOW_OIL;

}  // namespace

// Row i's texts are general_texts 68 + i: the order here is the order of the alarm texts.
// clang-format off
constexpr std::array<FaultRow, FAULT_ROW_COUNT> fault_table = {{
    // Control head
    amber(CH, 1),              //   0 Port lever sensor 0| over range
    amber(CH, 2),              //   1 Port lever sensor 1| over range
    red_audible(CH, 3),        //   2 Port lever sensor| mismatch
    red_audible(CH, 4),        //   3 Port lever sensor| failure
    amber(CH, 5),              //   4 Stbd lever sensor 0| over range
    amber(CH, 6),              //   5 Stbd lever sensor 1| over range
    red_audible(CH, 7),        //   6 Stbd lever sensor| mismatch
    red_audible(CH, 8),        //   7 Stbd lever sensor| failure
    amber(CH, 9),              //   8 Pedal sensor 0| over range
    amber(CH, 10),             //   9 Pedal sensor 1| over range
    red_audible(CH, 11),       //  10 Pedal sensor| mismatch
    red_audible(CH, 12),       //  11 Pedal failure|
    listed_only(CH, 13),       //  12 Lever(s) calibration| error
    listed_only(CH, 14),       //  13 Hardware code| error
    amber(CH, 15),             //  14 Calibration signature| error
    listed_only(CH, 16),       //  15 Part number not| supported
    amber(CH, 17),             //  16 Throttle calibration| error
    amber(CH, 18),             //  17 FT CAN transceiver| fault
    amber(CH, 19),             //  18 EMM0 Private bus| heart beat lost
    amber(CH, 20),             //  19 EMM0 NMEA bus| heart beat lost
    red_audible(CH, 21),       //  20 EMM0 communication| lost
    amber(CH, 22),             //  21 EMM1 Private bus| heart beat lost
    amber(CH, 23),             //  22 EMM1 NMEA bus| heart beat lost
    red_audible(CH, 24),       //  23 EMM1 communication| lost
    amber(CH, 25),             //  24 EMM2 Private bus| heart beat lost
    amber(CH, 26),             //  25 EMM2 NMEA bus| heart beat lost
    red_audible(CH, 27),       //  26 EMM2 communication| lost
    amber(CH, 28),             //  27 EMM3 Private bus| heart beat lost
    amber(CH, 29),             //  28 EMM3 NMEA bus| heart beat lost
    red_audible(CH, 30),       //  29 EMM3 communication| lost
    amber(CH, 31),             //  30 Main power| disconnected
    amber(CH, 32),             //  31 Accessory power| disconnected
    amber(CH, 33),             //  32 Main ground| disconnected
    amber(CH, 34),             //  33 Accessory ground| disconnected
    amber(CH, 35),             //  34 System configuration| mismatch
    amber(CH, 36),             //  35 Waiting for Neutral|
    amber(CH, 37),             //  36 Throttle grip |signal A out of range
    amber(CH, 38),             //  37 Throttle grip |signal B out of range
    red_audible(CH, 39),       //  38 Throttle grip |sensor mismatch
    red_audible(CH, 40),       //  39 Throttle grip |sensor failure
    amber(CH, 41),             //  40 Shift lever |signal A out of range
    amber(CH, 42),             //  41 Shift lever |signal B out of range
    red_audible(CH, 43),       //  42 Shift lever |sensor mismatch
    red_audible(CH, 44),       //  43 Shift lever |sensor failure
    // Mechanical control module
    amber(MECH_CM, 1),         //  44 TPS A malfunction |low
    amber(MECH_CM, 2),         //  45 TPS A malfunction| high
    amber(MECH_CM, 3),         //  46 TPS B malfunction| low
    amber(MECH_CM, 4),         //  47 TPS B malfunction| high
    amber(MECH_CM, 5),         //  48 SPS A malfunction|  low
    amber(MECH_CM, 6),         //  49 SPS A malfunction| high
    amber(MECH_CM, 7),         //  50 SPS B malfunction| low
    amber(MECH_CM, 8),         //  51 SPS B malfunction| high
    red_audible(MECH_CM, 9),   //  52 TPS signal out of| correlation
    red_audible(MECH_CM, 10),  //  53 SPS signal out of| correlation
    red_audible(MECH_CM, 11),  //  54 TPS/SPS calibration| threshold exceeded
    red_audible(MECH_CM, 12),  //  55 TPS/SPS calibration| invalid
    amber(MECH_CM, 13),        //  56 Waiting for Neutral|
    red_audible(MECH_CM, 14),  //  57 Throttle Position Sensor| Stability Performance
    red_audible(MECH_CM, 15),  //  58 Shift Position Sensor| Stability Performance
    red(MECH_CM, 17),          //  59 ROM checksum| error
    amber(MECH_CM, 18),        //  60 Neutral Start Protect|
    amber(MECH_CM, 20),        //  61 Battery voltage below| expected range
    amber(MECH_CM, 21),        //  62 Battery voltage above| expected range
    amber_audible(MECH_CM, 22), //  63 Fused B+ fault|
    red_audible(MECH_CM, 23),  //  64 Analog 5V supply| overload detected
    amber(MECH_CM, 24),        //  65 Private CAN| Error fault
    amber_audible(MECH_CM, 25), //  66 Public CAN| communication lost
    amber_audible(MECH_CM, 26), //  67 Private CAN| communication lost
    listed_only(MECH_CM, 27),  //  68 Low Oil Light |Open Circuit
    listed_only(MECH_CM, 28),  //  69 No Oil Light |Open Circuit
    listed_only(MECH_CM, 29),  //  70 Check Engine |Light Open Circuit
    listed_only(MECH_CM, 30),  //  71 Overheat Light |Open Circuit
    // Engine management module
    red_audible(EMM, 1),       //  72 Excessive Knock -| Cylinder #1
    red_audible(EMM, 2),       //  73 Excessive Knock -| Cylinder #2
    red_audible(EMM, 3),       //  74 Excessive Knock -| Cylinder #3
    red_audible(EMM, 4),       //  75 Excessive Knock -| Cylinder #4
    red_audible(EMM, 5),       //  76 Excessive Knock -| Cylinder #5
    red_audible(EMM, 6),       //  77 Excessive Knock -| Cylinder #6
    amber(EMM, 7),             //  78 Knock Sensor| Disconnected - Port
    amber(EMM, 8),             //  79 Knock Sensor| Disconnected - Starboard
    amber(EMM, 11),            //  80 TPS Out of Idle| Range
    red_audible(EMM, 12),      //  81 TPS Fault detected|
    amber(EMM, 13),            //  82 TPS Below | Expected Range
    amber(EMM, 14),            //  83 TPS Above | Expected Range
    red(EMM, 15),              //  84 ROM Checksum| error
    red_audible(EMM, 16),      //  85 Intermittent loss of| sync detected
    red_audible(EMM, 17),      //  86 System voltage below| expected range
    red_audible(EMM, 18),      //  87 System voltage above| expected range
    amber(EMM, 19),            //  88 Attempt to Start in Gear|
    red_audible(EMM, 20),      //  89 ZORV oil solenoid| open circuit
    amber(EMM, 21),            //  90 Auto-winterization| routine activated
    listed_only(EMM, 23),      //  91 EMM temperature sensor| circuit malfunction
    listed_only(EMM, 24),      //  92 EMM temperature below| expected range
    red_audible(EMM, 25),      //  93 EMM temperature above| expected range
    amber_audible(EMM, 26),    //  94 Battery voltage below expected range |Excessive battery load
    amber(EMM, 27),            //  95 Battery voltage above| expected range
    amber(EMM, 28),            //  96 Shift Assist Circuit |Malfunction
    red_audible(EMM, 29),      //  97 Engine shutdown due to EMM| above maximum temperature
    red_audible(EMM, 31),      //  98 Engine shutdown due to engine| above maximum temperature
    red_audible(EMM, 33),      //  99 Engine shutdown due to | excessive no oil faults
    red_audible(EMM, 34),      // 100 Oil solenoid| open circuit
    red_audible(EMM, 36),      // 101 Cylinder oil solenoid| open circuit
    amber_audible(EMM, 37),    // 102 Water-in-fuel| detected
    red_audible(EMM, 38),      // 103 Oil Pressure Pulses in Distribution| Manifold Not Detected
    red_audible(EMM, 40),      // 104 Engine overheat| – Low speed port
    amber(EMM, 41),            // 105 Engine temperature sensor| fault detected – Port
    listed_only(EMM, 42),      // 106 Engine temperature below| expected range – Port
    red_audible(EMM, 43),      // 107 Engine temperature above| expected range – Port
    listed_only(EMM, 44),      // 108 Atmospheric pressure| sensor circuit malfunction
    listed_only(EMM, 45),      // 109 Atmospheric pressure| below expected range
    listed_only(EMM, 46),      // 110 Atmospheric pressure| above expected range
    amber(EMM, 47),            // 111 Air temperature sensor| fault detected
    listed_only(EMM, 48),      // 112 Air temperature below| expected range
    amber(EMM, 49),            // 113 Air temperature above| expected range
    amber(EMM, 51),            // 114 Cylinder #1 injector| open circuit detected
    amber(EMM, 52),            // 115 Cylinder #2 injector| open circuit detected
    amber(EMM, 53),            // 116 Cylinder #3 injector| open circuit detected
    amber(EMM, 54),            // 117 Cylinder #4 injector| open circuit detected
    amber(EMM, 55),            // 118 Cylinder #5 injector| open circuit detected
    amber(EMM, 56),            // 119 Cylinder #6 injector| open circuit detected
    red_audible(EMM, 57),      // 120 High speed, low throttle,| non-transient condition
    amber(EMM, 58),            // 121 Engine failed to attain| proper operating temperature - Port
    amber(EMM, 59),            // 122 Engine failed to attain proper |operating temperature - Starboard
    red_audible(EMM, 61),      // 123 Cylinder #1 Injector | Short Circuit detected
    red_audible(EMM, 62),      // 124 Cylinder #2 Injector | Short Circuit detected
    red_audible(EMM, 63),      // 125 Cylinder #3 Injector | Short Circuit detected
    red_audible(EMM, 64),      // 126 Cylinder #4 Injector | Short Circuit detected
    red_audible(EMM, 65),      // 127 Cylinder #5 Injector | Short Circuit detected
    red_audible(EMM, 66),      // 128 Cylinder #6 Injector | Short Circuit detected
    amber(EMM, 67),            // 129 Engine temperature sensor fault| detected - starboard
    listed_only(EMM, 68),      // 130 Engine temperature below| expected range - starboard
    red_audible(EMM, 69),      // 131 Engine temperature above| expected range - starboard
    red_audible(EMM, 70),      // 132 Engine overheat low| speed starboard
    amber(EMM, 71),            // 133 Oil Pressure |Circuit Fault Detected
    amber(EMM, 72),            // 134 Oil Pressure |Below Expected Range
    amber(EMM, 73),            // 135 Oil Pressure |Above Expected Range
    listed_only(EMM, 74),      // 136 Water pressure| circuit fault detected
    listed_only(EMM, 75),      // 137 Water pressure| below expected range
    listed_only(EMM, 76),      // 138 Water pressure| above expected range
    listed_only(EMM, 77),      // 139 S.A.C. overcurrent| fault
    red_audible(EMM, 78),      // 140 Analog 5V supply| overload detected
    red_audible(EMM, 79),      // 141 Starter solenoid |open circuit detected
    amber(EMM, 81),            // 142 Cylinder #1 ignition primary| open circuit detected
    amber(EMM, 82),            // 143 Cylinder #2 ignition primary| open circuit detected
    amber(EMM, 83),            // 144 Cylinder #3 ignition primary| open circuit detected
    amber(EMM, 84),            // 145 Cylinder #4 ignition primary| open circuit detected
    amber(EMM, 85),            // 146 Cylinder #5 ignition primary| open circuit detected
    amber(EMM, 86),            // 147 Cylinder #6 ignition primary| open circuit detected
    listed_only(EMM, 87),      // 148 Exhaust Pressure| Circuit Fault detected
    listed_only(EMM, 88),      // 149 Exhaust Pressure| below expected range
    listed_only(EMM, 89),      // 150 Exhaust Pressure| above expected range
    listed_only(EMM, 90),      // 151 Water Injector Short| Circuit fault
    red_audible(EMM, 91),      // 152 Fuel pump open| circuit detected
    listed_only(EMM, 92),      // 153 Exhaust valve open| circuit detected
    listed_only(EMM, 93),      // 154 Water Injector| Open Circuit fault
    amber(EMM, 94),            // 155 Excess fuel pump| current detected
    listed_only(EMM, 97),      // 156 Intermittent Switched B+ detected|
    listed_only(EMM, 98),      // 157 Air Valve Open| Circuit fault
    listed_only(EMM, 99),      // 158 Air Valve Short| Circuit fault
    listed_only(EMM, 101),     // 159 Ignition Coil #1| Short Circuit
    listed_only(EMM, 102),     // 160 Ignition Coil #2| Short Circuit
    listed_only(EMM, 103),     // 161 Ignition Coil #3| Short Circuit
    listed_only(EMM, 104),     // 162 Ignition Coil #4| Short Circuit
    listed_only(EMM, 105),     // 163 Ignition Coil #5| Short Circuit
    listed_only(EMM, 106),     // 164 Ignition Coil #6| Short Circuit
    red_audible(EMM, 107),     // 165 KIVO Control Head |Lost Comm
    red_audible(EMM, 108),     // 166 KIVO System |Fail Safe Mode
    red_audible(EMM, 109),     // 167 KIVO Control Head |Hardware Failure
    amber(EMM, 110),           // 168 KIVO Trim Switch Module |Comm fault
    red_audible(EMM, 111),     // 169 KIVO ESM |Comm fault
    listed_only(EMM, 112),     // 170 Onboard Oil Level| sender shorted
    listed_only(EMM, 113),     // 171 Onboard Oil Level| sender open circuit
    amber(EMM, 114),           // 172 Loss of Public| network communication
    amber(EMM, 115),           // 173 Loss of Private| network communication
    red_audible(EMM, 117),     // 174 Critical Low| Oil detected
    amber(EMM, 132),           // 175 Fuel level| upper open circuit
    amber(EMM, 133),           // 176 Fuel level| lower open circuit
    amber(EMM, 134),           // 177 Muffler temp| Sensor Circuit fault
    amber(EMM, 135),           // 178 Muffler temp| Overheat warning
    red_audible(EMM, 136),     // 179 Muffler temp| Overheat overheat fault
    red_audible(EMM, 137),     // 180 Vapor separator| Low Fuel Level detected
    red_audible(EMM, 138),     // 181 Fuel Level Sensor| Failure
    amber(EMM, 140),           // 182 Trim position sensor| below expected range
    amber(EMM, 141),           // 183 Trim position sensor| above expected range
    red_audible(EMM, 149),     // 184 KIVO Throttle |Actuator Sensor fault
    red_audible(EMM, 150),     // 185 KIVO Throttle |Actuator Motion fault
    red_audible(EMM, 151),     // 186 KIVO Shift |Actuator Sensor fault
    red_audible(EMM, 152),     // 187 KIVO Shift |Actuator Motion fault
    red_audible(EMM, 153),     // 188 Vrh Reference| fault
    amber(EMM, 154),           // 189 Trim Up Relay| open circuit
    amber(EMM, 155),           // 190 Trim Down Relay| open circuit
    amber(EMM, 156),           // 191 Private CAN| Error fault
    red_audible(EMM, 157),     // 192 Fuel Lift Pump| open circuit
    red_audible(EMM, 158),     // 193 Fuel Lift Pump| short circuit
    amber(EMM, 159),           // 194 Purge Valve| open circuit
    amber(EMM, 160),           // 195 Purge Valve| short circuit
    red(EMM, 161),             // 196 Fused B fault| detected
    red_audible(EMM, 162),     // 197 ETC disabled| by co-processor
    amber(EMM, 163),           // 198 ETC TPS A| Below Range
    amber(EMM, 164),           // 199 ETC TPS A| Above Range
    amber(EMM, 165),           // 200 ETC TPS B| Below Range
    amber(EMM, 166),           // 201 ETC TPS B| Above Range
    red_audible(EMM, 167),     // 202 Throttle Position| Sensor Out Of Correlation
    amber(EMM, 168),           // 203 ETC Idle| Window Exceeded
    red_audible(EMM, 172),     // 204 ETC Lever Position| Out Of Range
    red_audible(EMM, 173),     // 205 ETC Motor| Open Circuit
    amber(EMM, 174),           // 206 ETC Motor| Excessive Current
    red_audible(EMM, 175),     // 207 Throttle Position Sensor| Stability Performance
    red_audible(EMM, 179),     // 208 ETC Running Error| Exceeds Limit
    red_audible(EMM, 180),     // 209 ETC Running Effort| Exceeds Limit
    red_audible(EMM, 181),     // 210 ETC Driver Short /| Over temperature
    red_audible(EMM, 182),     // 211 ETC System| Uncontrollable
    red_audible(EMM, 183),     // 212 ETC Controller| Level Monitoring fault
    red_audible(EMM, 191),     // 213 ETC Movement fault|
    red_audible(EMM, 195),     // 214 Shift Position| Sensor Below Range
    red_audible(EMM, 196),     // 215 Shift Position| Sensor Above Range
    amber(EMM, 197),           // 216 Neutral Switch| Short Low
    amber(EMM, 198),           // 217 Neutral Switch| Short High
    red_audible(EMM, 199),     // 218 Shift Calibration| Invalid
    red_audible(EMM, 200),     // 219 ESC Driver Short /| Over temperature
    red_audible(EMM, 201),     // 220 ESC Position| Sensors OOC
    red_audible(EMM, 202),     // 221 ESC Position| Stability Performance
    red_audible(EMM, 203),     // 222 ESC Motor| Open Circuit
    red_audible(EMM, 204),     // 223 ESC Cannot| Achieve Commanded Gear
    red_audible(EMM, 205),     // 224 ESC System| Uncontrollable
    amber(EMM, 206),           // 225 SPS A Below| Range
    red_audible(EMM, 207),     // 226 ESC Motor| Excessive Current
    amber(EMM, 208),           // 227 SPS A Above| Range
    amber(EMM, 209),           // 228 SPS B Below| Range
    amber(EMM, 210),           // 229 SPS B Above| Range
    amber(EMM, 211),           // 230 Steering Motor| Disconnected
    amber(EMM, 212),           // 231 Steering Helm Pressure| Sensor Low
    amber(EMM, 213),           // 232 Steering Helm Pressure| Sensor High
    amber(EMM, 214),           // 233 Steering Pump Pressure| Sensor Low
    amber(EMM, 215),           // 234 Steering Pump Pressure| Sensor High
    amber(EMM, 216),           // 235 Steering Pump Current| Above Expected Range
    amber(EMM, 217),           // 236 Steering Supply Voltage| Below Expected Range
    amber(EMM, 218),           // 237 Steering Module Temperature| Above Expected Range
    amber(EMM, 219),           // 238 Steering Malfunction|
    amber(EMM, 220),           // 239 Steering Position| Sensor Low
    amber(EMM, 221),           // 240 Steering Position| Sensor High
    listed_only(EMM, 222),     // 241 ZORV Sensor Below| Expected Range
    listed_only(EMM, 223),     // 242 ZORV Sensor Above| Expected Range
    listed_only(EMM, 224),     // 243 ZORV Calibration Invalid|
    listed_only(EMM, 225),     // 244 ZORV Driver Short / | Over Temperature
    listed_only(EMM, 226),     // 245 ZORV Motor Open Circuit|
    listed_only(EMM, 227),     // 246 ZORV Motor Excessive Current|
    listed_only(EMM, 228),     // 247 ZORV Cannot Achieve Position|
    red_audible(EMM, 229),     // 248 ZORV System Critical|
    // Joystick
    amber(JOYSTICK, 1),        // 249 Joystick Redundancy Sensor| Failure
    red_audible(JOYSTICK, 2),  // 250 Joystick Sensor| Failure
    amber(JOYSTICK, 3),        // 251 Orientation Sensor| Failure
    amber(JOYSTICK, 4),        // 252 Main power| disconnected
    amber(JOYSTICK, 5),        // 253 Main ground| disconnected
    amber(JOYSTICK, 6),        // 254 Accessory Power| Disconnected
    amber(JOYSTICK, 7),        // 255 Accessory Ground| Disconnected
    red_audible(JOYSTICK, 8),  // 256 System Calibration Limits| Exceeded
    red(JOYSTICK, 9),          // 257 ROM Checksum Error|
    amber(JOYSTICK, 10),       // 258 Engine Stalled or Fault|
    red_audible(JOYSTICK, 11), // 259 Control System| Critical Fault
    amber(JOYSTICK, 12),       // 260 Private CAN Error Fault|
    amber(JOYSTICK, 13),       // 261 EMM0 Public Communications Lost|
    amber(JOYSTICK, 14),       // 262 EMM0 Private Communications Lost|
    amber(JOYSTICK, 15),       // 263 EMM1 Public Communications Lost|
    amber(JOYSTICK, 16),       // 264 EMM1 Private Communications Lost|
    amber(JOYSTICK, 17),       // 265 EMM2 Public Communications Lost|
    amber(JOYSTICK, 18),       // 266 EMM2 Private Communications Lost|
    amber(JOYSTICK, 19),       // 267 EMM3 Public Communications Lost|
    amber(JOYSTICK, 20),       // 268 EMM3 Private Communications Lost|
    amber(JOYSTICK, 21),       // 269 CH0 Public Communications Lost|
    amber(JOYSTICK, 22),       // 270 CH0 Private Communications Lost|
    amber(JOYSTICK, 23),       // 271 CH1 Public Communications Lost|
    amber(JOYSTICK, 24),       // 272 CH1 Private Communications Lost|
    amber(JOYSTICK, 25),       // 273 MC0 Public Communications Lost|
    amber(JOYSTICK, 26),       // 274 MC0 Private Communications Lost|
    amber(JOYSTICK, 27),       // 275 MC1 Public Communications Lost|
    amber(JOYSTICK, 28),       // 276 MC1 Private Communications Lost|
    amber(JOYSTICK, 29),       // 277 MC2 Public Communications Lost|
    amber(JOYSTICK, 30),       // 278 MC2 Private Communications Lost|
    amber(JOYSTICK, 31),       // 279 MC3 Public Communications Lost|
    amber(JOYSTICK, 32),       // 280 MC3 Private Communications Lost|
    amber(JOYSTICK, 33),       // 281 JOY0 Public Communications Lost|
    amber(JOYSTICK, 34),       // 282 JOY0 Private Communications Lost|
    amber(JOYSTICK, 35),       // 283 JOY1 Public Communications Lost|
    amber(JOYSTICK, 36),       // 284 JOY1 Private Communications Lost|
    // Steering control module
    red_audible(MAN_CM, 1),    // 285 Analog 5V Supply| Overload Detected
    red_audible(MAN_CM, 2),    // 286 Mode Solenoid| Open Circuit
    red_audible(MAN_CM, 3),    // 287 Mode Solenoid| Short Circuit
    red_audible(MAN_CM, 4),    // 288 Direction Solenoid| Open Circuit
    red_audible(MAN_CM, 5),    // 289 Direction Solenoid| Short Circuit
    amber(MAN_CM, 6),          // 290 Steering Sensor| Signal 1 Failure
    amber(MAN_CM, 7),          // 291 Steering Sensor| Signal 2 Failure
    red_audible(MAN_CM, 8),    // 292 Steering Sensor| Out of Correlation
    red_audible(MAN_CM, 9),    // 293 Steering Sensor| Failure
    red_audible(MAN_CM, 10),   // 294 Steering Motor| Failure
    amber(MAN_CM, 11),         // 295 Steering Motor| Overheat
    red_audible(MAN_CM, 12),   // 296 Unexpected Steering Response|
    amber(MAN_CM, 13),         // 297 Excessive Steering Misalignment|
    amber(MAN_CM, 14),         // 298 Main power| disconnected
    amber(MAN_CM, 15),         // 299 Main ground| disconnected
    red_audible(MAN_CM, 16),   // 300 Battery Power| Disconnected
    red_audible(MAN_CM, 17),   // 301 Battery Ground| Disconnected
    red(MAN_CM, 18),           // 302 ROM Checksum Error|
    amber(MAN_CM, 19),         // 303 Private CAN Error Fault|
    amber(MAN_CM, 20),         // 304 MC0 Public Communications Lost|
    amber(MAN_CM, 21),         // 305 MC0 Private Communications Lost|
    amber(MAN_CM, 22),         // 306 MC1 Public Communications Lost|
    amber(MAN_CM, 23),         // 307 MC1 Private Communications Lost|
    amber(MAN_CM, 24),         // 308 MC2 Public Communications Lost|
    amber(MAN_CM, 25),         // 309 MC2 Private Communications Lost|
    amber(MAN_CM, 26),         // 310 MC3 Public Communications Lost|
    amber(MAN_CM, 27),         // 311 MC3 Private Communications Lost|
    amber(MAN_CM, 28),         // 312 JOY0 Public Communications Lost|
    amber(MAN_CM, 29),         // 313 JOY0 Private Communications Lost|
    amber(MAN_CM, 30),         // 314 JOY1 Public Communications Lost|
    amber(MAN_CM, 31),         // 315 JOY1 Private Communications Lost|
    amber(MAN_CM, 32),         // 316 PSM0 Public Communications Lost|
    amber(MAN_CM, 33),         // 317 PSM0 Private Communications Lost|
    amber(MAN_CM, 34),         // 318 PSM1 Public Communications Lost|
    amber(MAN_CM, 35),         // 319 PSM1 Private Communications Lost|
    amber(MAN_CM, 36),         // 320 Control System Fault|
    red_audible(MAN_CM, 37),   // 321 Control System Critical Fault|
    amber(MAN_CM, 38),         // 322 Manifold Controller Overheat|
    amber(MAN_CM, 39),         // 323 Tiller Arm |sensor 1 open
    amber(MAN_CM, 40),         // 324 Tiller Arm |sensor 2 open
    red_audible(MAN_CM, 41),   // 325 Tiller Arm |sensor OOC
    red_audible(MAN_CM, 42),   // 326 Tiller Arm |Sensor Fault
    amber(MAN_CM, 43),         // 327 Low Steering |Fluid Level
    amber(MAN_CM, 44),         // 328 Pump Performance |Degradation Detected
    amber(MAN_CM, 45),         // 329 Peer EMM Public |Communications Lost
    amber(MAN_CM, 46),         // 330 Peer EMM Private |Communications Lost
    // Steering pressure module
    red_audible(PRES_SM, 1),   // 331 Port Pressure Sensor| Over Range
    red_audible(PRES_SM, 2),   // 332 Stbd Pressure Sensor| Over Range
    red_audible(PRES_SM, 3),   // 333 Analog 5V Supply| Overload Detected
    amber(PRES_SM, 4),         // 334 Main Power Disconnected|
    amber(PRES_SM, 5),         // 335 Main Ground Disconnected|
    amber(PRES_SM, 6),         // 336 Accessory Power Disconnected|
    amber(PRES_SM, 7),         // 337 Accessory Ground Disconnected|
    red(PRES_SM, 8),           // 338 ROM Checksum Error|
    amber(PRES_SM, 9),         // 339 Private CAN Error Fault|
    amber(PRES_SM, 10),        // 340 MC0 Public Communications| Lost
    amber(PRES_SM, 11),        // 341 MC0 Private Communications| Lost
    amber(PRES_SM, 12),        // 342 MC1 Public Communications| Lost
    amber(PRES_SM, 13),        // 343 MC1 Private Communications| Lost
    amber(PRES_SM, 14),        // 344 MC2 Public Communications| Lost
    amber(PRES_SM, 15),        // 345 MC2 Private Communications| Lost
    amber(PRES_SM, 16),        // 346 MC3 Public Communications| Lost
    amber(PRES_SM, 17),        // 347 MC3 Private Communications| Lost
    // Low oil, never reported
    amber_audible(LOW_OIL, 153), // 348 Low Oil    |
}};
// clang-format on

namespace {

constexpr uint32_t kMaxCode = 229;
constexpr size_t kGroupSlots = 7;

constexpr int group_slot(uint32_t group) {
    switch (group) {
        case FAULT_GROUP_EMM:
            return 0;
        case FAULT_GROUP_CH:
            return 1;
        case FAULT_GROUP_MECH_CM:
            return 2;
        case FAULT_GROUP_JOYSTICK:
            return 3;
        case FAULT_GROUP_MAN_CM:
            return 4;
        case FAULT_GROUP_PRES_SM:
            return 5;
        case FAULT_GROUP_LOW_OIL:
            return 6;
        default:
            return -1;
    }
}

using FaultIndex = std::array<std::array<int16_t, kMaxCode + 1>, kGroupSlots>;

// Every row must have a known group, a code in range and a (group, code) of its own, or a
// lookup would find the wrong row.
constexpr bool rows_are_indexable() {
    FaultIndex seen{};
    for (const FaultRow& row : fault_table) {
        const int slot = group_slot(row.group);
        if (slot < 0 || row.code < 1 || row.code > kMaxCode) return false;
        if (seen[slot][row.code] != 0) return false;
        seen[slot][row.code] = 1;
    }
    return true;
}
static_assert(rows_are_indexable());

// A fault message can carry a few hundred bits, each looked up on the receive thread: a direct
// table instead of a scan of 349 rows per bit.
constexpr FaultIndex build_index() {
    FaultIndex index{};
    for (auto& group : index)
        group.fill(-1);
    for (size_t i = 0; i < fault_table.size(); ++i)
        index[group_slot(fault_table[i].group)][fault_table[i].code] = static_cast<int16_t>(i);
    return index;
}
constexpr FaultIndex kIndex = build_index();

}  // namespace

int32_t fault_find(uint32_t group, uint32_t code) {
    const int slot = group_slot(group);
    if (slot < 0 || code > kMaxCode) return -1;
    return kIndex[slot][code];
}
