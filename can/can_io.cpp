/*
 * Turns a CanFrame into one 16-byte packet and back, and moves one packet per socket call.
 * can_io_write encodes and sends; can_io_read receives, decodes and adds the time stamp, passing
 * over what is not a data frame. No state is kept between calls, and the descriptor stays the
 * caller's to open and close.
 */
#include "can/can_io.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

void can_wire_encode(const CanFrame& frame, uint8_t out[CAN_WIRE_SIZE]) {
    // An extended id 0x18EEFF01 goes out as 0x98EEFF01; a standard id is cut to 11 bits so that
    // stray high bits cannot read as flags.
    uint32_t id = frame.id & (frame.extended ? CAN_WIRE_EFF_MASK : 0x7FFu);
    if (frame.extended) id |= CAN_WIRE_EFF_FLAG;
    if (frame.remote) id |= CAN_WIRE_RTR_FLAG;
    const uint8_t length = frame.length > 8 ? 8 : frame.length;
    std::memset(out, 0, CAN_WIRE_SIZE);
    // The kernel keeps the identifier in host byte order.
    std::memcpy(out, &id, sizeof id);
    out[4] = length;
    std::memcpy(out + 8, frame.data, length);
}

bool can_wire_decode(const uint8_t in[CAN_WIRE_SIZE], CanFrame* out) {
    uint32_t id = 0;
    std::memcpy(&id, in, sizeof id);
    out->id = id & CAN_WIRE_EFF_MASK;
    out->extended = (id & CAN_WIRE_EFF_FLAG) != 0 ? 1 : 0;
    out->remote = (id & CAN_WIRE_RTR_FLAG) != 0 ? 1 : 0;
    out->length = in[4] > 8 ? 8 : in[4];
    std::memset(out->data, 0, sizeof out->data);
    std::memcpy(out->data, in + 8, out->length);
    out->timestamp_us = 0;
    return (id & CAN_WIRE_ERR_FLAG) == 0;
}

int can_io_write(int fd, const CanFrame& frame) {
    if (fd < 0) return -1;
    uint8_t wire[CAN_WIRE_SIZE];
    can_wire_encode(frame, wire);
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a closed far end into a -1 here instead of a SIGPIPE that could end
        // the process.
        n = send(fd, wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof wire) ? 0 : -1;
}

bool can_io_read(int fd, CanFrame* out, CanControlHandler on_control, void* context) {
    // Large enough for any control line of the simulated bus.
    uint8_t packet[256];
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct timeval)) + 64];
    for (;;) {
        struct iovec iov = {packet, sizeof packet};
        // Set up anew on each pass, because recvmsg overwrites msg_controllen with the length it
        // used.
        struct msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (n != static_cast<ssize_t>(CAN_WIRE_SIZE)) {
            if (on_control != nullptr) {
                // No terminating zero is added to the text; the handler must keep to the length.
                on_control(context, reinterpret_cast<const char*>(packet), static_cast<size_t>(n));
            }
            continue;
        }
        // A skipped error frame has already overwritten out, so its content means nothing when the
        // function returns false.
        if (!can_wire_decode(packet, out)) continue;
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP &&
                c->cmsg_len >= CMSG_LEN(sizeof(struct timeval))) {
                struct timeval tv {};
                std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
                // For example, 12 s and 345 us give 12000345.
                out->timestamp_us =
                    static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
            }
        }
        return true;
    }
}

bool can_io_enable_timestamps(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) == 0;
}
