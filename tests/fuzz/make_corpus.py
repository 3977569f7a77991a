#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/NAME/.

Run from anywhere: python3 tests/fuzz/make_corpus.py. The seeds are small inputs in each
target's layout (see the target's source): windows of frames and messages of the recorded
traffic in tests/data/n2k, the board's sentences as the simulated board sends them, a settings
record as a fresh display writes it (settings_record.bin beside this script), and hand-made
cases. Regression inputs (crash-*) in the corpus folders are kept; everything else is rewritten.
"""
import os
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data" / "n2k"
CORPUS = HERE / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


def clear(target):
    folder = CORPUS / target
    if folder.exists():
        for f in folder.iterdir():
            if not f.name.startswith("crash-"):
                f.unlink()


def pcap_frames(path):
    d = path.read_bytes()
    magic = struct.unpack_from("<I", d, 0)[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    at, out = 24, []
    while at + 16 <= len(d):
        sec, usec, incl, _ = struct.unpack_from(endian + "IIII", d, at)
        rec = d[at + 16:at + 16 + incl]
        at += 16 + incl
        if len(rec) < 8:
            continue
        can_id = struct.unpack_from(">I", rec, 0)[0]  # SocketCAN, network byte order
        length = min(rec[4], 8)
        out.append((sec * 1000000 + usec, can_id, rec[8:8 + length]))
    return out


def frames_corpus():
    t = "fuzz_receive_frames"
    clear(t)
    frames = pcap_frames(DATA / "can0-3.pcap")
    window = 48
    for k, start in enumerate(range(0, len(frames) - window, len(frames) // 12)):
        out = bytearray()
        last = frames[start][0]
        for time_us, can_id, data in frames[start:start + window]:
            step = min(255, max(0, (time_us - last) // 1000))
            last = time_us
            out += bytes([step]) + struct.pack("<I", can_id) + bytes([len(data)]) + data
        write(t, f"capture-{k:02d}", out)
    protocol_seeds(t)


# The display as the frame target sets it up: address 128, the display's table and handlers.
DISPLAY, GLOBAL = 128, 255
HDR_ENGINE, HDR_PEER, HDR_OWN = 0x1A4 | 0x9800, 0x3B6 | 0x8000, 0x2F1 | 0x9800


def can_id(pgn, source, dest, priority=6):
    """The 29-bit identifier: PDU1 PGNs (PF below 240) carry the destination."""
    i = (priority & 7) << 26 | source
    if (pgn >> 8) & 0xFF < 240:
        return i | (pgn & 0x3FF00) << 8 | dest << 8
    return i | (pgn & 0x3FFFF) << 8


def frame(pgn, source, dest, data, step=1, priority=6):
    """One frame in the target's layout: time step, identifier (bit 30 clear: extended),
    length and bytes."""
    data = bytes(data)
    return bytes([step]) + struct.pack("<I", can_id(pgn, source, dest, priority)) + \
        bytes([len(data)]) + data


def fast(pgn, source, dest, message, sequence=0, step=1, priority=6):
    """A fast-packet message as its frames: 6 bytes in the first, 7 in each further one."""
    message = bytes(message)
    out = frame(pgn, source, dest, bytes([sequence << 5, len(message)]) +
                (message[:6] + b"\xff" * 6)[:6], step, priority)
    for k, at in enumerate(range(6, len(message), 7), start=1):
        chunk = (message[at:at + 7] + b"\xff" * 7)[:7]
        out += frame(pgn, source, dest, bytes([sequence << 5 | k]) + chunk, step, priority)
    return out


def transport(pgn, source, dest, message, window=0xFF, gap=50):
    """A transport message: BAM to all, else RTS (the display's CTS goes nowhere), then its
    packets in order."""
    message = bytes(message)
    packets = (len(message) + 6) // 7
    size = struct.pack("<H", len(message))
    control = [0x20 if dest == GLOBAL else 0x10] + list(size) + \
        [packets, window if dest != GLOBAL else 0xFF] + list(struct.pack("<I", pgn)[:3])
    out = frame(60416, source, dest, control, 1, 7)
    for p in range(1, packets + 1):
        chunk = (message[(p - 1) * 7:p * 7] + b"\xff" * 7)[:7]
        out += frame(60160, source, dest, bytes([p]) + chunk, gap, 7)
    return out


def pgn3(pgn):
    return list(struct.pack("<I", pgn)[:3])


def group_function(function, pgn, count, parameters=b""):
    """A group function: request (0, no interval or offset), command (1) or acknowledge (2)."""
    if function == 0:
        head = [0] + pgn3(pgn) + [0xFF] * 6 + [count]
    elif function == 1:
        head = [1] + pgn3(pgn) + [0xF8, count]
    else:
        head = [2] + pgn3(pgn) + [0, count]
    return bytes(head) + bytes(parameters)


def protocol_seeds(t):
    """Every service the display answers or handles, addressed to it and to all."""
    src = 0x20
    for dest in (DISPLAY, GLOBAL):
        where = "to-display" if dest == DISPLAY else "broadcast"
        # ISO requests for what the stack and the display answer, and for what nobody does.
        requests = b"".join(frame(59904, src, dest, pgn3(p), 3) for p in
                            (60928, 126996, 126464, 126993, 65291, 65310, 130836, 127250))
        write(t, f"requests-{where}", requests)
        # Group functions, one a seed so that each is a short input: commands, requests and
        # acknowledgements about the PGNs the display acknowledges and about one nobody
        # handles, with counts of 0 to 3, and NAME commands.
        cases = {"command-1": (1, 1, b"\x06\x01\x00"), "command-0": (1, 0, b""),
                 "request-2": (0, 2, b"\x06\x01\x07\x0e"), "request-3": (0, 3, b"\x06\x01"),
                 "ack-2": (2, 2, b"\x00")}
        for pgn in (65311, 65287, 65288, 0x1FFFF):
            for k, (name, (function, count, params)) in enumerate(cases.items()):
                write(t, f"gf-{pgn}-{name}-{where}",
                      fast(126208, src, dest, group_function(function, pgn, count, params), k, 3, 3))
        for k, (n, p) in enumerate(((3, b"\x03\x05\x04\x02\x08\x09"), (1, b"\x08\x10"),
                                    (2, b"\x05\x01\x01"), (0, b""))):
            write(t, f"gf-name-command-{k}-{where}",
                  fast(126208, src, dest, group_function(1, 60928, n, p), k, 3, 3))
        # Transport: a fault bitmap and an engine message by transport, and one of the longest.
        faults = bytes([HDR_ENGINE & 0xFF, HDR_ENGINE >> 8, 0x00]) + bytes(range(1, 38))
        write(t, f"transport-130850-{where}", transport(130850, 0x21, dest, faults, 3))
        write(t, f"transport-longest-{where}",
              transport(130850, 0x22, dest, bytes([0xA4, 0x99, 0x00]) + b"\x55" * 1782, 16, 1))
    # Fast-packet messages the display decodes, and product information of each generation.
    dynamic = bytes([0, 0xFF, 0xFF, 0xFF, 0xFF, 0xF3, 0x89, 0xFF, 0xFF, 0xFA, 0, 0x10, 0x0E, 0,
                     0, 0xD2, 0x04]) + b"\xff" * 7 + bytes([55, 0x7F])
    fp = fast(127489, 0x20, GLOBAL, dynamic, 1, 10, 2)
    fp += fast(130850, 0x20, GLOBAL, bytes([HDR_ENGINE & 0xFF, HDR_ENGINE >> 8, 0x00, 0x81, 0,
                                             0xFF, 0x10, 0, 0, 0, 0, 1]), 2, 10)
    fp += fast(130838, 0x31, GLOBAL, bytes([HDR_PEER & 0xFF, HDR_PEER >> 8, 0xF5, 0x06, 4, 0x21,
                                             50, 60, 0, 0x10]), 3, 10)
    for version, product in ((1200, 12201), (3101, 31010), (2100, 65535)):
        info = struct.pack("<HH", version, product) + (b"Outboard EMM\0" + b" " * 32)[:32] + \
            b"1.0\0".ljust(32) + b"1\0".ljust(32) + b"77\0".ljust(32) + b"\x02\x01"
        fp += fast(126996, 0x20, GLOBAL, info, 4, 5)
    write(t, "fast-packets", fp)
    # Single-frame PGNs of the table, each with a plausible payload.
    singles = {
        127488: [0, 0x40, 0x1F, 0xFF, 0xFF, 5, 0xFF, 0xFF],
        127505: [0x04, 0x50, 0x46, 0xE8, 0x03, 0, 0, 0xFF],
        129026: [0, 0xFC, 0, 0, 0xE8, 0x03, 0xFF, 0xFF],
        128259: [0, 0xE8, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF],
        128267: [0, 0x0A, 0x01, 0, 0, 0, 0, 0xFF],
        127250: [0, 0x10, 0x27, 0xFF, 0x7F, 0x10, 0x00, 0xFD],
        127245: [0, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0xFF, 0xFF],
        130312: [0, 0, 0, 0x83, 0x72, 0xFF, 0xFF, 0xFF],
        127508: [1, 0xE2, 0x04, 0, 0, 0, 0, 0],
        127493: [0, 0xFE, 0, 0, 0, 0, 0, 0],
        129033: [0, 0, 0, 0, 0, 0, 0, 0],
        65285: [0xA4, 0x99, 0, 0, 0, 0, 0x02, 0xFF],
        65287: [0xA4, 0x99, 0x04, 0x05, 0xFF, 0xFF, 0xFF, 0xFF],
        65288: [0xA4, 0x99, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF],
        65291: [HDR_PEER & 0xFF, HDR_PEER >> 8, 55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF],
        65310: [HDR_ENGINE & 0xFF, HDR_ENGINE >> 8, 0, 1, 0, 0x40, 0xFF, 0xFF],
        65311: [0xA4, 0x99, 0, 0xFF, 0x00, 0x02, 0xFF, 0xFF],
    }
    write(t, "single-frames", b"".join(frame(p, 0x20, GLOBAL, d, 7) for p, d in singles.items()))
    # Address claims: a node that takes 128 with a lower and a higher NAME, one at 254, and our
    # address commanded (65240, by transport); the ISO acknowledgement and a heartbeat.
    low = struct.pack("<Q", 0x80F0820000000001)
    high = struct.pack("<Q", 0xFFFFFFFFFFFFFFFE)
    claims = frame(60928, DISPLAY, GLOBAL, high, 1) + frame(60928, DISPLAY, GLOBAL, low, 1)
    claims += frame(60928, 254, GLOBAL, low, 1) + frame(60928, 0x40, GLOBAL, high, 200)
    claims += transport(65240, 0x40, GLOBAL, high + bytes([131]))
    claims += frame(59392, 0x40, DISPLAY, [1, 0xFF, 0xFF, 0xFF, 0x40, 0x12, 0xF1, 0x01], 1)
    claims += frame(126993, 0x40, GLOBAL, [0x60, 0xEA, 0, 0xCC, 0xFF, 0xFF, 0xFF, 0xFF], 1)
    write(t, "address-claims", claims)


HANDLER_OF_PGN = {  # index in the target's table
    127489: 0, 127488: 1, 127505: 2, 129026: 3, 128259: 4, 128267: 5, 127250: 6, 127245: 7,
    130312: 8, 127508: 9, 127493: 10, 126992: 11,
}


def handlers_corpus():
    t = "fuzz_handlers"
    clear(t)
    seen = {}
    for line in (DATA / "susteranna-actisense-serial.raw").read_text().splitlines():
        f = line.split(",")
        if len(f) < 7:
            continue
        try:
            pgn = int(f[2])
            payload = bytes(int(x, 16) for x in f[6:])
        except ValueError:
            continue
        if pgn in HANDLER_OF_PGN and seen.get(pgn, 0) < 2:
            seen[pgn] = seen.get(pgn, 0) + 1
            write(t, f"pgn{pgn}-{seen[pgn]}", bytes([HANDLER_OF_PGN[pgn]]) + payload)
    # The fault bitmap: engine header, then bits, one set.
    bits = bytearray(32)
    bits[0], bits[1], bits[5] = 0xA4, 0x99, 0x10  # HDR_ENGINE
    write(t, "fault-bits", bytes([18]) + bits)
    # The proprietary and the remaining handlers: an engine header and not-available bytes.
    for index in list(range(12, 18)) + [19, 20, 21]:
        write(t, f"handler-{index:02d}", bytes([index, 0xA4, 0x99]) + bytes([0xFF] * 6))


def sentence(body):
    s = body + "*"
    return (s + "%02X\r" % (sum(s.encode()) & 0xFF)).encode()


def ioboard_corpus():
    t = "fuzz_ioboard_receive"
    clear(t)
    w4 = lambda vals: "".join(",%04X" % v for v in vals)
    w2 = lambda vals: "".join(",%02X" % v for v in vals)
    bodies = {
        "inputs-I": "$I" + w4([0x0FFF, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0123]),
        "inputs-J": "$J" + w4([0x0FFF, 0x0700, 0x0600, 0x0500, 0x0400, 0x0300, 0x0200, 0x0100, 0x0123]),
        "refs-k": "$k" + w4([0x0FFF, 0x0800, 0x0400, 0x0200, 0x0100]),
        "refs-n": "$n" + w4([0x0FFF, 0x0800, 0x0400, 0x0200, 0x0100]),
        "volts-S": "$S" + w4([0x0600, 0x0610, 0x0620, 0x0630, 0x0700, 0x0FFF]),
        "volts-R": "$R" + w4([0x0600, 0x0610, 0x0620, 0x0630]),
        "resistive-L": "$L,3F,2A",
        "resistive-O": "$O,3F,2A",
        "levels-e": "$e" + w2([9, 9, 9, 9, 1]),
        "levels-d": "$d" + w2([9, 9, 0, 0]),
        "switches-G": "$G,0001,C,0002,O,0003,C",
        "switches-H": "$H,0004,O",
        "period-P": "$P,0271",
        "supply-s": "$s" + w4([0, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0]),
        "version-app": "$W,m,07,b,03,h,02",
        "version-boot": "$W,b,03,m,07",
    }
    for k, (name, body) in enumerate(bodies.items()):
        # Byte 0: configuration bits, bit 7 clear for the framed path.
        write(t, name, bytes([k & 0x7F]) + sentence(body))
    write(t, "stream", bytes([0x25]) + b"".join(sentence(b) for b in bodies.values()))
    # Bit 7 set: pieces straight to the replies, without sums.
    write(t, "unframed", bytes([0x80]) + b"\r".join(b.encode() for b in bodies.values()) + b"\r")


def settings_corpus():
    t = "fuzz_settings_load"
    clear(t)
    record = (HERE / "settings_record.bin").read_bytes()
    split = struct.pack("<H", len(record))
    damaged = bytearray(record)
    damaged[12] ^= 0x04
    write(t, "both", bytes([0x03]) + split + record + record)
    write(t, "primary-only", bytes([0x01]) + split + record)
    write(t, "backup-only", bytes([0x02]) + struct.pack("<H", 0) + record)
    write(t, "primary-damaged", bytes([0x03]) + split + damaged + record)
    write(t, "primary-zero", bytes([0x03]) + split + bytes(len(record)) + record)
    write(t, "primary-short", bytes([0x07]) + split + record + record)
    write(t, "erased", bytes([0x00, 0x00, 0x00]))


def command_corpus():
    t = "fuzz_command_file"
    clear(t)
    for name, text in {"keyword": b"CANVIEWER_LOGROTATE", "keyword-line": b"CANVIEWER_LOGROTATE\n",
                       "lower": b"canviewer_logrotate", "prefix": b"CANVIEWER_LOG",
                       "other": b"REBOOT\n", "empty": b""}.items():
        write(t, name, text)


def console_corpus():
    t = "fuzz_console_line"
    clear(t)
    lines = [b"help", b"version", b"live 0 0", b"live 3 1", b"live 999 0", b"watchdog",
             b"ioboard", b"live", b"\tlive  2   0 ", b"x" * 130]
    for k, line in enumerate(lines):
        write(t, f"line-{k:02d}", bytes([7]) + line + b"\r")
    write(t, "session", bytes([3]) + b"\r\n".join(lines) + b"\r")


def image_corpus():
    t = "fuzz_image"
    clear(t)
    def image(w, h, x, y, sx0, sy0, sx1, sy1, opacity, flags, pixels):
        head = bytes([w - 1, h - 1]) + struct.pack("<hh", x, y)
        head += struct.pack("<bbbb", sx0, sy0, sx1, sy1) + bytes([opacity, flags])
        return head + b"".join(struct.pack("<H", p) for p in pixels)
    ring = [0xFFFF if (i % 4 in (0, 3)) else 0xF800 for i in range(16)]
    write(t, "whole", image(4, 4, 10, 10, 0, 0, 3, 3, 100, 0, ring))
    write(t, "blended", image(4, 4, 10, 10, 0, 0, 3, 3, 50, 0, ring))
    write(t, "copy-transparent", image(4, 4, 10, 10, 0, 0, 3, 3, 100, 1, ring))
    write(t, "background", image(4, 4, 10, 10, 0, 0, 3, 3, 60, 2, ring))
    write(t, "left-above", image(8, 8, -3, -5, 0, 0, 7, 7, 100, 0, [0x07E0] * 64))
    write(t, "past-the-edge", image(8, 8, 60, 92, 0, 0, 7, 7, 100, 0, [0x001F] * 64))
    write(t, "part", image(8, 8, 20, 20, 2, 3, 5, 6, 100, 0, list(range(64))))
    write(t, "reversed-part", image(8, 8, 20, 20, 5, 6, 2, 3, 100, 0, list(range(64))))


def text_corpus():
    t = "fuzz_text"
    clear(t)
    def text(x0, y0, x1, y1, face, size, h, v, spacing, opacity, flags, colour, s):
        head = struct.pack("<hhhh", x0, y0, x1, y1) + bytes([face]) + struct.pack("<H", size)
        head += bytes([h, v]) + struct.pack("<b", spacing) + bytes([opacity, flags])
        return head + struct.pack("<H", colour) + (s.encode() if isinstance(s, str) else s)
    samples = {
        "english": (0, 0, 63, 20, 0, 12, 0, 0, 0, 100, 0, 0xFFFE, "Fuel 88.8 %"),
        "german": (0, 10, 63, 40, 0, 14, 1, 1, 0, 100, 0, 0x0000, "Flüssigkeitskalibrierung"),
        "french": (-10, 0, 80, 30, 0, 10, 2, 2, 1, 70, 0, 0xF800, "Définir les points d'étalonnage"),
        "spanish": (0, 48, 63, 95, 1, 16, 0, 2, -1, 100, 0, 0x07E0, "Calibración"),
        "digits": (0, 0, 63, 47, 3, 40, 1, 1, 0, 100, 1, 0xFFFE, "8888"),
        "mono-bold": (5, 5, 60, 40, 2, 18, 0, 0, 2, 40, 0, 0x001F, "RPM 5000"),
        "alarm": (0, 0, 63, 47, 0, 9, 0, 0, 0, 100, 0, 0xFBE4,
                  "Port lever sensor 0| over range|Code 1 Lever| sensor fault |Service soon|"),
        "bad-utf8": (0, 0, 63, 47, 0, 12, 0, 0, 0, 100, 0, 0xFFFE, b"ab\xc3\x28cd"),
    }
    for name, args in samples.items():
        write(t, name, text(*args))


if __name__ == "__main__":
    frames_corpus()
    handlers_corpus()
    ioboard_corpus()
    settings_corpus()
    command_corpus()
    console_corpus()
    image_corpus()
    text_corpus()
