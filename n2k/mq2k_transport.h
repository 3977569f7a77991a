// ISO 11783-3 transport protocol: messages of 9 to 1785 bytes in up to 255 data packets of 7
// bytes. Broadcast (BAM) to the global address, 50 ms between packets; connection mode
// (RTS/CTS) to one node, in windows granted by the receiver and closed by an end-of-message
// acknowledge. A fixed table of sessions and buffers; the caller serialises all calls on a
// table (the stack's lock) and gets frames out through its send function.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MQ2K_PGN_TP_CM = 60416;
constexpr uint32_t MQ2K_PGN_TP_DT = 60160;
constexpr size_t MQ2K_TP_MAX = 1785;

constexpr uint32_t MQ2K_TP_TR_MS = 200;   // a response is due within this time
constexpr uint32_t MQ2K_TP_T1_MS = 750;   // receiver: gap between data packets
constexpr uint32_t MQ2K_TP_T2_MS = 1250;  // receiver: after a CTS, until the data comes
constexpr uint32_t MQ2K_TP_T3_MS = 1250;  // sender: after a window or the RTS, until a CTS
constexpr uint32_t MQ2K_TP_T4_MS = 1050;  // sender: after a hold (CTS of 0), until the next
constexpr uint32_t MQ2K_TP_BAM_GAP_MS = 50;

// Control bytes of the connection management message.
enum : uint8_t {
    MQ2K_TP_RTS = 16,
    MQ2K_TP_CTS = 17,
    MQ2K_TP_EOMA = 19,
    MQ2K_TP_BAM = 32,
    MQ2K_TP_ABORT = 255,
};

// Abort reasons.
enum : uint8_t {
    MQ2K_TP_ABORT_BUSY = 1,       // already in a session, cannot support another
    MQ2K_TP_ABORT_RESOURCES = 2,  // resources needed for another task
    MQ2K_TP_ABORT_TIMEOUT = 3,
    MQ2K_TP_ABORT_CTS_WHILE_SENDING = 4,
    MQ2K_TP_ABORT_RETRANSMIT_LIMIT = 5,
    MQ2K_TP_ABORT_UNEXPECTED_DATA = 6,
    MQ2K_TP_ABORT_BAD_SEQUENCE = 7,
    MQ2K_TP_ABORT_DUPLICATE_SEQUENCE = 8,
    MQ2K_TP_ABORT_TOO_LARGE = 9,
};

enum class Mq2kTpKind : uint8_t { none, rx_bam, rx_cmdt, tx_bam, tx_cmdt };

struct Mq2kTpSession {
    Mq2kTpKind kind;
    uint8_t peer;  // the sender of a received message, the destination of a sent one
    uint8_t packets;
    // Receiver: next packet expected; sender: next packet to send. Wider than a packet number,
    // so that it can pass packet 255 of the longest message and end the session.
    uint16_t next;
    uint16_t window_end;  // last packet of the window granted by the current CTS
    uint8_t max_window;   // sender's limit per CTS from the RTS
    bool waiting;         // sender: waiting for a CTS or the acknowledge
    uint16_t size;
    uint32_t pgn;
    uint32_t deadline_ms;
    uint8_t* buffer;
};

struct Mq2kTpIo {
    void* context;
    // Sends a TP.CM or TP.DT frame (pgn MQ2K_PGN_TP_CM or _DT) to dest; false when it failed.
    bool (*send)(void* context, uint32_t pgn, uint8_t dest, const uint8_t data[8]);
    // Whether a message of this PGN may be received by transport.
    bool (*accepts)(void* context, uint32_t pgn);
};

struct Mq2kTp {
    Mq2kTpSession* sessions;
    uint16_t session_count;
    uint8_t* buffers;  // buffer_count buffers of MQ2K_TP_MAX bytes
    bool* buffer_used;
    uint16_t buffer_count;
    uint8_t own_address;
    // Outcomes, for tests and diagnostics.
    uint32_t sent;
    uint32_t send_failed;
    uint32_t received;
    uint32_t rx_aborted;
};

// A message completed by a received frame, copied out of the session.
struct Mq2kTpDone {
    uint32_t pgn;
    uint8_t source;
    uint8_t destination;
    uint16_t length;
};

// Frames of the transport PGNs addressed to this node or to all. A data frame that completes a
// message returns true with the message copied to out_data (room for MQ2K_TP_MAX bytes).
void mq2k_tp_on_cm(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t source, uint8_t dest,
                   const uint8_t* data, uint8_t length, uint32_t now_ms);
bool mq2k_tp_on_dt(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t source, uint8_t dest,
                   const uint8_t* data, uint8_t length, uint32_t now_ms, Mq2kTpDone* done,
                   uint8_t* out_data);

// Starts sending: BAM for dest 255, else RTS/CTS. False (nothing started) when the message
// does not fit, or no session or buffer is free, or a session to that destination (or a BAM)
// is running: the caller tries again later.
bool mq2k_tp_send(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t dest, uint32_t pgn, const uint8_t* data,
                  size_t length, uint32_t now_ms);
// True while a send to dest (255: a BAM) is running.
bool mq2k_tp_busy(const Mq2kTp* tp, uint8_t dest);
// Paces BAM packets and runs every session's timers. Returns the milliseconds until the next
// thing is due (at most max_wait_ms).
uint32_t mq2k_tp_service(Mq2kTp* tp, const Mq2kTpIo& io, uint32_t now_ms, uint32_t max_wait_ms);
// Ends every session without a word (the port went down, the address changed).
void mq2k_tp_reset(Mq2kTp* tp);
