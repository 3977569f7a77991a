// One instance of the stack: identity, tables and handlers, the receive dispatch, the send
// queue and the three threads.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "n2k/mq2k.h"
#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_log.h"
#include "n2k/mq2k_pgn_index.h"
#include "n2k/mq2k_transport.h"
#include "os/clock.h"
#include "os/event.h"
#include "os/mutex.h"
#include "os/thread.h"

namespace {

constexpr uint32_t PGN_ACKNOWLEDGE = 59392;
constexpr uint32_t PGN_REQUEST = 59904;
constexpr uint32_t PGN_COMMANDED_ADDRESS = 65240;
constexpr uint32_t PGN_GROUP_FUNCTION = 126208;
constexpr uint32_t PGN_PGN_LIST = 126464;
constexpr uint32_t PGN_HEARTBEAT = 126993;
constexpr uint32_t PGN_PRODUCT_INFO = 126996;

constexpr uint32_t REOPEN_AFTER_FAILURE_MS = 1000;
constexpr uint32_t OPEN_RETRY_MAX_MS = 10000;
constexpr uint32_t STATE_POLL_MS = 100;
constexpr uint32_t HEARTBEAT_MS = 60000;
constexpr uint32_t RECEIVE_TIMEOUT_MS = 10;
// Frames taken from the port in one wakeup of the input thread, at most.
constexpr int RECEIVE_BATCH = 32;
// While frames stream in (the wakeup before brought some less than two gathers ago), the input
// thread lets them gather this long after a wakeup, so that a full bus costs the kernel a
// wakeup, a wait, a read, a sleep and a clock reading per gather rather than a wakeup, a wait, a
// read and a clock reading per frame (about 10 frames a wakeup at 1,950 frames a second); a
// frame after a quiet spell is taken at once.
constexpr uint32_t GATHER_MS = 5;
constexpr uint32_t MONITOR_PERIOD_MS = 10;
constexpr uint32_t OUTPUT_MAX_WAIT_MS = 50;
// A node that sends from our address without claiming it is answered with our claim, but not
// more often than this, so that such a node cannot make us flood the bus.
constexpr uint32_t CONFLICT_CLAIM_MS = 1000;
constexpr int PENDING_CLAIMS = 16;
constexpr int FAST_SEQUENCES = 32;
// Requests are answered from a budget of frames that refills at one frame every
// ANSWER_FRAME_MS (100 frames a second, a few percent of a 250 kbit/s bus) up to
// ANSWER_BURST_FRAMES (three product informations at once), so that a node flooded with
// requests still has the bus, its queue and its port for its own messages. Requests wait
// in a small table, the newest answered first; one repeated before its answer went out is
// answered once.
constexpr uint32_t ANSWER_FRAME_MS = 10;
constexpr uint32_t ANSWER_BURST_FRAMES = 60;
constexpr int PENDING_REQUESTS = 8;

// Group function codes.
constexpr uint8_t GF_REQUEST = 0;
constexpr uint8_t GF_COMMAND = 1;
constexpr uint8_t GF_ACKNOWLEDGE = 2;
// PGN error codes of the acknowledge.
constexpr uint8_t GF_PGN_NOT_SUPPORTED = 1;
constexpr uint8_t GF_REQUEST_NOT_SUPPORTED = 4;
// Parameter error codes.
constexpr uint8_t GF_PARAM_INVALID_FIELD = 1;
constexpr uint8_t GF_PARAM_TEMPORARILY_UNABLE = 2;
constexpr uint8_t GF_PARAM_OUT_OF_RANGE = 3;
constexpr uint8_t GF_PARAM_ACCESS_DENIED = 4;

// PGNs the stack itself sends or receives, whatever the installed table says.
constexpr Mq2kPgnEntry kOwnPgns[] = {
    {PGN_ACKNOWLEDGE, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 0},
    {PGN_REQUEST, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 0},
    {MQ2K_PGN_ADDRESS_CLAIM, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 0},
    {MQ2K_PGN_TP_DT, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 0},
    {MQ2K_PGN_TP_CM, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 0},
    {PGN_COMMANDED_ADDRESS, 6, MQ2K_FRAMING_TRANSPORT, MQ2K_DIR_RECEIVE, 0},
    {PGN_GROUP_FUNCTION, 3, MQ2K_FRAMING_FAST, MQ2K_DIR_BOTH, 0},
    {PGN_PGN_LIST, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_BOTH, 0},
    {PGN_HEARTBEAT, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 0},
    {PGN_PRODUCT_INFO, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_BOTH, 0},
};

// Compares through the signed difference, so it survives the wrap of the millisecond clock: now 5
// and at 0xFFFFFFFB differ by 10, which is due; now 100 and at 150 give -50, which is not. It
// holds while the two times are less than 2^31 ms (about 24 days) apart.
bool due(uint32_t now_ms, uint32_t at_ms) {
    return static_cast<int32_t>(now_ms - at_ms) >= 0;
}

// Reads a PGN sent low byte first and keeps its 18 bits: 12 F1 01 gives 0x1F112 = 127250. The mask
// drops the six upper bits of the third byte. put_pgn is the reverse.
uint32_t pgn_at(const uint8_t* d) {
    return static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) |
           (static_cast<uint32_t>(d[2] & 0x03) << 16);
}

void put_pgn(uint8_t* d, uint32_t pgn) {
    d[0] = static_cast<uint8_t>(pgn);
    d[1] = static_cast<uint8_t>(pgn >> 8);
    d[2] = static_cast<uint8_t>(pgn >> 16);
}

// One waiting message. data points into one of the stack's two block arrays and large tells which;
// both are fixed in mq2k_create and must survive the reuse of the slot, so enqueue and drop_queue
// leave them alone.
struct SendSlot {
    bool used;
    bool large;
    uint8_t dest;
    uint8_t priority;
    uint8_t framing;
    uint16_t length;
    uint32_t pgn;
    // Number given at queueing; drain_queue sends by it, as the position of a slot says nothing
    // about age.
    uint32_t order;
    uint8_t* data;
};

// A handler for one PGN. A null fn marks a handler that was taken away; the slot stays with its
// PGN and is filled again by the next registration.
struct HandlerSlot {
    uint32_t pgn;
    Mq2kMessageHandler fn;
    void* context;
};

// Who answers requests for a PGN. Registration sets one of plain and ex and clears the other, so
// the latest registration of either kind wins.
struct RequestSlot {
    uint32_t pgn;
    Mq2kRequestHandler plain;
    Mq2kRequestHandlerEx ex;
    void* context;
};

// The fast-packet sequence counter of one PGN; pgn 0 marks a free entry.
struct FastSequence {
    uint32_t pgn;
    uint8_t next;
};

struct PendingRequest {
    bool used;
    uint8_t requester;
    uint8_t dest;  // 255 or our address, as the request was sent
    uint32_t pgn;
    uint32_t order;
};

}  // namespace

struct Mq2kStack {
    OsMutex lock = nullptr;
    Mq2kLink link{};
    int port = 0;
    uint16_t pools[MQ2K_POOL_COUNT] = {};
    uint32_t now_ms = 0;  // of the step in progress, for frames sent inside it

    // Identity.
    bool name_set = false;
    uint64_t name = 0;
    // The address to start from when the claim begins anew; an address commanded over the bus does
    // not change it.
    uint8_t preferred = 0;
    bool product_set = false;
    uint8_t product[MQ2K_PRODUCT_INFO_LENGTH] = {};

    // Installed table, and every PGN that passes or has a handler, for the receive path.
    Mq2kPgnEntry* table = nullptr;
    size_t table_count = 0;
    Mq2kPgnIndex index{};

    // Handlers.
    HandlerSlot* handlers = nullptr;
    uint16_t handler_count = 0;
    RequestSlot* requests = nullptr;
    uint16_t request_count = 0;
    HandlerSlot* groups = nullptr;
    uint16_t group_count = 0;
    Mq2kNameCommandHandler name_command = nullptr;
    Mq2kClaimHandler claim_plain = nullptr;
    Mq2kClaimHandlerEx claim_ex = nullptr;
    void* claim_context = nullptr;

    // Address claim, and the events waiting for the observer on the input thread.
    Mq2kAddressClaim claim{};
    Mq2kClaim pending[PENDING_CLAIMS] = {};
    int pending_count = 0;
    uint32_t conflict_claim_ms = 0;
    bool conflict_claimed = false;

    // Requests waiting for their answer, and the frames their answers may still use.
    PendingRequest waiting[PENDING_REQUESTS] = {};
    std::atomic<bool> requests_waiting{false};  // so that the input loop looks without the lock
    uint32_t request_order = 0;
    bool budget_started = false;
    uint32_t answer_budget = 0;
    uint32_t budget_ms = 0;

    // Receive side: owned by the input thread.
    Mq2kFastPacketTable fast{};
    // Receives a completed transport message. It is read after the lock is released, which works
    // because only the input side writes it.
    uint8_t* tp_message = nullptr;

    // Transport sessions (both directions, under the lock).
    Mq2kTp tp{};

    // Send side.
    SendSlot* queue = nullptr;
    uint8_t* queue_small = nullptr;  // the blocks the queue slots' data point into
    uint8_t* queue_large = nullptr;
    uint16_t queue_size = 0;
    uint32_t next_order = 0;
    FastSequence sequences[FAST_SEQUENCES] = {};
    OsEvent output_wake = nullptr;

    // Link.
    bool port_open = false;
    // Earliest time of the next attempt to open the port; used only while the port is closed.
    uint32_t open_retry_ms = 0;
    uint32_t open_backoff_ms = REOPEN_AFTER_FAILURE_MS;
    // Set by the first failed send or by a stopped controller and cleared only when link_step
    // closes the port. failed_ms belongs to it and holds the time of that first failure.
    bool reopen_pending = false;
    uint32_t failed_ms = 0;
    // The port is open but its controller is off the bus: nothing is sent from the queue, and new
    // messages are refused.
    bool bus_down = false;
    uint32_t state_polled_ms = 0;

    // Announcements.
    bool was_online = false;
    uint32_t heartbeat_ms = 0;
    uint8_t heartbeat_sequence = 0;
    // Set once and never cleared, so the product information is announced once per instance, not
    // after each return to the bus.
    bool product_announced = false;

    // Threads.
    bool begun = false;
    // Whether the threads are meant to run. It is exchanged atomically so that only one of several
    // callers starts or stops them; begun is separate and stays set after a stop.
    std::atomic<bool> running{false};
    OsThread input = nullptr;
    OsThread output = nullptr;
    OsThread monitor = nullptr;

    Mq2kCounters counters{};
    // Written by the input thread alone, which delivers every message; read by any.
    std::atomic<uint32_t> messages_in{0};
};

namespace {

// ---- Tables ----------------------------------------------------------------------------------

const Mq2kPgnEntry* own_entry(uint32_t pgn) {
    for (const Mq2kPgnEntry& e : kOwnPgns) {
        if (e.pgn == pgn) return &e;
    }
    return nullptr;
}

// The first entry for a PGN decides if the table holds it twice. The caller must hold the lock as
// long as it uses the result, because mq2k_install_table frees the old table.
const Mq2kPgnEntry* table_entry(const Mq2kStack* s, uint32_t pgn) {
    for (size_t i = 0; i < s->table_count; ++i) {
        if (s->table[i].pgn == pgn) return &s->table[i];
    }
    return nullptr;
}

// The entry that governs sending pgn, or null when the node does not send it.
const Mq2kPgnEntry* send_entry(const Mq2kStack* s, uint32_t pgn) {
    // The application's table overrides the stack's own entries, also to forbid: a PGN listed
    // there as receive-only is not sent even if kOwnPgns would allow it.
    const Mq2kPgnEntry* e = table_entry(s, pgn);
    if (e != nullptr) return e->direction == MQ2K_DIR_RECEIVE ? nullptr : e;
    return own_entry(pgn);
}

const HandlerSlot* find_handler(const HandlerSlot* slots, uint16_t count, uint32_t pgn) {
    for (uint16_t i = 0; i < count; ++i) {
        if (slots[i].pgn == pgn && slots[i].fn != nullptr) return &slots[i];
    }
    return nullptr;
}

// The framing a received pgn is read with, or -1 when it does not pass: the installed table's
// first entry of the PGN decides, else the stack's own entry.
int8_t framing_of(const Mq2kStack* s, uint32_t pgn) {
    const Mq2kPgnEntry* e = table_entry(s, pgn);
    if (e != nullptr) return e->direction == MQ2K_DIR_SEND ? -1 : static_cast<int8_t>(e->framing);
    e = own_entry(pgn);
    return e != nullptr && e->direction != MQ2K_DIR_SEND ? static_cast<int8_t>(e->framing) : -1;
}

// Under the lock, whenever the table or a message handler changes (set-up only).
bool rebuild_index(Mq2kStack* s) {
    constexpr size_t own = sizeof kOwnPgns / sizeof kOwnPgns[0];
    if (!mq2k_pgn_index_reset(&s->index, own + s->table_count + s->handler_count)) return false;
    for (const Mq2kPgnEntry& e : kOwnPgns)
        mq2k_pgn_index_put(&s->index, e.pgn)->framing = framing_of(s, e.pgn);
    for (size_t i = 0; i < s->table_count; ++i)
        mq2k_pgn_index_put(&s->index, s->table[i].pgn)->framing = framing_of(s, s->table[i].pgn);
    for (uint16_t i = 0; i < s->handler_count; ++i) {
        Mq2kPgnRoute* r = mq2k_pgn_index_put(&s->index, s->handlers[i].pgn);
        r->framing = framing_of(s, s->handlers[i].pgn);
        r->handler = static_cast<int16_t>(i);
    }
    return true;
}

int receive_framing(const Mq2kStack* s, uint32_t pgn) {
    const Mq2kPgnRoute* r = mq2k_pgn_index_find(&s->index, pgn);
    return r != nullptr ? r->framing : -1;
}

// What the receive path does with a PGN: how it is framed (-1: it does not pass) and the
// handler of its messages (none for the PGNs the stack handles itself).
struct Route {
    int framing = -1;
    Mq2kMessageHandler fn = nullptr;
    void* context = nullptr;
};

Route route_of(const Mq2kStack* s, uint32_t pgn) {
    Route route;
    const Mq2kPgnRoute* r = mq2k_pgn_index_find(&s->index, pgn);
    if (r == nullptr) return route;
    route.framing = r->framing;
    if (r->handler >= 0 && pgn != PGN_GROUP_FUNCTION && pgn != PGN_COMMANDED_ADDRESS) {
        const HandlerSlot& h = s->handlers[r->handler];
        route.fn = h.fn;
        route.context = h.context;
    }
    return route;
}

// Sets or replaces the handler of a PGN. A PGN already known is updated even when the array is
// full; only a new one needs a free place. A null fn keeps its slot, which find_handler then
// passes over.
bool set_handler(HandlerSlot* slots, uint16_t* count, uint16_t capacity, uint32_t pgn,
                 Mq2kMessageHandler fn, void* context) {
    for (uint16_t i = 0; i < *count; ++i) {
        if (slots[i].pgn == pgn) {
            slots[i].fn = fn;
            slots[i].context = context;
            return true;
        }
    }
    if (*count >= capacity) return false;
    slots[(*count)++] = {pgn, fn, context};
    return true;
}

// ---- Frames out ------------------------------------------------------------------------------

uint8_t source_address(const Mq2kStack* s) {
    return s->claim.address;
}

// The one way out to the port, used by claims, transport and messages alike. The caller holds the
// lock. A closed port is a plain refusal and is not counted as a failure.
bool send_frame(Mq2kStack* s, uint8_t priority, uint32_t pgn, uint8_t source, uint8_t dest,
                const uint8_t* data, uint8_t length) {
    if (!s->port_open) return false;
    CanFrame f{};
    f.id = mq2k_id_encode({priority, pgn, source, dest});
    f.extended = 1;
    f.length = length > 8 ? 8 : length;
    std::memcpy(f.data, data, f.length);
    if (s->link.send(s->link.context, &f) == 0) {
        s->counters.frames_out++;
        return true;
    }
    s->counters.send_failures++;
    // Only the first failure sets the time, so further failures do not push the reopening away:
    // with the first at 5000 ms the port is reopened from 6000 ms on, however many sends fail in
    // between.
    if (!s->reopen_pending) {
        s->reopen_pending = true;
        s->failed_ms = s->now_ms;
    }
    return false;
}

// The source is handed in rather than read from the stack, because it is the claim logic that
// decides from which address a claim goes out.
bool claim_io_send(void* context, uint8_t source, uint8_t dest, uint64_t name) {
    auto* s = static_cast<Mq2kStack*>(context);
    uint8_t d[8];
    mq2k_name_write(name, d);
    return send_frame(s, 6, MQ2K_PGN_ADDRESS_CLAIM, source, dest, d, 8);
}

Mq2kClaimIo claim_io(Mq2kStack* s) {
    return {s, claim_io_send};
}

bool tp_io_send(void* context, uint32_t pgn, uint8_t dest, const uint8_t data[8]) {
    auto* s = static_cast<Mq2kStack*>(context);
    return send_frame(s, 7, pgn, source_address(s), dest, data, 8);
}

// Lets the transport code ask whether this node receives a PGN at all, by the same rule that
// applies to single frames and fast packets.
bool tp_io_accepts(void* context, uint32_t pgn) {
    return receive_framing(static_cast<Mq2kStack*>(context), pgn) >= 0;
}

Mq2kTpIo tp_io(Mq2kStack* s) {
    return {s, tp_io_send, tp_io_accepts};
}

// Counts the messages of each PGN separately from 0 to 7 and round again, so that a receiver can
// tell the frames of one message from those of the next. The first message of a PGN gets 0 and
// leaves 1 stored; after 7 comes 0.
uint8_t next_sequence(Mq2kStack* s, uint32_t pgn) {
    FastSequence* free_slot = nullptr;
    for (FastSequence& q : s->sequences) {
        if (q.pgn == pgn) {
            const uint8_t n = q.next;
            q.next = static_cast<uint8_t>((n + 1) & 0x07);
            return n;
        }
        if (q.pgn == 0 && free_slot == nullptr) free_slot = &q;
    }
    // With all 32 entries taken, the PGN takes over the entry at pgn % 32. The PGN that had it
    // starts again at 0 the next time it is sent.
    if (free_slot == nullptr) free_slot = &s->sequences[pgn % FAST_SEQUENCES];
    free_slot->pgn = pgn;
    free_slot->next = 1;
    return 0;
}

// Sends a single-frame or fast-packet message at once, all its frames in a row under the lock,
// so that no other message of the PGN comes between them.
bool transmit(Mq2kStack* s, uint8_t priority, uint32_t pgn, uint8_t dest, uint8_t framing,
              const uint8_t* data, size_t length) {
    // The source is read when the frames go out, not when the message was queued, so a message
    // that waited through a change of address carries the new one.
    const uint8_t source = source_address(s);
    if (framing == MQ2K_FRAMING_SINGLE) {
        uint8_t f[8];
        // Filling the frame first and copying over it leaves 0xFF in the unused bytes. The length
        // must not exceed 8 here; check_send sees to it for single frames, and the callers send a
        // transport PGN this way only up to 8 bytes.
        std::memset(f, 0xFF, sizeof f);
        std::memcpy(f, data, length);
        // Single-frame messages are padded to 8 bytes, except the ISO request, which is 3.
        const uint8_t size = pgn == PGN_REQUEST ? static_cast<uint8_t>(length) : 8;
        return send_frame(s, priority, pgn, source, dest, f, size);
    }
    const uint8_t frames = mq2k_fp_frame_count(length);
    const uint8_t sequence = next_sequence(s, pgn);
    for (uint8_t i = 0; i < frames; ++i) {
        uint8_t f[8];
        mq2k_fp_frame(data, length, sequence, i, f);
        // Once one frame is lost the receiver cannot complete the message, so the remaining frames
        // are not sent. The sequence number is used up all the same.
        if (!send_frame(s, priority, pgn, source, dest, f, 8)) return false;
    }
    return true;
}

// ---- Send queue ------------------------------------------------------------------------------

void drop_queue(Mq2kStack* s) {
    for (uint16_t i = 0; i < s->queue_size; ++i)
        s->queue[i].used = false;
}

// Copies a checked message into a free slot, so the caller may reuse its buffer at once. The
// caller holds the lock and has the length checked by check_send, which keeps it within the block.
int enqueue(Mq2kStack* s, uint8_t dest, const Mq2kPgnEntry& e, const uint8_t* data, size_t length) {
    // Up to 223 bytes go into a small block, more into a large one. The two kinds do not stand in
    // for each other: a long message can find the queue full while small slots are free, and the
    // other way round.
    const bool large = length > MQ2K_FAST_PACKET_MAX;
    uint16_t same = 0;
    SendSlot* free_slot = nullptr;
    for (uint16_t i = 0; i < s->queue_size; ++i) {
        SendSlot& q = s->queue[i];
        if (q.used) {
            if (q.pgn == e.pgn) same++;
        } else if (free_slot == nullptr && q.large == large) {
            free_slot = &q;
        }
    }
    // A queue limit of 0 means no limit of its own. With a limit of 2 and two messages of the PGN
    // waiting, the third is refused even if slots are free, so one PGN cannot fill the queue.
    if (free_slot == nullptr || (e.queue_limit != 0 && same >= e.queue_limit))
        return MQ2K_ERR_QUEUE_FULL;
    free_slot->used = true;
    free_slot->dest = dest;
    free_slot->priority = e.priority;
    free_slot->framing = e.framing;
    free_slot->length = static_cast<uint16_t>(length);
    free_slot->pgn = e.pgn;
    free_slot->order = s->next_order++;
    std::memcpy(free_slot->data, data, length);
    // Wakes the output thread, which would otherwise notice the message only when its wait of up
    // to 50 ms runs out.
    os_event_set(&s->output_wake);
    return MQ2K_OK;
}

// Checks a message against its PGN's framing; the entry, or null with the result in *err.
const Mq2kPgnEntry* check_send(Mq2kStack* s, uint8_t* dest, uint32_t pgn, size_t length, int* err) {
    // The caller holds the lock and keeps it while it uses the returned entry. dest is a pointer
    // because the check may change the destination, and the caller must go on with the changed
    // one.
    const Mq2kPgnEntry* e = send_entry(s, pgn);
    if (e == nullptr) {
        *err = MQ2K_ERR_UNKNOWN_PGN;
        return nullptr;
    }
    const size_t max = e->framing == MQ2K_FRAMING_SINGLE ? 8
                       : e->framing == MQ2K_FRAMING_FAST ? MQ2K_FAST_PACKET_MAX
                                                         : MQ2K_TP_MAX;
    if (length > max) {
        *err = MQ2K_ERR_LENGTH;
        return nullptr;
    }
    // A PDU2 PGN has no place for a destination, so any given one is replaced: 126993 is 0x1F011,
    // its format byte is 240, and it goes to everybody. 59904 is 0xEA00 with format 234 and keeps
    // its destination.
    if (!mq2k_pgn_is_pdu1(pgn)) *dest = MQ2K_ADDRESS_GLOBAL;
    if (*dest == MQ2K_ADDRESS_NULL) {
        *err = MQ2K_ERR_DESTINATION;
        return nullptr;
    }
    *err = MQ2K_OK;
    return e;
}

// The condition for sending ordinary messages: begun, port open, controller on the bus and an
// address that is ours. The caller holds the lock.
bool online_locked(const Mq2kStack* s) {
    return s->begun && s->port_open && !s->bus_down && mq2k_claim_online(&s->claim);
}

// Replies the stack owes (to requests, commands) may be queued during the claim's hold; they go
// out once the address is ours.
int queue_reply(Mq2kStack* s, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length) {
    // Looser than mq2k_send, which refuses while the claim is still running. If the claim fails,
    // note_claim_change empties the queue and the reply is never sent.
    if (s->claim.state != Mq2kClaimState::claiming && !online_locked(s)) return MQ2K_ERR_NOT_ONLINE;
    int err;
    const Mq2kPgnEntry* e = check_send(s, &dest, pgn, length, &err);
    return e == nullptr ? err : enqueue(s, dest, *e, data, length);
}

// Sends what the queue holds, oldest first. A transport message waits while a session to its
// destination runs; the messages behind it go on.
void drain_queue(Mq2kStack* s) {
    // Messages stay queued here until the claim is through; replies accepted during the claim rely
    // on this.
    if (!online_locked(s)) return;
    for (;;) {
        SendSlot* oldest = nullptr;
        for (uint16_t i = 0; i < s->queue_size; ++i) {
            SendSlot& q = s->queue[i];
            if (!q.used) continue;
            // Skipped before its age is looked at, so a message held up by its destination does
            // not hide the next one that can go.
            if (q.framing == MQ2K_FRAMING_TRANSPORT && mq2k_tp_busy(&s->tp, q.dest)) continue;
            // Signed difference again, so the order stays right when next_order wraps: number 1
            // counts as younger than 0xFFFFFFFF.
            if (oldest == nullptr || static_cast<int32_t>(q.order - oldest->order) < 0) oldest = &q;
        }
        if (oldest == nullptr) return;
        // A transport PGN of up to 8 bytes needs no session and goes out as a single frame below.
        if (oldest->framing == MQ2K_FRAMING_TRANSPORT && oldest->length > 8) {
            if (!mq2k_tp_send(&s->tp, tp_io(s), oldest->dest, oldest->pgn, oldest->data,
                              oldest->length, s->now_ms)) {
                return;  // no session free now: try at the next step
            }
        } else {
            const uint8_t framing = oldest->framing == MQ2K_FRAMING_TRANSPORT
                                        ? static_cast<uint8_t>(MQ2K_FRAMING_SINGLE)
                                        : oldest->framing;
            transmit(s, oldest->priority, oldest->pgn, oldest->dest, framing, oldest->data,
                     oldest->length);
        }
        // The slot is freed whether or not transmit succeeded; a message whose send failed is not
        // tried again.
        oldest->used = false;
        if (s->reopen_pending) {
            drop_queue(s);  // the port is going down; what waits is stale by the time it is back
            return;
        }
    }
}

// ---- Claim events ----------------------------------------------------------------------------

void push_claim(Mq2kStack* s, uint8_t event, uint8_t address, uint64_t name) {
    // A full list loses the newest event and keeps the earlier ones in their order. The caller
    // holds the lock.
    if (s->pending_count >= PENDING_CLAIMS) return;
    s->pending[s->pending_count++] = {event, address, name};
}

// Runs on the input thread, without the lock.
void deliver_claims(Mq2kStack* s) {
    Mq2kClaim events[PENDING_CLAIMS];
    int n;
    Mq2kClaimHandler plain;
    Mq2kClaimHandlerEx ex;
    void* context;
    {
        OsMutexGuard guard(&s->lock);
        n = s->pending_count;
        // Events and handlers are copied out together, so the handlers run without the lock and a
        // callback can call into the stack or exchange the handlers. Events that arise meanwhile
        // go into the emptied list and wait for the next delivery.
        std::memcpy(events, s->pending, sizeof(Mq2kClaim) * static_cast<size_t>(n));
        s->pending_count = 0;
        plain = s->claim_plain;
        ex = s->claim_ex;
        context = s->claim_context;
    }
    for (int i = 0; i < n; ++i) {
        if (plain != nullptr) plain(s->port, &events[i]);
        if (ex != nullptr) ex(context, &events[i]);
    }
}

// Turns a change of the claim state into events for the observer.
void note_claim_change(Mq2kStack* s, uint8_t address_before, Mq2kClaimState state_before) {
    // Call it with the lock held after each claim operation that may move the address, with
    // address and state taken before that operation. It also brings the queue and the transport
    // sessions in line with the new state.
    const Mq2kAddressClaim& c = s->claim;
    // Tested first, so that running out of addresses gives one event, not a loss as well. It fires
    // only on entering the state, not on each call while the node stays there.
    if (c.state == Mq2kClaimState::cannot_claim && state_before != Mq2kClaimState::cannot_claim) {
        push_claim(s, MQ2K_CLAIM_CANNOT, MQ2K_ADDRESS_NULL, c.name);
        mq2k_log(1, "address claim: no address left, at 254");
    } else if (c.address != address_before && state_before != Mq2kClaimState::idle) {
        // Carries the old address, the one that is gone. Leaving the idle state does not count,
        // since no address was held before the first claim.
        push_claim(s, MQ2K_CLAIM_LOST, address_before, c.name);
        mq2k_log(1, "address claim: lost %u, claiming %u", address_before, c.address);
    }
    // Without an address, or a claim for one, nothing may go out under the node's name, so open
    // sessions and waiting messages are discarded.
    if (c.state != Mq2kClaimState::claiming && c.state != Mq2kClaimState::claimed) {
        mq2k_tp_reset(&s->tp);
        drop_queue(s);
    } else if (c.address != address_before) {
        // Sessions were opened under the old address.
        mq2k_tp_reset(&s->tp);
        s->tp.own_address = c.address;
    }
    s->tp.own_address = c.address;
}

// ---- Receive dispatch (input thread) ---------------------------------------------------------

void deliver(Mq2kStack* s, const Mq2kHeader& h, const uint8_t* data, uint16_t length,
             uint64_t timestamp_us);

// The input thread alone counts: a plain load and store, no lock.
void count_message(Mq2kStack* s) {
    s->messages_in.store(s->messages_in.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
}

// Hands a message to its handler, found before under the lock; without the lock held.
void deliver_to(Mq2kStack* s, const Route& route, Mq2kMessage& m) {
    if (route.fn == nullptr) return;
    m.context = route.context;
    count_message(s);
    route.fn(&m);
}

void answer_now(Mq2kStack* s, uint8_t requester, uint8_t dest, uint32_t pgn) {
    Mq2kRequestHandler plain = nullptr;
    Mq2kRequestHandlerEx ex = nullptr;
    void* context = nullptr;
    {
        OsMutexGuard guard(&s->lock);
        if (pgn == MQ2K_PGN_ADDRESS_CLAIM) {
            mq2k_claim_on_request(&s->claim, claim_io(s), requester, s->now_ms);
            return;
        }
        if (s->claim.state == Mq2kClaimState::cannot_claim) return;  // it may only claim
        const uint8_t reply_to = dest == MQ2K_ADDRESS_GLOBAL ? MQ2K_ADDRESS_GLOBAL : requester;
        if (pgn == PGN_PRODUCT_INFO && s->product_set) {
            queue_reply(s, reply_to, pgn, s->product, sizeof s->product);
            return;
        }
        if (pgn == PGN_PGN_LIST) {
            uint8_t list[MQ2K_FAST_PACKET_MAX];
            for (uint8_t function = 0; function < 2; ++function) {
                // function 0: what this node sends; 1: what it receives.
                size_t n = 0;
                list[n++] = function;
                auto add = [&](uint32_t p) {
                    if (n + 3 > sizeof list) return;
                    put_pgn(list + n, p);
                    n += 3;
                };
                for (const Mq2kPgnEntry& e : kOwnPgns) {
                    const bool wanted = function == 0 ? e.direction != MQ2K_DIR_RECEIVE
                                                      : e.direction != MQ2K_DIR_SEND;
                    if (wanted && table_entry(s, e.pgn) == nullptr) add(e.pgn);
                }
                for (size_t i = 0; i < s->table_count; ++i) {
                    const Mq2kPgnEntry& e = s->table[i];
                    const bool wanted = function == 0 ? e.direction != MQ2K_DIR_RECEIVE
                                                      : e.direction != MQ2K_DIR_SEND;
                    if (wanted) add(e.pgn);
                }
                queue_reply(s, reply_to, PGN_PGN_LIST, list, n);
            }
            return;
        }
        if (pgn == PGN_HEARTBEAT) {
            // Answered by the next heartbeat, sent at once.
            s->heartbeat_ms = s->now_ms;
            return;
        }
        for (uint16_t i = 0; i < s->request_count; ++i) {
            if (s->requests[i].pgn == pgn) {
                plain = s->requests[i].plain;
                ex = s->requests[i].ex;
                context = s->requests[i].context;
            }
        }
        if (plain == nullptr && ex == nullptr) {
            // Nobody answers: an addressed request gets a negative acknowledgement, a broadcast
            // one nothing.
            if (dest != MQ2K_ADDRESS_GLOBAL) {
                uint8_t nak[8] = {1, 0xFF, 0xFF, 0xFF, requester, 0, 0, 0};
                put_pgn(nak + 5, pgn);
                queue_reply(s, requester, PGN_ACKNOWLEDGE, nak, sizeof nak);
            }
            return;
        }
    }
    if (plain != nullptr) plain(s->port, pgn);
    if (ex != nullptr) ex(context, requester, pgn);
}

// Where the answer to a request goes: to all for a broadcast request, else to the requester.
uint8_t reply_address(const PendingRequest& r) {
    return r.dest == MQ2K_ADDRESS_GLOBAL ? MQ2K_ADDRESS_GLOBAL : r.requester;
}

// Keeps a request for its answer. One that would get the same answer as a waiting one joins
// it; a full table forgets its oldest request.
void queue_request(Mq2kStack* s, uint8_t requester, uint8_t dest, uint32_t pgn) {
    OsMutexGuard guard(&s->lock);
    const PendingRequest r{true, requester, dest, pgn, s->request_order++};
    PendingRequest* same = nullptr;
    PendingRequest* free_slot = nullptr;
    PendingRequest* oldest = nullptr;
    for (PendingRequest& w : s->waiting) {
        if (!w.used) {
            if (free_slot == nullptr) free_slot = &w;
            continue;
        }
        if (w.pgn == pgn && reply_address(w) == reply_address(r)) same = &w;
        if (oldest == nullptr || static_cast<int32_t>(w.order - oldest->order) < 0) oldest = &w;
    }
    PendingRequest* slot = same != nullptr ? same : free_slot != nullptr ? free_slot : oldest;
    if (slot == oldest && same == nullptr) s->counters.requests_dropped++;
    *slot = r;
    s->requests_waiting.store(true);
}

// Frames the answer to a request for pgn takes, as near as the stack can tell.
uint32_t answer_cost(const Mq2kStack* s, uint32_t pgn) {
    if (pgn == PGN_PRODUCT_INFO) return mq2k_fp_frame_count(MQ2K_PRODUCT_INFO_LENGTH);
    if (pgn == PGN_PGN_LIST) {
        const size_t entries = sizeof kOwnPgns / sizeof kOwnPgns[0] + s->table_count;
        const size_t bytes = 1 + 3 * entries;
        return 2u *
               mq2k_fp_frame_count(bytes < MQ2K_FAST_PACKET_MAX ? bytes : MQ2K_FAST_PACKET_MAX);
    }
    const Mq2kPgnEntry* e = send_entry(s, pgn);
    return e != nullptr && e->framing == MQ2K_FRAMING_FAST ? 2 : 1;
}

// Answers the waiting requests, newest first, while the budget lasts. Input thread, without
// the lock, as the application's request handlers run.
void serve_requests(Mq2kStack* s, uint32_t now_ms) {
    if (!s->requests_waiting.load()) return;
    for (;;) {
        PendingRequest r{};
        {
            OsMutexGuard guard(&s->lock);
            if (!s->budget_started) {
                s->budget_started = true;
                s->answer_budget = ANSWER_BURST_FRAMES;
                s->budget_ms = now_ms;
            }
            const uint32_t earned = (now_ms - s->budget_ms) / ANSWER_FRAME_MS;
            s->budget_ms += earned * ANSWER_FRAME_MS;
            s->answer_budget = s->answer_budget + earned > ANSWER_BURST_FRAMES
                                   ? ANSWER_BURST_FRAMES
                                   : s->answer_budget + earned;
            PendingRequest* newest = nullptr;
            for (PendingRequest& w : s->waiting) {
                if (w.used &&
                    (newest == nullptr || static_cast<int32_t>(w.order - newest->order) > 0))
                    newest = &w;
            }
            if (newest == nullptr) {
                s->requests_waiting.store(false);
                return;
            }
            const uint32_t cost = answer_cost(s, newest->pgn);
            if (cost > s->answer_budget) return;
            s->answer_budget -= cost;
            r = *newest;
            newest->used = false;
        }
        answer_now(s, r.requester, r.dest, r.pgn);
    }
}

// The parameters a group function request (at = 10) or command (at = 5) announces at byte at,
// bounded by what the message holds after it: a field number and at least one byte of value
// each. A count from the network never reaches further than its own message.
uint8_t parameter_count(const Mq2kMessage& m, size_t at) {
    if (m.length <= at) return 0;
    const size_t room = (m.length - at - 1) / 2;
    return m.data[at] < room ? m.data[at] : static_cast<uint8_t>(room > 255 ? 255 : room);
}

// The acknowledge of a group function request or command: two parameter codes a byte.
void acknowledge(Mq2kStack* s, uint8_t dest, uint32_t pgn, uint8_t pgn_error,
                 const uint8_t* parameter_errors, uint8_t count) {
    uint8_t d[6 + 128];
    static_assert(sizeof d >= 6 + (255 + 1) / 2, "room for the codes of any count");
    d[0] = GF_ACKNOWLEDGE;
    put_pgn(d + 1, pgn);
    d[4] = static_cast<uint8_t>(pgn_error & 0x0F);  // transmission interval error: none
    d[5] = count;
    size_t n = 6;
    for (size_t i = 0; i < count; i += 2) {
        const uint8_t lo = parameter_errors != nullptr ? parameter_errors[i] & 0x0F : 0;
        const uint8_t hi = i + 1 < count
                               ? (parameter_errors != nullptr ? parameter_errors[i + 1] & 0x0F : 0)
                               : 0x0F;
        d[n++] = static_cast<uint8_t>(lo | (hi << 4));
    }
    OsMutexGuard guard(&s->lock);
    queue_reply(s, dest, PGN_GROUP_FUNCTION, d, n);
}

// Sizes in bytes of the fields of PGN 60928 as a group function carries them.
constexpr uint8_t kNameFieldBytes[11] = {0, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1};

// Each commanded field is taken or refused on its own; the application stores what was taken.
void name_command(Mq2kStack* s, const Mq2kMessage& m, Mq2kNameCommandHandler handler) {
    const uint8_t* d = m.data;
    const uint8_t count = parameter_count(m, 5);
    uint8_t errors[64] = {};
    const uint8_t checked = count > sizeof errors ? static_cast<uint8_t>(sizeof errors) : count;
    bool taken[64] = {};
    uint64_t name;
    {
        OsMutexGuard guard(&s->lock);
        name = s->claim.name;
    }
    uint32_t upper = static_cast<uint32_t>(name >> 32);
    size_t at = 6;
    bool any = false;
    for (uint8_t i = 0; i < checked; ++i) {
        const uint8_t field = at < m.length ? d[at] : 0;
        const uint8_t size = field <= 10 ? kNameFieldBytes[field] : 0;
        if (size == 0 || at + 1 + size > m.length) {
            // The rest of the parameters cannot be told apart any more.
            for (uint8_t k = i; k < checked; ++k)
                errors[k] = GF_PARAM_INVALID_FIELD;
            break;
        }
        const uint8_t value = d[at + 1];
        at += 1 + size;
        switch (field) {
            case 3:  // device instance, lower 3 bits
                if (value > 7) {
                    errors[i] = GF_PARAM_OUT_OF_RANGE;
                } else {
                    upper = (upper & ~0x07u) | value;
                }
                break;
            case 4:  // device instance, upper 5 bits
                if (value > 31) {
                    errors[i] = GF_PARAM_OUT_OF_RANGE;
                } else {
                    upper = (upper & ~0xF8u) | (static_cast<uint32_t>(value) << 3);
                }
                break;
            case 8:  // system instance
                if (value > 15) {
                    errors[i] = GF_PARAM_OUT_OF_RANGE;
                } else {
                    upper = (upper & ~0x0F000000u) | (static_cast<uint32_t>(value) << 24);
                }
                break;
            default:  // the identity part of a NAME is not for others to change
                errors[i] = GF_PARAM_ACCESS_DENIED;
                break;
        }
        taken[i] = errors[i] == 0;
        any = any || taken[i];
    }
    uint8_t pgn_error = 0;
    // Fields commanded to the values they hold change nothing: nothing to store, and no claim,
    // whose hold would keep the node off the network, however often the command comes.
    if (any && upper != static_cast<uint32_t>(name >> 32)) {
        uint32_t result[2] = {GF_PARAM_TEMPORARILY_UNABLE, GF_PARAM_TEMPORARILY_UNABLE};
        handler(s->port, upper, result);
        if (result[0] != 0 || result[1] != 0) {
            pgn_error = static_cast<uint8_t>(result[0] & 0x0F);
            const uint8_t code = result[1] != 0 ? static_cast<uint8_t>(result[1] & 0x0F)
                                                : GF_PARAM_TEMPORARILY_UNABLE;
            for (uint8_t i = 0; i < checked; ++i) {
                if (taken[i]) errors[i] = code;
            }
        } else {
            OsMutexGuard guard(&s->lock);
            s->claim.name = (name & 0xFFFFFFFFull) | (static_cast<uint64_t>(upper) << 32);
            s->name = s->claim.name;
            // A node with a new NAME claims its address again.
            const uint8_t before = s->claim.address;
            const Mq2kClaimState state = s->claim.state;
            mq2k_claim_renew(&s->claim, claim_io(s), s->now_ms);
            note_claim_change(s, before, state);
        }
    }
    if (m.destination != MQ2K_ADDRESS_GLOBAL) {
        acknowledge(s, m.source, MQ2K_PGN_ADDRESS_CLAIM, pgn_error, errors, checked);
    }
}

void group_function(Mq2kStack* s, const Mq2kMessage& m) {
    if (m.length < 4) return;
    const uint8_t function = m.data[0];
    const uint32_t pgn = pgn_at(m.data + 1);
    const bool asks = function == GF_REQUEST || function == GF_COMMAND;
    const bool to_us = m.destination != MQ2K_ADDRESS_GLOBAL;
    Mq2kNameCommandHandler naming;
    HandlerSlot h{};
    {
        OsMutexGuard guard(&s->lock);
        naming = s->name_command;
        const HandlerSlot* slot = find_handler(s->groups, s->group_count, pgn);
        if (slot != nullptr) h = *slot;
    }
    count_message(s);
    if (pgn == MQ2K_PGN_ADDRESS_CLAIM && function == GF_COMMAND && naming != nullptr) {
        name_command(s, m, naming);
        return;
    }
    // The parameter count of a request sits after its interval and offset.
    uint8_t count = 0;
    if (function == GF_REQUEST) count = parameter_count(m, 10);
    if (function == GF_COMMAND) count = parameter_count(m, 5);
    if (h.fn != nullptr) {
        Mq2kMessage copy = m;
        copy.context = h.context;
        const int r = h.fn(&copy);
        if (asks && to_us && r == -1) {
            acknowledge(s, m.source, pgn, GF_REQUEST_NOT_SUPPORTED, nullptr, count);
        }
        return;
    }
    if (asks && to_us) acknowledge(s, m.source, pgn, GF_PGN_NOT_SUPPORTED, nullptr, count);
}

// Bytes 0 to 7 hold the NAME that is meant and byte 8 the new address. The message is dropped if
// the NAME is not ours, the claim has not started or the address is above 251.
void commanded_address(Mq2kStack* s, const uint8_t* d, uint16_t length) {
    if (length < 9) return;
    OsMutexGuard guard(&s->lock);
    if (mq2k_name_read(d) != s->claim.name || s->claim.state == Mq2kClaimState::idle) return;
    const uint8_t address = d[8];
    if (address > MQ2K_ADDRESS_MAX) return;
    // Taken before the claim moves; note_claim_change needs the old values to find out what
    // changed.
    const uint8_t before = s->claim.address;
    const Mq2kClaimState state = s->claim.state;
    mq2k_claim_start(&s->claim, claim_io(s), s->claim.name, address, s->now_ms);
    s->claim.preferred = s->preferred;  // the commanded address is not a new preference
    note_claim_change(s, before, state);
}

void deliver(Mq2kStack* s, const Mq2kHeader& h, const uint8_t* data, uint16_t length,
             uint64_t timestamp_us) {
    Mq2kMessage m{h.source, length, data, h.pgn, h.destination, h.priority, nullptr, timestamp_us};
    if (h.pgn == PGN_GROUP_FUNCTION) {
        group_function(s, m);
        return;
    }
    if (h.pgn == PGN_COMMANDED_ADDRESS) {
        commanded_address(s, data, length);
        return;
    }
    Route route;
    {
        OsMutexGuard guard(&s->lock);
        route = route_of(s, h.pgn);
    }
    deliver_to(s, route, m);
}

// Each complete claim on the bus is reported as seen, also one that has nothing to do with our
// address. It is noted before the events it causes, so the observer learns of the other node first
// and of our own loss after it.
void on_claim_frame(Mq2kStack* s, const Mq2kHeader& h, const CanFrame& f) {
    if (f.length < 8) return;
    const uint64_t name = mq2k_name_read(f.data);
    OsMutexGuard guard(&s->lock);
    const uint8_t before = s->claim.address;
    const Mq2kClaimState state = s->claim.state;
    mq2k_claim_on_claim(&s->claim, claim_io(s), h.source, name, s->now_ms);
    push_claim(s, MQ2K_CLAIM_SEEN, h.source, name);
    note_claim_change(s, before, state);
}

// ---- Steps -----------------------------------------------------------------------------------

void monitor_step(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    if (!s->begun) return;
    if (s->port_open && !due(s->now_ms, s->state_polled_ms + STATE_POLL_MS)) {
        // between polls
    } else if (s->port_open) {
        s->state_polled_ms = s->now_ms;
        const int state = s->link.state(s->link.context);
        // Relies on the order of the state values: bus off and everything above it count as off
        // the bus.
        const bool down = state >= CAN_STATE_BUSOFF;
        if (down && !s->bus_down) {
            // Acts on the change only. Waiting messages and sessions would be out of date by the
            // time the controller is back.
            s->bus_down = true;
            drop_queue(s);
            mq2k_tp_reset(&s->tp);
            mq2k_log(1, "controller state %d: off the bus", state);
        } else if (!down && s->bus_down) {
            s->bus_down = false;
            // Others may have taken our address while we were away.
            if (s->name_set) mq2k_claim_renew(&s->claim, claim_io(s), s->now_ms);
            mq2k_log(1, "controller state %d: back on the bus", state);
        }
        // Bus off ends by the interface's automatic restart; a stopped controller never comes
        // back by itself, and a stack that sends nothing while off the bus would never see the
        // failed send that reopens the port.
        if (state == CAN_STATE_STOP && !s->reopen_pending) {
            s->reopen_pending = true;
            s->failed_ms = s->now_ms;
        }
    }
    // Compared with the state after the service, so the event for our address comes once, at the
    // moment the claim goes through.
    const bool was_claimed = mq2k_claim_online(&s->claim);
    mq2k_claim_service(&s->claim, claim_io(s), s->now_ms, MONITOR_PERIOD_MS);
    if (!was_claimed && mq2k_claim_online(&s->claim)) {
        push_claim(s, MQ2K_CLAIM_OURS, s->claim.address, s->claim.name);
        mq2k_log(1, "address claim: %u is ours", s->claim.address);
    }
    const bool online = online_locked(s);
    if (online && !s->was_online) {
        s->heartbeat_ms = s->now_ms;  // the first heartbeat goes out at once
        // Only coming online leads here, so product information set while the node is already
        // online is not announced until it comes online again; requests for it are answered
        // meanwhile.
        if (s->product_set && !s->product_announced) {
            s->product_announced = true;
            queue_reply(s, MQ2K_ADDRESS_GLOBAL, PGN_PRODUCT_INFO, s->product, sizeof s->product);
        }
    }
    s->was_online = online;
    if (online && due(s->now_ms, s->heartbeat_ms)) {
        s->heartbeat_ms = s->now_ms + HEARTBEAT_MS;
        const uint8_t controller = s->bus_down ? 2 : 0;  // 0 error active, 2 bus off
        // The interval field counts milliseconds, as the period itself.
        const uint8_t d[8] = {static_cast<uint8_t>(HEARTBEAT_MS),
                              static_cast<uint8_t>(HEARTBEAT_MS >> 8), s->heartbeat_sequence,
                              // controller 2 not available, equipment operational
                              static_cast<uint8_t>(0xCC | controller), 0xFF, 0xFF, 0xFF, 0xFF};
        // Runs from 0 to 252 and starts again; the values 253 to 255 are not used.
        s->heartbeat_sequence = static_cast<uint8_t>((s->heartbeat_sequence + 1) % 253);
        queue_reply(s, MQ2K_ADDRESS_GLOBAL, PGN_HEARTBEAT, d, sizeof d);
    }
}

// Sends what can go and returns how long the output thread may sleep before transport needs
// service again. The queue comes first, so a session opened by it is serviced in the same step.
uint32_t output_step(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    if (!s->begun) return OUTPUT_MAX_WAIT_MS;
    drain_queue(s);
    return mq2k_tp_service(&s->tp, tp_io(s), s->now_ms, OUTPUT_MAX_WAIT_MS);
}

// The port's life: reopened after a failed send, retried while it does not open. Runs on the
// input thread, the only one that waits on the port, so that nothing is inside a receive
// while the socket changes; senders are kept out by the lock, which the caller holds.
void link_step_locked(Mq2kStack* s) {
    if (!s->begun) return;
    if (s->port_open && s->reopen_pending &&
        due(s->now_ms, s->failed_ms + REOPEN_AFTER_FAILURE_MS)) {
        s->link.close(s->link.context);
        s->port_open = false;
        s->reopen_pending = false;
        s->open_retry_ms = s->now_ms;
        s->open_backoff_ms = REOPEN_AFTER_FAILURE_MS;
        s->counters.reopens++;
        drop_queue(s);
        mq2k_tp_reset(&s->tp);
    }
    if (!s->port_open && due(s->now_ms, s->open_retry_ms)) {
        if (s->link.open(s->link.context) == 0) {
            s->port_open = true;
            s->bus_down = false;
            s->state_polled_ms = s->now_ms;
            s->open_backoff_ms = REOPEN_AFTER_FAILURE_MS;
            if (s->name_set) {
                const uint8_t before = s->claim.address;
                const Mq2kClaimState state = s->claim.state;
                if (s->claim.state == Mq2kClaimState::idle || s->claim.name != s->name) {
                    mq2k_claim_start(&s->claim, claim_io(s), s->name, s->preferred, s->now_ms);
                } else {
                    mq2k_claim_renew(&s->claim, claim_io(s), s->now_ms);
                }
                note_claim_change(s, before, state);
            }
        } else {
            s->open_retry_ms = s->now_ms + s->open_backoff_ms;
            s->open_backoff_ms = s->open_backoff_ms * 2 > OPEN_RETRY_MAX_MS
                                     ? OPEN_RETRY_MAX_MS
                                     : s->open_backoff_ms * 2;
        }
    }
}

void link_step(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    link_step_locked(s);
}

void input_timers(Mq2kStack* s, uint32_t now_ms) {
    serve_requests(s, now_ms);
    mq2k_fp_expire(&s->fast, now_ms);
    {
        OsMutexGuard guard(&s->lock);
        s->counters.fast_packet_dropped = s->fast.dropped;
        s->counters.fast_packet_orphans = s->fast.orphans;
    }
    deliver_claims(s);
}

// ---- Threads ---------------------------------------------------------------------------------

// What the input thread does after each wait, whatever it brought: the input side's timers
// (input_timers) and the port's life (link_step), in that order, under one hold of the lock
// when no claim event waits for the observer. Whether the port is open for the next wait.
bool input_wakeup(Mq2kStack* s, uint32_t now_ms) {
    serve_requests(s, now_ms);
    mq2k_fp_expire(&s->fast, now_ms);
    Mq2kClaim events[PENDING_CLAIMS];
    int n = 0;
    Mq2kClaimHandler plain = nullptr;
    Mq2kClaimHandlerEx ex = nullptr;
    void* context = nullptr;
    bool open;
    {
        OsMutexGuard guard(&s->lock);
        s->now_ms = now_ms;
        s->counters.fast_packet_dropped = s->fast.dropped;
        s->counters.fast_packet_orphans = s->fast.orphans;
        n = s->pending_count;
        if (n > 0) {
            std::memcpy(events, s->pending, sizeof(Mq2kClaim) * static_cast<size_t>(n));
            s->pending_count = 0;
            plain = s->claim_plain;
            ex = s->claim_ex;
            context = s->claim_context;
        } else {
            link_step_locked(s);
        }
        open = s->port_open;
    }
    if (n == 0) return open;
    // The observer runs without the lock, before the port's step, as deliver_claims does.
    for (int i = 0; i < n; ++i) {
        if (plain != nullptr) plain(s->port, &events[i]);
        if (ex != nullptr) ex(context, &events[i]);
    }
    OsMutexGuard guard(&s->lock);
    link_step_locked(s);
    return s->port_open;
}

// Every frame waiting is taken in one go, so that a busy bus costs one wait and one read for
// many frames; without the link's batch receive, one frame per wait.
int receive_frames(Mq2kStack* s, CanFrame* frames, int capacity) {
    if (s->link.receive_many != nullptr)
        return s->link.receive_many(s->link.context, frames, capacity, RECEIVE_TIMEOUT_MS);
    return s->link.receive(s->link.context, &frames[0], RECEIVE_TIMEOUT_MS) == 0 ? 1 : 0;
}

void input_thread(OsThread* self, void* argument) {
    auto* s = static_cast<Mq2kStack*>(argument);
    CanFrame frames[RECEIVE_BATCH];
    bool open;
    {
        OsMutexGuard guard(&s->lock);
        s->now_ms = clock_ms();
        open = s->port_open;
    }
    uint32_t last_frames_ms = clock_ms() - 2 * GATHER_MS;
    while (os_thread_is_running(self)) {
        int n = 0;
        if (!open) {
            os_sleep_ms(RECEIVE_TIMEOUT_MS);
        } else {
            n = receive_frames(s, frames, RECEIVE_BATCH);
        }
        // One reading of the clock for the frames of a wakeup: they had all arrived by then.
        const uint32_t now = clock_ms();
        for (int i = 0; i < n; ++i)
            mq2k_input_frame(s, frames[i], now);
        open = input_wakeup(s, now);
        // Frames gather only where the link reads many at once, and not when this read took as
        // many as it could: more are waiting.
        if (n > 0 && s->link.receive_many != nullptr) {
            const bool streaming = now - last_frames_ms < 2 * GATHER_MS;
            last_frames_ms = now;
            if (streaming && n < RECEIVE_BATCH) os_sleep_ms(GATHER_MS);
        }
    }
}

void output_thread(OsThread* self, void* argument) {
    auto* s = static_cast<Mq2kStack*>(argument);
    while (os_thread_is_running(self)) {
        uint32_t wait;
        {
            // Held from setting the time until the step is done, so no other thread can change
            // now_ms in the middle of it.
            OsMutexGuard guard(&s->lock);
            s->now_ms = clock_ms();
            wait = output_step(s);
        }
        // Ends early when enqueue or the monitor sets the event. A wait of 0 becomes 1 ms so that
        // the loop does not run without a pause.
        os_event_wait(&s->output_wake, wait == 0 ? 1 : wait);
    }
}

void monitor_thread(OsThread* self, void* argument) {
    auto* s = static_cast<Mq2kStack*>(argument);
    while (os_thread_is_running(self)) {
        {
            OsMutexGuard guard(&s->lock);
            s->now_ms = clock_ms();
            monitor_step(s);
        }
        // Work the monitor queued (heartbeat, announcement) goes out without waiting.
        os_event_set(&s->output_wake);
        os_sleep_ms(MONITOR_PERIOD_MS);
    }
}

template <typename T>
T* alloc(size_t n) {
    // At least one element is asked for, so a pool of size 0 still gives a pointer and null always
    // means that memory ran out. The memory is zeroed, which leaves all slots unused.
    if (n == 0) n = 1;
    return static_cast<T*>(std::calloc(n, sizeof(T)));
}

}  // namespace

// ---- Public ----------------------------------------------------------------------------------

void mq2k_pool_requirements(uint16_t out[MQ2K_POOL_COUNT], const Mq2kPgnEntry* table,
                            size_t entries, int ports) {
    // An example with one port: a single-frame PGN sent, a fast one received and a transport one
    // in both directions give send 2, fast 1 and transport 1. The results are 12 queue slots, 6
    // fast-packet slots, 4 sessions, 11 handlers, 3 transport buffers and 8 request slots.
    size_t send = 0;
    size_t fast = 0;
    size_t transport = 0;
    for (size_t i = 0; i < entries && table != nullptr; ++i) {
        if (table[i].direction != MQ2K_DIR_RECEIVE) send++;
        if (table[i].framing == MQ2K_FRAMING_FAST && table[i].direction != MQ2K_DIR_SEND) fast++;
        if (table[i].framing == MQ2K_FRAMING_TRANSPORT) transport++;
    }
    const size_t p = ports < 1 ? 1 : static_cast<size_t>(ports);
    // Room for the stack's own traffic (claims, replies, lists, group functions) besides the
    // table's.
    out[MQ2K_POOL_SEND_QUEUE] = static_cast<uint16_t>(p * (8 + 2 * send));
    out[MQ2K_POOL_FAST_PACKET] = static_cast<uint16_t>(p * (4 + 2 * fast));
    out[MQ2K_POOL_TRANSPORT] = static_cast<uint16_t>(p * (2 + 2 * transport));
    out[MQ2K_POOL_HANDLERS] = static_cast<uint16_t>(entries + 8);
    out[MQ2K_POOL_TP_BUFFERS] = static_cast<uint16_t>(p * (2 + transport));
    out[MQ2K_POOL_REQUESTS] = static_cast<uint16_t>(8);
}

Mq2kStack* mq2k_create(const uint16_t pools[MQ2K_POOL_COUNT], const Mq2kLink& link, int port) {
    auto* s = new (std::nothrow) Mq2kStack;
    if (s == nullptr) return nullptr;
    std::memcpy(s->pools, pools, sizeof s->pools);
    s->link = link;
    s->port = port;
    const uint16_t queue = pools[MQ2K_POOL_SEND_QUEUE] < 4 ? 4 : pools[MQ2K_POOL_SEND_QUEUE];
    const uint16_t fast = pools[MQ2K_POOL_FAST_PACKET] < 2 ? 2 : pools[MQ2K_POOL_FAST_PACKET];
    const uint16_t sessions = pools[MQ2K_POOL_TRANSPORT];
    const uint16_t buffers = pools[MQ2K_POOL_TP_BUFFERS];
    // One in eight queue slots takes transport-sized messages, from the transport buffers.
    const uint16_t large_slots = buffers == 0 ? 0 : static_cast<uint16_t>(1 + queue / 8);
    s->queue_size = static_cast<uint16_t>(queue + large_slots);
    s->queue = alloc<SendSlot>(s->queue_size);
    uint8_t* small = alloc<uint8_t>(static_cast<size_t>(queue) * MQ2K_FAST_PACKET_MAX);
    uint8_t* large = alloc<uint8_t>(static_cast<size_t>(large_slots) * MQ2K_TP_MAX);
    s->queue_small = small;
    s->queue_large = large;
    s->fast.slots = alloc<Mq2kFastPacketSlot>(fast);
    s->fast.count = fast;
    s->tp.sessions = alloc<Mq2kTpSession>(sessions);
    s->tp.session_count = sessions;
    s->tp.buffers = alloc<uint8_t>(static_cast<size_t>(buffers) * MQ2K_TP_MAX);
    s->tp.buffer_used = alloc<bool>(buffers);
    s->tp.buffer_count = buffers;
    s->tp_message = alloc<uint8_t>(MQ2K_TP_MAX);
    s->handlers = alloc<HandlerSlot>(pools[MQ2K_POOL_HANDLERS]);
    s->requests = alloc<RequestSlot>(pools[MQ2K_POOL_REQUESTS]);
    s->groups = alloc<HandlerSlot>(pools[MQ2K_POOL_REQUESTS]);
    const bool ok = s->queue != nullptr && small != nullptr && large != nullptr &&
                    s->fast.slots != nullptr && s->tp.sessions != nullptr &&
                    s->tp.buffers != nullptr && s->tp.buffer_used != nullptr &&
                    s->tp_message != nullptr && s->handlers != nullptr && s->requests != nullptr &&
                    s->groups != nullptr && os_mutex_create(&s->lock) &&
                    os_event_create(&s->output_wake, false);
    if (ok) {
        for (uint16_t i = 0; i < queue; ++i) {
            s->queue[i].data = small + static_cast<size_t>(i) * MQ2K_FAST_PACKET_MAX;
        }
        for (uint16_t i = 0; i < large_slots; ++i) {
            s->queue[queue + i].data = large + static_cast<size_t>(i) * MQ2K_TP_MAX;
            s->queue[queue + i].large = true;
        }
    }
    // Each NAME-less node starts its random sequence apart from the others.
    mq2k_claim_init(&s->claim, static_cast<uint32_t>(clock_us()) ^
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    s->tp.own_address = MQ2K_ADDRESS_NULL;
    if (!ok || !rebuild_index(s)) {
        mq2k_destroy(s);
        return nullptr;
    }
    return s;
}

void mq2k_destroy(Mq2kStack* s) {
    if (s == nullptr) return;
    mq2k_stop(s);
    if (s->port_open) s->link.close(s->link.context);
    std::free(s->queue_small);
    std::free(s->queue_large);
    std::free(s->queue);
    std::free(s->fast.slots);
    std::free(s->tp.sessions);
    std::free(s->tp.buffers);
    std::free(s->tp.buffer_used);
    std::free(s->tp_message);
    std::free(s->handlers);
    std::free(s->requests);
    std::free(s->groups);
    std::free(s->table);
    mq2k_pgn_index_free(&s->index);
    if (s->output_wake != nullptr) os_event_destroy(&s->output_wake);
    if (s->lock != nullptr) os_mutex_destroy(&s->lock);
    delete s;
}

void mq2k_set_name(Mq2kStack* s, uint64_t name, uint8_t preferred_address) {
    OsMutexGuard guard(&s->lock);
    s->name = name;
    s->preferred = preferred_address;
    s->name_set = true;
    // With the port still closed, the NAME is only stored, and link_step claims with it after the
    // opening.
    if (s->begun && s->port_open) {
        const uint8_t before = s->claim.address;
        const Mq2kClaimState state = s->claim.state;
        mq2k_claim_start(&s->claim, claim_io(s), name, preferred_address, s->now_ms);
        note_claim_change(s, before, state);
    }
}

uint64_t mq2k_name(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    return s->name;
}

void mq2k_set_product_info(Mq2kStack* s, const Mq2kProductInfo& info) {
    OsMutexGuard guard(&s->lock);
    // Lays the message out once, ready to send: two 16-bit numbers low byte first, four texts of
    // 32 bytes and two single bytes, 4 + 128 + 2 = 134 bytes. The texts are copied at full width,
    // so the padding is up to the caller.
    uint8_t* d = s->product;
    d[0] = static_cast<uint8_t>(info.database_version);
    d[1] = static_cast<uint8_t>(info.database_version >> 8);
    d[2] = static_cast<uint8_t>(info.product_code);
    d[3] = static_cast<uint8_t>(info.product_code >> 8);
    std::memcpy(d + 4, info.model_id, 32);
    std::memcpy(d + 36, info.software_version, 32);
    std::memcpy(d + 68, info.model_version, 32);
    std::memcpy(d + 100, info.serial_code, 32);
    d[132] = info.certification_level;
    d[133] = info.load_equivalency;
    s->product_set = true;
}

bool mq2k_install_table(Mq2kStack* s, const Mq2kPgnEntry* table, size_t entries) {
    auto* copy = alloc<Mq2kPgnEntry>(entries);
    if (copy == nullptr) return false;
    std::memcpy(copy, table, sizeof(Mq2kPgnEntry) * entries);
    OsMutexGuard guard(&s->lock);
    std::free(s->table);
    s->table = copy;
    s->table_count = entries;
    return rebuild_index(s);
}

bool mq2k_on_message(Mq2kStack* s, uint32_t pgn, Mq2kMessageHandler handler, void* context) {
    OsMutexGuard guard(&s->lock);
    return set_handler(s->handlers, &s->handler_count, s->pools[MQ2K_POOL_HANDLERS], pgn, handler,
                       context) &&
           rebuild_index(s);
}

namespace {
bool set_request(Mq2kStack* s, uint32_t pgn, Mq2kRequestHandler plain, Mq2kRequestHandlerEx ex,
                 void* context) {
    OsMutexGuard guard(&s->lock);
    for (uint16_t i = 0; i < s->request_count; ++i) {
        // Replaces both handler kinds at once, so mq2k_on_request takes away a handler set by
        // mq2k_on_request_ex for the same PGN, and the reverse.
        if (s->requests[i].pgn == pgn) {
            s->requests[i] = {pgn, plain, ex, context};
            return true;
        }
    }
    if (s->request_count >= s->pools[MQ2K_POOL_REQUESTS]) return false;
    s->requests[s->request_count++] = {pgn, plain, ex, context};
    return true;
}
}  // namespace

bool mq2k_on_request(Mq2kStack* s, uint32_t pgn, Mq2kRequestHandler handler) {
    return set_request(s, pgn, handler, nullptr, nullptr);
}

bool mq2k_on_request_ex(Mq2kStack* s, uint32_t pgn, Mq2kRequestHandlerEx handler, void* context) {
    return set_request(s, pgn, nullptr, handler, context);
}

bool mq2k_on_group_function(Mq2kStack* s, uint32_t pgn, Mq2kMessageHandler handler, void* context) {
    OsMutexGuard guard(&s->lock);
    // Group handlers share the size of the request pool but have an array and a count of their
    // own, so the two do not take places from each other.
    return set_handler(s->groups, &s->group_count, s->pools[MQ2K_POOL_REQUESTS], pgn, handler,
                       context);
}

void mq2k_on_name_command(Mq2kStack* s, Mq2kNameCommandHandler handler) {
    OsMutexGuard guard(&s->lock);
    s->name_command = handler;
}

void mq2k_on_claim(Mq2kStack* s, Mq2kClaimHandler handler) {
    OsMutexGuard guard(&s->lock);
    s->claim_plain = handler;
}

void mq2k_on_claim_ex(Mq2kStack* s, Mq2kClaimHandlerEx handler, void* context) {
    OsMutexGuard guard(&s->lock);
    s->claim_ex = handler;
    s->claim_context = context;
}

void mq2k_begin(Mq2kStack* s, uint32_t now_ms) {
    {
        OsMutexGuard guard(&s->lock);
        // A repeated call changes nothing. begun stays set after mq2k_stop, so a later mq2k_start
        // goes on with the port and claim as they are.
        if (s->begun) return;
        s->now_ms = now_ms;
        s->begun = true;
        s->open_retry_ms = now_ms;
    }
    link_step(s);
}

bool mq2k_start(Mq2kStack* s) {
    // A second start while the threads run reports success and creates nothing.
    if (s->running.exchange(true)) return true;
    mq2k_begin(s, clock_ms());
    if (!os_thread_create(&s->input, input_thread, s, 4) ||
        !os_thread_create(&s->output, output_thread, s, 3) ||
        !os_thread_create(&s->monitor, monitor_thread, s, 3)) {
        // Ends whichever threads were already created; running is true at this point, which
        // mq2k_stop needs to do its work.
        mq2k_stop(s);
        return false;
    }
    return true;
}

// Waits for the threads to end, so it must not be called from a handler, which runs on the input
// thread, nor with the lock held. The port stays open; mq2k_destroy closes it.
void mq2k_stop(Mq2kStack* s) {
    if (!s->running.exchange(false)) return;
    os_thread_request_stop(&s->input);
    os_thread_request_stop(&s->output);
    os_thread_request_stop(&s->monitor);
    // Gets the output thread out of its wait, so it sees the stop request without delay.
    os_event_set(&s->output_wake);
    if (s->input != nullptr) os_thread_join_and_free(&s->input);
    if (s->output != nullptr) os_thread_join_and_free(&s->output);
    if (s->monitor != nullptr) os_thread_join_and_free(&s->monitor);
}

int mq2k_state(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    if (!s->begun) return MQ2K_STATE_NOT_STARTED;
    // Tested before the claim, which can still count as claimed while the port is closed or the
    // controller is off the bus.
    if (!s->port_open || s->bus_down) return MQ2K_STATE_BUS_DOWN;
    switch (s->claim.state) {
        case Mq2kClaimState::claimed:
            return MQ2K_STATE_ONLINE;
        case Mq2kClaimState::cannot_claim:
            return MQ2K_STATE_CANNOT_CLAIM;
        default:
            return MQ2K_STATE_CLAIMING;
    }
}

uint8_t mq2k_address(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    return s->claim.address;
}

int mq2k_send(Mq2kStack* s, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length) {
    // Null data is accepted only together with length 0.
    if (data == nullptr && length != 0) return MQ2K_ERR_LENGTH;
    OsMutexGuard guard(&s->lock);
    if (!online_locked(s)) return MQ2K_ERR_NOT_ONLINE;
    int err;
    const Mq2kPgnEntry* e = check_send(s, &dest, pgn, length, &err);
    return e == nullptr ? err : enqueue(s, dest, *e, data, length);
}

// Sends ahead of the queue on the caller's thread, so it can overtake messages queued earlier.
// Because the lock is held throughout, its frames do not mix with those of a queued message.
int mq2k_send_now(Mq2kStack* s, uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length) {
    if (data == nullptr && length != 0) return MQ2K_ERR_LENGTH;
    OsMutexGuard guard(&s->lock);
    if (!online_locked(s)) return MQ2K_ERR_NOT_ONLINE;
    int err;
    const Mq2kPgnEntry* e = check_send(s, &dest, pgn, length, &err);
    if (e == nullptr) return err;
    // A message that needs a transport session cannot be finished within this call. It is queued
    // like any other, and the result then tells only that it was accepted.
    if (e->framing == MQ2K_FRAMING_TRANSPORT && length > 8)
        return enqueue(s, dest, *e, data, length);
    // Time stamps of failures come from the latest step of the stack's threads (10 ms at most
    // behind), which keeps the caller's thread off the clock the steps use.
    const uint8_t framing = e->framing == MQ2K_FRAMING_TRANSPORT
                                ? static_cast<uint8_t>(MQ2K_FRAMING_SINGLE)
                                : e->framing;
    return transmit(s, e->priority, pgn, dest, framing, data, length) ? MQ2K_OK : MQ2K_ERR_SEND;
}

int mq2k_request(Mq2kStack* s, uint8_t dest, uint32_t pgn) {
    uint8_t d[3];
    put_pgn(d, pgn);
    return mq2k_send(s, dest, PGN_REQUEST, d, sizeof d);
}

Mq2kCounters mq2k_counters(Mq2kStack* s) {
    OsMutexGuard guard(&s->lock);
    Mq2kCounters c = s->counters;
    c.messages_in = s->messages_in.load();
    c.transport_received = s->tp.received;
    c.transport_sent = s->tp.sent;
    c.transport_failed = s->tp.send_failed + s->tp.rx_aborted;
    c.claims_lost = s->claim.lost;
    return c;
}

void mq2k_input_frame(Mq2kStack* s, const CanFrame& in, uint32_t now_ms) {
    // A classic CAN frame carries at most 8 bytes, whatever a link reports as its length
    // (a code of 9..15 also means 8).
    CanFrame f = in;
    if (f.length > 8) f.length = 8;
    const Mq2kHeader h = mq2k_id_decode(f.id);
    const bool own_service = h.pgn == MQ2K_PGN_ADDRESS_CLAIM || h.pgn == PGN_REQUEST ||
                             h.pgn == MQ2K_PGN_TP_CM || h.pgn == MQ2K_PGN_TP_DT;
    uint8_t own;
    Route route;
    // One hold of the lock for what every frame needs: the count, the conflict with our address,
    // and where the frame goes, so that a frame the node takes nothing from leaves here.
    {
        OsMutexGuard guard(&s->lock);
        s->counters.frames_in++;
        // NMEA 2000 speaks in 29-bit data frames only.
        if (!f.extended || f.remote) return;
        s->now_ms = now_ms;
        own =
            s->claim.state == Mq2kClaimState::claiming || s->claim.state == Mq2kClaimState::claimed
                ? s->claim.address
                : MQ2K_ADDRESS_NULL;
        if (h.pgn != MQ2K_PGN_ADDRESS_CLAIM && h.source == own &&
            s->claim.state == Mq2kClaimState::claimed &&
            (!s->conflict_claimed || due(now_ms, s->conflict_claim_ms + CONFLICT_CLAIM_MS))) {
            // Somebody sends from our address without having claimed it: our claim tells it.
            s->conflict_claimed = true;
            s->conflict_claim_ms = now_ms;
            claim_io_send(s, own, MQ2K_ADDRESS_GLOBAL, s->claim.name);
        }
        if (!own_service) {
            if (h.destination != MQ2K_ADDRESS_GLOBAL && h.destination != own) return;
            route = route_of(s, h.pgn);
            if (route.framing < 0) return;
        }
    }
    if (h.pgn == MQ2K_PGN_ADDRESS_CLAIM) {
        on_claim_frame(s, h, f);
        deliver_claims(s);
        return;
    }
    const bool for_us = h.destination == MQ2K_ADDRESS_GLOBAL || h.destination == own;
    if (!for_us) return;
    if (h.pgn == PGN_REQUEST) {
        if (f.length >= 3) queue_request(s, h.source, h.destination, pgn_at(f.data));
        return;
    }
    if (h.pgn == MQ2K_PGN_TP_CM) {
        OsMutexGuard guard(&s->lock);
        mq2k_tp_on_cm(&s->tp, tp_io(s), h.source, h.destination, f.data, f.length, now_ms);
        return;
    }
    if (h.pgn == MQ2K_PGN_TP_DT) {
        Mq2kTpDone done{};
        bool complete;
        {
            OsMutexGuard guard(&s->lock);
            complete = mq2k_tp_on_dt(&s->tp, tp_io(s), h.source, h.destination, f.data, f.length,
                                     now_ms, &done, s->tp_message);
        }
        if (complete) {
            const Mq2kHeader m{h.priority, done.pgn, done.source, done.destination};
            deliver(s, m, s->tp_message, done.length, f.timestamp_us);
        }
        return;
    }
    const uint8_t* data = f.data;
    uint16_t length = f.length;
    if (route.framing == MQ2K_FRAMING_FAST) {
        Mq2kFastPacketDone done{};
        if (!mq2k_fp_receive(&s->fast, h.source, h.pgn, f.data, f.length, now_ms, &done)) return;
        data = done.data;
        length = done.length;
    }
    // Fast packets once complete, single frames as they come (a transport PGN short enough for
    // one frame arrives as one); the stack's own services before the application's handler.
    if (h.pgn == PGN_GROUP_FUNCTION || h.pgn == PGN_COMMANDED_ADDRESS) {
        deliver(s, h, data, length, f.timestamp_us);
        return;
    }
    Mq2kMessage m{h.source,      length,     data,    h.pgn,
                  h.destination, h.priority, nullptr, f.timestamp_us};
    deliver_to(s, route, m);
}

// Does one round of the threads' work on the caller's thread, for use after mq2k_begin in place of
// mq2k_start; frames are fed through mq2k_input_frame. The order lets an opened port claim, the
// monitor queue its messages and the output send them in the same round, with claim events
// delivered last.
void mq2k_step(Mq2kStack* s, uint32_t now_ms) {
    {
        OsMutexGuard guard(&s->lock);
        s->now_ms = now_ms;
    }
    link_step(s);
    monitor_step(s);
    output_step(s);
    input_timers(s, now_ms);
}
