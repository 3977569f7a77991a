// Frames on a socket in the kernel's 16-byte can_frame layout: the one wire format of the raw
// CAN sockets and of the simulated bus, shared by the ports, the simulated nodes and the tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "can/canport.h"

constexpr size_t CAN_WIRE_SIZE = 16;
constexpr uint32_t CAN_WIRE_EFF_FLAG = 0x80000000u;  // 29-bit identifier
constexpr uint32_t CAN_WIRE_RTR_FLAG = 0x40000000u;  // remote frame
constexpr uint32_t CAN_WIRE_ERR_FLAG = 0x20000000u;  // error frame
constexpr uint32_t CAN_WIRE_EFF_MASK = 0x1FFFFFFFu;

void can_wire_encode(const CanFrame& frame, uint8_t out[CAN_WIRE_SIZE]);
// False for an error frame (out is then filled from it all the same).
bool can_wire_decode(const uint8_t in[CAN_WIRE_SIZE], CanFrame* out);

// 0 when the socket took the whole 16-byte frame, else -1. Never blocks.
int can_io_write(int fd, const CanFrame& frame);

// Packets that are not 16 bytes long are the simulated bus's control lines; a reader that
// cares passes a handler for them. A raw CAN socket never delivers any.
using CanControlHandler = void (*)(void* context, const char* text, size_t length);

// Reads packets until one is a data frame (not an error frame): true with it, its time stamp
// from the socket (SO_TIMESTAMP) or 0. False when nothing is waiting or the read failed.
bool can_io_read(int fd, CanFrame* out, CanControlHandler on_control, void* context);

// Reads every packet waiting, in as few system calls as the batch allows (recvmmsg), until
// capacity data frames are read or nothing more waits; control lines go to on_control and error
// frames are skipped, in the order they came. The number of frames read, 0 when none waited.
int can_io_read_many(int fd, CanFrame* out, int capacity, CanControlHandler on_control,
                     void* context);

// Asks the socket for receive time stamps; false when it refuses (frames then carry 0).
bool can_io_enable_timestamps(int fd);
