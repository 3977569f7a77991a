/*
 * Packs CAN frames into 16-byte packets, unpacks them, and moves them over a socket without
 * waiting. Both read paths sort packets by length: 16 bytes is decoded and then stamped with its
 * receive time, while another non-zero length goes to the control handler if there is one.
 * Decoding clears the time stamp, so stamping has to come second. Nothing is kept between calls,
 * and the descriptor stays the caller's to close.
 */
#include "can/can_io.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

void can_wire_encode(const CanFrame& frame, uint8_t out[CAN_WIRE_SIZE]) {
    // Masking keeps stray high bits out of the flag positions: a standard identifier of 0x12345
    // goes out as 0x345.
    uint32_t id = frame.id & (frame.extended ? CAN_WIRE_EFF_MASK : 0x7FFu);
    if (frame.extended) id |= CAN_WIRE_EFF_FLAG;
    if (frame.remote) id |= CAN_WIRE_RTR_FLAG;
    const uint8_t length = frame.length > 8 ? 8 : frame.length;
    // Clears bytes 5 to 7 and the unused payload, so no leftover stack bytes are sent.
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
    // The length byte comes from the sender; capping it at 8 keeps the copy within the 16-byte
    // packet.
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
        // MSG_NOSIGNAL turns a closed far end into an error return instead of a SIGPIPE that could
        // end the process.
        n = send(fd, wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof wire) ? 0 : -1;
}

namespace {

// Large enough for any control line of the simulated bus.
constexpr size_t kPacketBytes = 256;
constexpr size_t kControlBytes = CMSG_SPACE(sizeof(struct timeval)) + 64;
// Packets one recvmmsg takes at most.
constexpr int kReadBatch = 32;

// Leaves the time at the 0 set by decoding when the socket attached no stamp. 2 s and 5 us become
// 2000005.
void take_timestamp(struct msghdr* msg, CanFrame* out) {
    for (struct cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP &&
            c->cmsg_len >= CMSG_LEN(sizeof(struct timeval))) {
            struct timeval tv {};
            std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
            out->timestamp_us =
                static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
        }
    }
}

}  // namespace

bool can_io_read(int fd, CanFrame* out, CanControlHandler on_control, void* context) {
    uint8_t packet[kPacketBytes];
    alignas(struct cmsghdr) char control[kControlBytes];
    for (;;) {
        struct iovec iov = {packet, sizeof packet};
        struct msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        // recvmsg overwrites this length with what it used, so it is set again on each pass.
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (n != static_cast<ssize_t>(CAN_WIRE_SIZE)) {
            if (on_control != nullptr) {
                // The text has no terminating null, and a packet longer than 256 bytes arrives cut
                // to that size.
                on_control(context, reinterpret_cast<const char*>(packet), static_cast<size_t>(n));
            }
            continue;
        }
        // An error frame has already overwritten out, so out may be changed even when the call
        // returns false.
        if (!can_wire_decode(packet, out)) continue;
        take_timestamp(&msg, out);
        return true;
    }
}

int can_io_read_many(int fd, CanFrame* out, int capacity, CanControlHandler on_control,
                     void* context) {
    uint8_t packets[kReadBatch][kPacketBytes];
    alignas(struct cmsghdr) char controls[kReadBatch][kControlBytes];
    struct iovec iov[kReadBatch];
    struct mmsghdr msgs[kReadBatch];
    int count = 0;
    while (count < capacity) {
        // Never asks for more packets than free slots, which keeps out[count] in range: a capacity
        // of 40 asks for 32, then 8 if all 32 were frames.
        const int want = capacity - count < kReadBatch ? capacity - count : kReadBatch;
        for (int i = 0; i < want; ++i) {
            iov[i] = {packets[i], sizeof packets[i]};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_control = controls[i];
            msgs[i].msg_hdr.msg_controllen = sizeof controls[i];
        }
        const int got = recvmmsg(fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
        if (got < 0 && errno == EINTR) continue;
        // An error ends the loop like an empty queue, so frames from earlier batches are still
        // returned.
        if (got <= 0) break;
        for (int i = 0; i < got; ++i) {
            const size_t n = msgs[i].msg_len;
            // A connection whose far end is gone reads as empty packets: nothing more comes.
            if (n == 0) return count;
            if (n != CAN_WIRE_SIZE) {
                if (on_control != nullptr)
                    on_control(context, reinterpret_cast<const char*>(packets[i]), n);
                continue;
            }
            // count stays put, so the next frame reuses this slot.
            if (!can_wire_decode(packets[i], &out[count])) continue;
            take_timestamp(&msgs[i].msg_hdr, &out[count]);
            ++count;
        }
        // A short batch means the queue ran dry, which saves a further call just to learn that.
        if (got < want) break;
    }
    return count;
}

bool can_io_enable_timestamps(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) == 0;
}
