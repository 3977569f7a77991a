// MQ2K, the NMEA 2000 stack: address claim, fast packet, ISO transport protocol, ISO request
// and acknowledgement, group function, product information, heartbeat and PGN lists, over one
// CAN link, with an input, an output and a monitor thread per instance.
//
// Several instances may live in one process (the simulated nodes of helmsim each run one); the
// display uses one, through the MQ2KLib* calls at the end, which name CAN port 1.
//
// Threads: message, request and group-function handlers and the address-claim observer run on
// the instance's input thread, without the stack's lock held, so they may send. Sending is
// allowed from any thread. Set-up calls (tables, handlers, identity) are made before the start
// or from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "can/canport.h"
#include "n2k/mq2k_id.h"

struct Mq2kStack;

// ---- Records ---------------------------------------------------------------------------------

// One complete message as the handlers get it. The bytes are valid during the call only.
struct Mq2kMessage {
    uint8_t source;
    uint16_t length;
    const uint8_t* data;  // payload from byte 0
    uint32_t pgn;
    uint8_t destination;
    uint8_t priority;
    void* context;  // given when the handler was registered
    uint64_t timestamp_us;
};

// Handlers return 1 when they took the message. A group-function handler that returns -1 for
// a request or command leaves it unanswered by the application: the stack then acknowledges it
// as a request or command that is not supported. For other messages the result is not used.
using Mq2kMessageHandler = int (*)(const Mq2kMessage* message);
// An ISO request for a PGN the application answers itself.
using Mq2kRequestHandler = int (*)(int port, uint32_t pgn);
using Mq2kRequestHandlerEx = int (*)(void* context, uint8_t requester, uint32_t pgn);

enum Mq2kClaimEvent : uint8_t {
    MQ2K_CLAIM_SEEN = 0,    // another node claimed an address (254: it could not)
    MQ2K_CLAIM_OURS = 1,    // this node took its address (the hold is over)
    MQ2K_CLAIM_LOST = 2,    // this node lost its address to a lower NAME and moves on
    MQ2K_CLAIM_CANNOT = 3,  // no address left: this node is at 254 and sends nothing else
};

struct Mq2kClaim {
    uint8_t event;  // Mq2kClaimEvent
    uint8_t address;
    uint64_t name;
};
using Mq2kClaimHandler = void (*)(int port, const Mq2kClaim* claim);
using Mq2kClaimHandlerEx = void (*)(void* context, const Mq2kClaim* claim);

// A command from another node changing fields of our NAME (group function on PGN 60928).
// upper_name: NAME bits 32..63 with the commanded fields applied. The handler stores what it
// keeps and clears result (two words: PGN error code, parameter error codes); a non-zero result
// is sent back in the acknowledge and the NAME stays. With a zero result the stack takes the
// new NAME and claims its address again.
using Mq2kNameCommandHandler = int (*)(int port, uint32_t upper_name, uint32_t result[2]);

enum Mq2kFraming : uint8_t {
    MQ2K_FRAMING_SINGLE = 0,
    MQ2K_FRAMING_FAST = 1,
    MQ2K_FRAMING_TRANSPORT = 2,
};

enum Mq2kDirection : uint8_t {
    MQ2K_DIR_BOTH = 0,
    MQ2K_DIR_SEND = 1,
    MQ2K_DIR_RECEIVE = 2,
};

struct Mq2kPgnEntry {
    uint32_t pgn;
    uint8_t priority;
    uint8_t framing;      // Mq2kFraming
    uint8_t direction;    // Mq2kDirection
    uint8_t queue_limit;  // messages of this PGN the send queue holds at once (0: no limit)
};

// The content of PGN 126996. Text fields are sent as their 32 bytes stand.
struct Mq2kProductInfo {
    uint16_t database_version;
    uint16_t product_code;
    char model_id[32];
    char software_version[32];
    char model_version[32];
    char serial_code[32];
    uint8_t certification_level;
    uint8_t load_equivalency;
};
constexpr size_t MQ2K_PRODUCT_INFO_LENGTH = 134;
constexpr uint16_t MQ2K_DEFAULT_DATABASE_VERSION = 2100;

// Pool sizes, fixed at creation.
enum Mq2kPool : int {
    MQ2K_POOL_SEND_QUEUE = 0,   // messages waiting for the output thread
    MQ2K_POOL_FAST_PACKET = 1,  // fast-packet messages being reassembled
    MQ2K_POOL_TRANSPORT = 2,    // transport sessions, sending and receiving
    MQ2K_POOL_HANDLERS = 3,     // message handlers
    MQ2K_POOL_TP_BUFFERS = 4,   // 1785-byte buffers of transport sessions and long messages
    MQ2K_POOL_REQUESTS = 5,     // request and group-function handlers
    MQ2K_POOL_COUNT = 6,
};

enum Mq2kState : int {
    MQ2K_STATE_ONLINE = 0,
    MQ2K_STATE_NOT_STARTED = 1,
    MQ2K_STATE_CLAIMING = 2,
    MQ2K_STATE_CANNOT_CLAIM = 3,
    MQ2K_STATE_BUS_DOWN = 4,  // port closed, controller bus off or stopped
};

// Send results.
enum Mq2kResult : int {
    MQ2K_OK = 0,
    MQ2K_ERR_NOT_ONLINE = 1,
    MQ2K_ERR_UNKNOWN_PGN = 2,  // not in the installed table nor one of the stack's own
    MQ2K_ERR_LENGTH = 3,       // too long for the PGN's framing
    MQ2K_ERR_DESTINATION = 4,  // 254
    MQ2K_ERR_QUEUE_FULL = 5,
    MQ2K_ERR_SEND = 6,  // the port refused a frame (send-now only)
};

// The CAN port under an instance. All but receive are called with the stack's lock held.
struct Mq2kLink {
    void* context;
    int (*open)(void* context);  // 0 or -1
    void (*close)(void* context);
    int (*send)(void* context, const CanFrame* frame);  // 0 or -1, never blocks
    // Waits up to timeout_ms: 0 with a frame, -1 otherwise. Input thread only.
    int (*receive)(void* context, CanFrame* frame, uint32_t timeout_ms);
    int (*state)(void* context);  // CanState
    // Optional, in place of receive: waits up to timeout_ms and takes every frame waiting, up
    // to capacity; their count, 0 when none came. Input thread only.
    int (*receive_many)(void* context, CanFrame* frames, int capacity,
                        uint32_t timeout_ms) = nullptr;
};

// ---- Instances -------------------------------------------------------------------------------

// Computes the pool sizes a table needs for the given number of ports.
void mq2k_pool_requirements(uint16_t out[MQ2K_POOL_COUNT], const Mq2kPgnEntry* table,
                            size_t entries, int ports);
// Allocates everything the instance will use; null when memory is short. port is the number
// reported to port-style handlers.
Mq2kStack* mq2k_create(const uint16_t pools[MQ2K_POOL_COUNT], const Mq2kLink& link, int port);
// Stops the threads (if running), closes the link and frees the instance.
void mq2k_destroy(Mq2kStack* stack);

// Claims the preferred address with the NAME; a repeated call claims again.
void mq2k_set_name(Mq2kStack* stack, uint64_t name, uint8_t preferred_address);
uint64_t mq2k_name(Mq2kStack* stack);
void mq2k_set_product_info(Mq2kStack* stack, const Mq2kProductInfo& info);
// Only the PGNs of the table (and the stack's own) pass, in their direction. Copied.
bool mq2k_install_table(Mq2kStack* stack, const Mq2kPgnEntry* table, size_t entries);

// Registering a PGN again replaces its handler. False when the pool is full.
bool mq2k_on_message(Mq2kStack* stack, uint32_t pgn, Mq2kMessageHandler handler, void* context);
bool mq2k_on_request(Mq2kStack* stack, uint32_t pgn, Mq2kRequestHandler handler);
bool mq2k_on_request_ex(Mq2kStack* stack, uint32_t pgn, Mq2kRequestHandlerEx handler,
                        void* context);
bool mq2k_on_group_function(Mq2kStack* stack, uint32_t pgn, Mq2kMessageHandler handler,
                            void* context);
void mq2k_on_name_command(Mq2kStack* stack, Mq2kNameCommandHandler handler);
void mq2k_on_claim(Mq2kStack* stack, Mq2kClaimHandler handler);
void mq2k_on_claim_ex(Mq2kStack* stack, Mq2kClaimHandlerEx handler, void* context);

// Opens the link, claims and starts the three threads. False when a thread cannot be made;
// a link that does not open is retried by the monitor.
bool mq2k_start(Mq2kStack* stack);
void mq2k_stop(Mq2kStack* stack);

int mq2k_state(Mq2kStack* stack);
uint8_t mq2k_address(Mq2kStack* stack);
// Queues a message for the output thread. dest 255 = all; PDU2 PGNs always go to all.
int mq2k_send(Mq2kStack* stack, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length);
// Sends single-frame and fast-packet messages from the caller's thread at once; transport
// messages are queued.
int mq2k_send_now(Mq2kStack* stack, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length);
// Sends an ISO request for pgn to dest.
int mq2k_request(Mq2kStack* stack, uint8_t dest, uint32_t pgn);

struct Mq2kCounters {
    uint32_t frames_in;
    uint32_t frames_out;
    uint32_t send_failures;
    uint32_t messages_in;  // delivered to handlers
    uint32_t fast_packet_dropped;
    uint32_t fast_packet_orphans;
    uint32_t transport_received;
    uint32_t transport_sent;
    uint32_t transport_failed;
    uint32_t claims_lost;
    uint32_t reopens;
    uint32_t requests_dropped;  // forgotten unanswered for newer ones
};
Mq2kCounters mq2k_counters(Mq2kStack* stack);

// ---- Stepping without threads (tests) --------------------------------------------------------
// The threads run exactly these steps with the monotonic clock; a test may run them with its
// own clock instead of mq2k_start.
void mq2k_begin(Mq2kStack* stack, uint32_t now_ms);
void mq2k_input_frame(Mq2kStack* stack, const CanFrame& frame, uint32_t now_ms);
// Timers of the input side, the send queue and transport pacing, and the monitor's work.
void mq2k_step(Mq2kStack* stack, uint32_t now_ms);

// ---- The display's port-style calls ----------------------------------------------------------
// They work on the one default instance over canport port 1 and name that port; any other port
// number is refused.

constexpr int MQ2K_PORT = 1;

struct MQ2KPortConfig {
    int port;
    uint32_t bitrate;
    int mode;           // 10: NMEA 2000
    int address_claim;  // 1: claim an address
};
constexpr int MQ2K_MODE_NMEA2000 = 10;

enum MQ2KLogStream : int { MQ2K_LOG_NONE = 0, MQ2K_LOG_STDOUT = 1 };

int MQ2KLibGetPoolRequirements(uint16_t out[MQ2K_POOL_COUNT], const Mq2kPgnEntry* table,
                               size_t entries, int ports);
void MQ2KLibSetLogOptions(int stream, int level, int mode);
int MQ2KLibInit(const uint16_t counts[MQ2K_POOL_COUNT], const MQ2KPortConfig* ports, int count);
int MQ2KLibSetDeviceName(int port, uint64_t name, uint8_t address);
// The product record the application fills before MQ2KLibSetAppProductInfo.
Mq2kProductInfo* MQ2KLibProductInfo();
int MQ2KLibSetAppProductInfo(int port);
int MQ2KLibInstallPGNTable(int port, const Mq2kPgnEntry* table, size_t entries);
int MQ2KSetPGNReceiveCallback(int port, uint32_t pgn, Mq2kMessageHandler handler, void* context);
int MQ2KSetPGNRequestReceivedCallabackInternal(int port, uint32_t pgn, Mq2kRequestHandler handler,
                                               uint32_t requested_pgn);
int MQ2KSetGroupFunctionCallbackInternal(int port, uint32_t pgn, Mq2kMessageHandler handler,
                                         void* context);
int MQ2KSetNameCommandCallback(int port, Mq2kNameCommandHandler handler);
void MQ2KSetAddressClaimCallback(Mq2kClaimHandler handler);
int MQ2KLibStart();
int MQ2KLibGetState(int port);
int MQ2KLibSendPGN(int port, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length,
                   int flags);
int MQ2KLibSendPGNNow(int port, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length,
                      int flags);
const char* MQ2KLibGetVersion();
// Stops the default instance's threads and frees it (teardown and tests).
void MQ2KLibShutdown();
// The default instance, null before MQ2KLibInit.
Mq2kStack* MQ2KLibInstance();
