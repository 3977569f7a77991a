/*
 * Splits long messages into seven-byte packets and reassembles them, over a caller-owned table of
 * sessions that each hold one buffer from a shared pool. Control frames open, steer or end
 * sessions, data frames fill a receiving session until its message is copied out, and a send call
 * only stores the message and announces it. Outgoing data packets and time-outs come from the
 * service function alone, so it has to be called again within the wait it returns. The two sides
 * meet in each session's next packet, window end and deadline; freeing a session is what returns
 * its buffer.
 */
#include "n2k/mq2k_transport.h"

#include <cstring>
#include <initializer_list>

#include "n2k/mq2k_id.h"

namespace {

// A receiver grants at most this many packets per CTS.
constexpr uint8_t RX_WINDOW = 16;

// The signed difference keeps the comparison right when the millisecond counter wraps: with a
// deadline of 0xFFFFFFFB and now at 5 the difference is 10, so it is due. This holds while the two
// times are less than 2^31 ms apart.
bool due(uint32_t now_ms, uint32_t deadline_ms) {
    return static_cast<int32_t>(now_ms - deadline_ms) >= 0;
}

// The PGN sits low byte first in the last three bytes of a control frame, so d must hold 8 bytes.
// The mask keeps 18 bits.
uint32_t pgn_at(const uint8_t* d) {
    return static_cast<uint32_t>(d[5]) | (static_cast<uint32_t>(d[6]) << 8) |
           (static_cast<uint32_t>(d[7] & 0x03) << 16);
}

// Rounds up to whole packets: 9 bytes give 15 / 7 = 2, and 1785 bytes give 1791 / 7 = 255, the
// largest count that fits the return type.
uint8_t packets_for(uint16_t size) {
    return static_cast<uint8_t>((size + 6) / 7);
}

bool send_cm(const Mq2kTpIo& io, uint8_t dest, uint8_t control, uint8_t b1, uint8_t b2, uint8_t b3,
             uint8_t b4, uint32_t pgn) {
    const uint8_t f[8] = {control,
                          b1,
                          b2,
                          b3,
                          b4,
                          static_cast<uint8_t>(pgn),
                          static_cast<uint8_t>(pgn >> 8),
                          static_cast<uint8_t>(pgn >> 16)};
    return io.send(io.context, MQ2K_PGN_TP_CM, dest, f);
}

void send_abort(const Mq2kTpIo& io, uint8_t dest, uint8_t reason, uint32_t pgn) {
    send_cm(io, dest, MQ2K_TP_ABORT, reason, 0xFF, 0xFF, 0xFF, pgn);
}

// Only while packets are outstanding, so next is a packet number (1..255).
void send_cts(const Mq2kTpIo& io, const Mq2kTpSession& s) {
    // The count covers both ends of the window: next 17 with window end 32 grants 16 packets.
    send_cm(io, s.peer, MQ2K_TP_CTS, static_cast<uint8_t>(s.window_end - s.next + 1),
            static_cast<uint8_t>(s.next), 0xFF, 0xFF, s.pgn);
}

// packet: 1..packets of the session.
bool send_dt(const Mq2kTpIo& io, const Mq2kTpSession& s, uint16_t packet) {
    uint8_t f[8];
    // Bytes after the end of the message stay 0xFF. In a 9-byte message packet 2 starts at offset
    // 7 and carries 2 bytes, leaving 5 bytes of filler.
    std::memset(f, 0xFF, sizeof f);
    f[0] = static_cast<uint8_t>(packet);
    const size_t offset = (static_cast<size_t>(packet) - 1) * 7;
    const size_t take = s.size - offset < 7 ? s.size - offset : 7;
    std::memcpy(f + 1, s.buffer + offset, take);
    return io.send(io.context, MQ2K_PGN_TP_DT, s.kind == Mq2kTpKind::tx_bam ? 255 : s.peer, f);
}

// The buffer is found again by its address, so this must happen before the session is cleared.
// Clearing sets the kind to none, which marks the entry free. The outcome counters are left to the
// caller, who knows how the session ended.
void free_session(Mq2kTp* tp, Mq2kTpSession* s) {
    for (uint16_t i = 0; i < tp->buffer_count; ++i) {
        if (tp->buffers + static_cast<size_t>(i) * MQ2K_TP_MAX == s->buffer)
            tp->buffer_used[i] = false;
    }
    *s = Mq2kTpSession{};
}

// The PGN is not compared: a peer has at most one session of a kind, and callers check the PGN
// where a frame must belong to the running message.
Mq2kTpSession* find(Mq2kTp* tp, Mq2kTpKind kind, uint8_t peer) {
    for (uint16_t i = 0; i < tp->session_count; ++i) {
        Mq2kTpSession& s = tp->sessions[i];
        if (s.kind == kind && s.peer == peer) return &s;
    }
    return nullptr;
}

// A free session with a buffer, or null.
Mq2kTpSession* open_session(Mq2kTp* tp, Mq2kTpKind kind, uint8_t peer, uint32_t pgn,
                            uint16_t size) {
    Mq2kTpSession* s = nullptr;
    for (uint16_t i = 0; i < tp->session_count && s == nullptr; ++i) {
        if (tp->sessions[i].kind == Mq2kTpKind::none) s = &tp->sessions[i];
    }
    if (s == nullptr) return nullptr;
    for (uint16_t i = 0; i < tp->buffer_count; ++i) {
        if (!tp->buffer_used[i]) {
            // Nothing is changed until both a session and a buffer are found, so a failed call
            // leaves the table as it was. Old bytes in the buffer do no harm, because a message is
            // handed on only after its packets have overwritten them in order.
            tp->buffer_used[i] = true;
            *s = Mq2kTpSession{};
            s->kind = kind;
            s->peer = peer;
            s->pgn = pgn;
            s->size = size;
            s->packets = packets_for(size);
            s->next = 1;
            s->buffer = tp->buffers + static_cast<size_t>(i) * MQ2K_TP_MAX;
            return s;
        }
    }
    return nullptr;
}

// The announced packet count must agree with the size, since later offsets and the end of the
// message are worked out from both. For 20 bytes only a count of 3 passes.
bool size_is_valid(uint16_t size, uint8_t packets) {
    return size >= 9 && size <= MQ2K_TP_MAX && packets == packets_for(size);
}

// A broadcast's packets come at most this far apart; one silent for longer is late already.
constexpr uint32_t BAM_GAP_MAX_MS = 200;

// A received broadcast that has stopped: silent for longer than a sender may pause, or no more
// than an announcement so far. The one whose time-out comes first, or null.
Mq2kTpSession* stale_broadcast(Mq2kTp* tp, uint32_t now_ms) {
    Mq2kTpSession* oldest = nullptr;
    for (uint16_t i = 0; i < tp->session_count; ++i) {
        Mq2kTpSession& s = tp->sessions[i];
        if (s.kind != Mq2kTpKind::rx_bam) continue;
        // A received broadcast's deadline is set to the last frame's time plus T1, so subtracting
        // T1 gives back that time. With a last frame at 1000 the deadline is 1750; at 1200 the
        // broadcast still counts as running, at 1201 as stopped.
        const uint32_t last_ms = s.deadline_ms - MQ2K_TP_T1_MS;
        const bool stopped = s.next == 1 || static_cast<int32_t>(now_ms - last_ms) >
                                                static_cast<int32_t>(BAM_GAP_MAX_MS);
        if (!stopped) continue;
        if (oldest == nullptr || static_cast<int32_t>(s.deadline_ms - oldest->deadline_ms) < 0)
            oldest = &s;
    }
    return oldest;
}

// A session for a message to receive. When none is free, a stale broadcast makes room, so that
// announcements nobody follows up cannot keep every later message out until they time out.
Mq2kTpSession* open_receive(Mq2kTp* tp, Mq2kTpKind kind, uint8_t peer, uint32_t pgn, uint16_t size,
                            uint32_t now_ms) {
    Mq2kTpSession* s = open_session(tp, kind, peer, pgn, size);
    if (s != nullptr) return s;
    Mq2kTpSession* stale = stale_broadcast(tp, now_ms);
    if (stale == nullptr) return nullptr;
    // Freeing the stale broadcast releases its session entry and its buffer together, so the
    // second attempt finds both.
    free_session(tp, stale);
    tp->rx_aborted++;
    return open_session(tp, kind, peer, pgn, size);
}

void on_rts(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t source, const uint8_t* d, uint32_t now_ms) {
    const uint16_t size = static_cast<uint16_t>(d[1] | (d[2] << 8));
    const uint8_t packets = d[3];
    const uint32_t pgn = pgn_at(d);
    Mq2kTpSession* s = find(tp, Mq2kTpKind::rx_cmdt, source);
    if (s != nullptr) {
        if (s->pgn != pgn) {
            // One connection per pair of nodes: the running one goes on.
            send_abort(io, source, MQ2K_TP_ABORT_BUSY, pgn);
            return;
        }
        free_session(tp, s);  // the sender starts the same message again
    }
    // Tested before the general check so that an oversized message gets its own abort reason.
    if (size > MQ2K_TP_MAX) {
        send_abort(io, source, MQ2K_TP_ABORT_TOO_LARGE, pgn);
        return;
    }
    if (!size_is_valid(size, packets) || !io.accepts(io.context, pgn)) {
        send_abort(io, source, MQ2K_TP_ABORT_RESOURCES, pgn);
        return;
    }
    // Opened only after every check has passed, because this call may drop a stale broadcast and a
    // refused request should not cost one.
    s = open_receive(tp, Mq2kTpKind::rx_cmdt, source, pgn, size, now_ms);
    if (s == nullptr) {
        send_abort(io, source, MQ2K_TP_ABORT_BUSY, pgn);
        return;
    }
    // Zero or anything above 16 becomes 16. With a limit of 3 and a message of 5 packets, the
    // first window ends at packet 3 and the data handler later grants packets 4 and 5.
    s->max_window = d[4] == 0 || d[4] > RX_WINDOW ? RX_WINDOW : d[4];
    const unsigned end = s->max_window < s->packets ? s->max_window : s->packets;
    s->window_end = static_cast<uint16_t>(end);
    s->deadline_ms = now_ms + MQ2K_TP_T2_MS;
    send_cts(io, *s);
}

void on_cts(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t source, const uint8_t* d, uint32_t now_ms) {
    Mq2kTpSession* s = find(tp, Mq2kTpKind::tx_cmdt, source);
    if (s == nullptr || s->pgn != pgn_at(d)) return;
    // Not waiting means the last granted window has not yet been sent by the service function, so
    // a further grant, or a hold, ends the session.
    if (!s->waiting) {
        send_abort(io, source, MQ2K_TP_ABORT_CTS_WHILE_SENDING, s->pgn);
        free_session(tp, s);
        tp->send_failed++;
        return;
    }
    const uint8_t count = d[1];
    if (count == 0) {
        s->deadline_ms = now_ms + MQ2K_TP_T4_MS;  // hold: the receiver asks us to wait
        return;
    }
    const uint8_t next = d[2];
    // A packet number outside 1..packets would put the read offset outside the message.
    if (next == 0 || next > s->packets) {
        send_abort(io, source, MQ2K_TP_ABORT_BAD_SEQUENCE, s->pgn);
        free_session(tp, s);
        tp->send_failed++;
        return;
    }
    const unsigned end = static_cast<unsigned>(next) + count - 1;
    // Going back is possible because the buffer keeps the whole message until the session ends.
    s->next = next;  // a receiver may ask for packets again
    // A grant past the end is cut to the last packet: next 250 with a count of 16 gives 265, which
    // becomes 255 in a message of 255 packets.
    s->window_end = static_cast<uint16_t>(end > s->packets ? s->packets : end);
    s->waiting = false;
    // Due at once: the packets leave in the next service call, not from here.
    s->deadline_ms = now_ms;
}

}  // namespace

void mq2k_tp_on_cm(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t source, uint8_t dest, const uint8_t* d,
                   uint8_t length, uint32_t now_ms) {
    // The PGN is read from bytes 5 to 7, so a shorter frame cannot be decoded.
    if (length < 8) return;
    const bool to_us = dest == tp->own_address;
    switch (d[0]) {
        case MQ2K_TP_BAM: {
            if (dest != MQ2K_ADDRESS_GLOBAL) return;
            const uint16_t size = static_cast<uint16_t>(d[1] | (d[2] << 8));
            const uint32_t pgn = pgn_at(d);
            Mq2kTpSession* s = find(tp, Mq2kTpKind::rx_bam, source);
            if (s != nullptr) {
                free_session(tp, s);  // a new broadcast replaces the unfinished one
                tp->rx_aborted++;
            }
            // The older broadcast is already gone here, even if the new one is refused. A
            // broadcast gets no reply, so refusal is silent.
            if (!size_is_valid(size, d[3]) || !io.accepts(io.context, pgn)) return;
            s = open_receive(tp, Mq2kTpKind::rx_bam, source, pgn, size, now_ms);
            if (s != nullptr) s->deadline_ms = now_ms + MQ2K_TP_T1_MS;
            return;
        }
        case MQ2K_TP_RTS:
            if (to_us) on_rts(tp, io, source, d, now_ms);
            return;
        case MQ2K_TP_CTS:
            if (to_us) on_cts(tp, io, source, d, now_ms);
            return;
        case MQ2K_TP_EOMA: {
            if (!to_us) return;
            Mq2kTpSession* s = find(tp, Mq2kTpKind::tx_cmdt, source);
            if (s == nullptr || s->pgn != pgn_at(d)) return;
            free_session(tp, s);
            tp->sent++;
            return;
        }
        case MQ2K_TP_ABORT: {
            if (!to_us) return;
            // The abort is matched by peer and PGN only, so sessions in both directions are tried.
            for (Mq2kTpKind kind : {Mq2kTpKind::tx_cmdt, Mq2kTpKind::rx_cmdt}) {
                Mq2kTpSession* s = find(tp, kind, source);
                if (s != nullptr && s->pgn == pgn_at(d)) {
                    if (kind == Mq2kTpKind::tx_cmdt) tp->send_failed++;
                    if (kind == Mq2kTpKind::rx_cmdt) tp->rx_aborted++;
                    free_session(tp, s);
                }
            }
            return;
        }
        default:
            return;
    }
}

bool mq2k_tp_on_dt(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t source, uint8_t dest, const uint8_t* d,
                   uint8_t length, uint32_t now_ms, Mq2kTpDone* done, uint8_t* out_data) {
    if (length < 2) return false;
    const bool broadcast = dest == MQ2K_ADDRESS_GLOBAL;
    if (!broadcast && dest != tp->own_address) return false;
    // The destination picks the kind, so one source can run a broadcast and a connection side by
    // side without mixing their packets.
    Mq2kTpSession* s = find(tp, broadcast ? Mq2kTpKind::rx_bam : Mq2kTpKind::rx_cmdt, source);
    if (s == nullptr) return false;  // a packet outside any session
    const uint8_t seq = d[0];
    // Packets are taken strictly in order and a lost one is not asked for again; the session ends
    // instead.
    if (seq != s->next || (!broadcast && seq > s->window_end)) {
        if (!broadcast) {
            // With next 5 and window end 16, packet 17 is unexpected data, packet 4 a duplicate
            // and packet 7 a bad sequence.
            const uint8_t reason = seq == 0 || seq > s->window_end ? MQ2K_TP_ABORT_UNEXPECTED_DATA
                                   : seq < s->next ? MQ2K_TP_ABORT_DUPLICATE_SEQUENCE
                                                   : MQ2K_TP_ABORT_BAD_SEQUENCE;
            send_abort(io, source, reason, s->pgn);
        }
        free_session(tp, s);
        tp->rx_aborted++;
        return false;
    }
    const size_t offset = (static_cast<size_t>(seq) - 1) * 7;
    const size_t need = s->size - offset < 7 ? s->size - offset : 7;
    // A short frame is accepted if it carries the bytes still needed: the last packet of a 9-byte
    // message needs 2, so a length of 3 is enough.
    if (static_cast<size_t>(length - 1) < need) {
        if (!broadcast) send_abort(io, source, MQ2K_TP_ABORT_UNEXPECTED_DATA, s->pgn);
        free_session(tp, s);
        tp->rx_aborted++;
        return false;
    }
    std::memcpy(s->buffer + offset, d + 1, need);
    s->next++;
    if (s->next > s->packets) {
        if (!broadcast)
            send_cm(io, source, MQ2K_TP_EOMA, static_cast<uint8_t>(s->size),
                    static_cast<uint8_t>(s->size >> 8), s->packets, 0xFF, s->pgn);
        done->pgn = s->pgn;
        done->source = source;
        done->destination = dest;
        done->length = s->size;
        // Copied before the session is freed, since the buffer may then go to another message.
        std::memcpy(out_data, s->buffer, s->size);
        free_session(tp, s);
        tp->received++;
        return true;
    }
    // The window is used up but the message is not complete, so the next one is granted, cut to
    // the last packet. Inside a window only the shorter gap timer is renewed.
    if (!broadcast && s->next > s->window_end) {
        const unsigned end = static_cast<unsigned>(s->next) + s->max_window - 1;
        s->window_end = static_cast<uint16_t>(end > s->packets ? s->packets : end);
        s->deadline_ms = now_ms + MQ2K_TP_T2_MS;
        send_cts(io, *s);
    } else {
        s->deadline_ms = now_ms + MQ2K_TP_T1_MS;
    }
    return false;
}

bool mq2k_tp_busy(const Mq2kTp* tp, uint8_t dest) {
    // Broadcasts share one destination, so one running BAM blocks the next. Receiving sessions do
    // not count.
    const Mq2kTpKind kind = dest == MQ2K_ADDRESS_GLOBAL ? Mq2kTpKind::tx_bam : Mq2kTpKind::tx_cmdt;
    for (uint16_t i = 0; i < tp->session_count; ++i) {
        const Mq2kTpSession& s = tp->sessions[i];
        if (s.kind == kind && (kind == Mq2kTpKind::tx_bam || s.peer == dest)) return true;
    }
    return false;
}

bool mq2k_tp_send(Mq2kTp* tp, const Mq2kTpIo& io, uint8_t dest, uint32_t pgn, const uint8_t* data,
                  size_t length, uint32_t now_ms) {
    if (length < 9 || length > MQ2K_TP_MAX || dest == MQ2K_ADDRESS_NULL) return false;
    if (mq2k_tp_busy(tp, dest)) return false;
    const bool bam = dest == MQ2K_ADDRESS_GLOBAL;
    Mq2kTpSession* s = open_session(tp, bam ? Mq2kTpKind::tx_bam : Mq2kTpKind::tx_cmdt, dest, pgn,
                                    static_cast<uint16_t>(length));
    if (s == nullptr) return false;
    // The session sends from its own copy, so the caller's data is not needed after the return.
    std::memcpy(s->buffer, data, length);
    const uint8_t lo = static_cast<uint8_t>(length);
    const uint8_t hi = static_cast<uint8_t>(length >> 8);
    bool ok;
    if (bam) {
        ok = send_cm(io, dest, MQ2K_TP_BAM, lo, hi, s->packets, 0xFF, pgn);
        s->deadline_ms = now_ms + MQ2K_TP_BAM_GAP_MS;
    } else {
        // The 0xFF is the largest window limit the byte can express, leaving the window size to
        // the receiver.
        ok = send_cm(io, dest, MQ2K_TP_RTS, lo, hi, s->packets, 0xFF, pgn);
        s->waiting = true;
        s->deadline_ms = now_ms + MQ2K_TP_T3_MS;
    }
    if (!ok) {
        free_session(tp, s);
        tp->send_failed++;
    }
    return true;
}

// Visits each session once, acts on those that are due, then takes the shortest remaining time:
// deadlines 50 and 750 ms away with a maximum of 1000 give 50. Sessions freed on the way add
// nothing to the wait.
uint32_t mq2k_tp_service(Mq2kTp* tp, const Mq2kTpIo& io, uint32_t now_ms, uint32_t max_wait_ms) {
    uint32_t wait = max_wait_ms;
    for (uint16_t i = 0; i < tp->session_count; ++i) {
        Mq2kTpSession& s = tp->sessions[i];
        if (s.kind == Mq2kTpKind::none) continue;
        if (due(now_ms, s.deadline_ms)) {
            switch (s.kind) {
                case Mq2kTpKind::tx_bam:
                    if (!send_dt(io, s, s.next)) {
                        free_session(tp, &s);
                        tp->send_failed++;
                        continue;
                    }
                    if (++s.next > s.packets) {
                        free_session(tp, &s);
                        tp->sent++;
                        continue;
                    }
                    // Counted from now rather than from the old deadline, so a late call does not
                    // make the following packets bunch up below the gap.
                    s.deadline_ms = now_ms + MQ2K_TP_BAM_GAP_MS;
                    break;
                case Mq2kTpKind::tx_cmdt:
                    // A due deadline has two meanings here: while waiting, the peer's answer did
                    // not come in time; otherwise the CTS handler made the session due so that its
                    // window is sent.
                    if (s.waiting) {
                        send_abort(io, s.peer, MQ2K_TP_ABORT_TIMEOUT, s.pgn);
                        free_session(tp, &s);
                        tp->send_failed++;
                        continue;
                    }
                    // The granted window goes out at once, within the response time.
                    for (; s.next <= s.window_end; ++s.next) {
                        if (!send_dt(io, s, s.next)) break;
                    }
                    // After the last window this wait is for the end-of-message acknowledge, and
                    // the buffer stays in use until then.
                    s.waiting = true;
                    s.deadline_ms = now_ms + MQ2K_TP_T3_MS;
                    break;
                case Mq2kTpKind::rx_cmdt:
                    send_abort(io, s.peer, MQ2K_TP_ABORT_TIMEOUT, s.pgn);
                    free_session(tp, &s);
                    tp->rx_aborted++;
                    continue;
                case Mq2kTpKind::rx_bam:
                    free_session(tp, &s);
                    tp->rx_aborted++;
                    continue;
                case Mq2kTpKind::none:
                    continue;
            }
        }
        // Read after the switch, so a deadline renewed there is the one that counts.
        const uint32_t left = s.deadline_ms - now_ms;
        if (static_cast<int32_t>(left) > 0 && left < wait) wait = left;
        if (static_cast<int32_t>(left) <= 0) wait = 0;
    }
    return wait;
}

// Buffers go back to the pool with their sessions. The outcome counters and the own address stay
// as they are.
void mq2k_tp_reset(Mq2kTp* tp) {
    for (uint16_t i = 0; i < tp->session_count; ++i) {
        if (tp->sessions[i].kind != Mq2kTpKind::none) free_session(tp, &tp->sessions[i]);
    }
}
