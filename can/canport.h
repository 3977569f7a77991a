// The CAN ports "can0" and "can1": configuration, a raw socket per port, single frames in and
// out, and the controller state. Nothing here knows about NMEA 2000.
//
// Opening, closing and reconfiguring a port are not locked against each other or against I/O on
// the same port: callers must not overlap them. One thread may receive while another sends on an
// open port (a raw socket supports that).
#pragma once

#include <cstdint>

constexpr int CAN_PORT_COUNT = 2;
constexpr uint32_t CAN_DEFAULT_BITRATE = 250000;
constexpr uint32_t CAN_DEFAULT_RESTART_MS = 1000;

struct CanFrame {
    uint32_t id;  // 11 or 29 bits, without flag bits
    uint8_t extended;
    uint8_t remote;
    uint8_t length;  // 0..8
    uint8_t data[8];
    uint64_t timestamp_us;  // receive time from the socket's time stamp; 0 when it gives none
};

// Controller states as the kernel reports them.
enum CanState : int {
    CAN_STATE_ACTIVE = 0,
    CAN_STATE_WARNING = 1,
    CAN_STATE_PASSIVE = 2,
    CAN_STATE_BUSOFF = 3,
    CAN_STATE_STOP = 4,
    CAN_STATE_SLEEP = 5,
};

// The kernel's bit-timing record, in its field order.
struct CanBitTiming {
    uint32_t bitrate;
    uint32_t sample_point;  // tenths of a percent
    uint32_t tq;            // nanoseconds
    uint32_t prop_seg;
    uint32_t phase_seg1;
    uint32_t phase_seg2;
    uint32_t sjw;
    uint32_t brp;
};

// Configures the interface (stop, bit rate or bit timing, restart time, start) and opens the
// socket. 0 at once when the port is open already; -1 with one line on standard output on the
// first step that fails.
int canport_open(int port);
// Closes the socket and stops the interface; always 0.
int canport_close(int port);
// Stores the rate for the next open; an open port is closed and opened again with it.
void canport_set_bitrate(int port, uint32_t bitrate);
// A full bit timing replaces the bit rate at the next open.
void canport_set_bit_timing(int port, const CanBitTiming& timing);
// Automatic bus-off restart time given to the interface at the next open (0: no restart).
void canport_set_restart_ms(int port, uint32_t restart_ms);
// CAN_STATE_STOP for a closed port or when the query fails.
int canport_state(int port);
// 0 when the whole frame was taken; -1 when the port is closed, the queue is full or the
// controller is bus off. Never blocks and prints nothing.
int canport_send(int port, const CanFrame* frame);
// Waits up to timeout_ms for a frame on any of the listed ports. 0 with the frame and its port;
// -1 on timeout, at once for a timeout of 0, and at once when a listed port is not 0 or 1 or
// is closed. Error frames are skipped.
int canport_receive_any(const int* ports, int count, CanFrame* frame_out, int* port_out,
                        uint32_t timeout_ms);
// Waits up to timeout_ms for frames on one port and reads every frame waiting then, up to
// capacity, in one go (one wait and one read however many wait). Their count; 0 when none came
// within the time (at once for a timeout of 0), also when the wait was cut short by a signal or
// by a wakeup that brought no frame; -1 when the port is not 0 or 1 or is closed. Error frames
// are skipped.
int canport_receive(int port, CanFrame* frames, int capacity, uint32_t timeout_ms);
