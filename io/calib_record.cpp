// The bespoke calibration record in EEPROM partition 0, little-endian:
//
//   0  u32  identifier 0xC0A1FACE
//   4  u16  CRC-16/XMODEM over bytes 6..199
//   6  u16  record version 10
//   8  4 x 48 bytes, per voltage point: u16 volts, f32 hundredths of a volt,
//      then 7 x (u16 real, f32 raw) for the rows of its bespoke table
#include <cstdio>
#include <cstring>

#include "io/calib.h"
#include "io/calib_state.h"
#include "io/eeprom.h"
#include "storage/crc16.h"

namespace {

constexpr int kPartition = 0;
// One block is 2 bytes of volts, 4 of hundredths and 7 rows of 6 bytes, so 48. Four of them plus
// the version make the 194 bytes under the CRC.
constexpr int kBlockSize = 48;
constexpr int kCrcFrom = 6;  // the CRC covers the version and the four blocks

void put_u16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies the bit pattern, not the numeric value, so the exact float survives a write and a later
// read.
void put_f32(uint8_t* at, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    put_u32(at, v);
}

uint16_t get_u16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t get_u32(const uint8_t* at) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

float get_f32(const uint8_t* at) {
    const uint32_t v = get_u32(at);
    float f = 0;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Fields are placed at fixed offsets instead of copying the structs, whose padding and derived
// columns don't belong in the record. Row i starts at 6 + 6 * i, so row 6 holds real at 42 and raw
// at 44..47, the end of the block.
void encode_block(const CalibBespoke& b, int p, uint8_t* out) {
    put_u16(out, b.point[p].volts);
    put_f32(out + 2, b.point[p].hundredths);
    for (int i = 0; i < CALIB_POINT_ROWS; ++i) {
        put_u16(out + 6 + 6 * i, b.row[p][i].real);
        put_f32(out + 8 + 6 * i, b.row[p][i].raw);
    }
}

void decode_block(const uint8_t* in, int p, CalibBespoke* b) {
    b->point[p].volts = get_u16(in);
    b->point[p].hundredths = get_f32(in + 2);
    for (int i = 0; i < CALIB_POINT_ROWS; ++i) {
        CalibRow& r = b->row[p][i];
        r.real = get_u16(in + 6 + 6 * i);
        r.raw = get_f32(in + 8 + 6 * i);
        // The scale isn't stored but derived again: real 100 with raw 80 gives 1.25. A raw of 0
        // takes 1 to avoid the division.
        r.scale = r.raw == 0.0f ? 1.0f : r.real / r.raw;
        r.adj_raw = r.raw;
        r.adj_scale = r.scale;
    }
}

// A short count means the partition ended first, or that the EEPROM module isn't running, which
// gives 0.
bool read_exact(void* into, int count) {
    if (eeprom_read(kPartition, into, count) == count) return true;
    std::printf("IO Calib: Seral EEPROM: Read: Size wrong.\n");
    return false;
}

bool write_exact(const void* from, int count) {
    if (eeprom_write(kPartition, from, count) == count) return true;
    std::printf("IO Calib: Seral EEPROM: Write: Bad size return Value!\n");
    return false;
}

}  // namespace

int calib_read_eeprom() {
    eeprom_seek(kPartition, 0);
    std::printf("IO Calib: Seral EEPROM: Read: Starting Read....\n");
    uint8_t head[8] = {};
    bool ok = read_exact(head, 4);
    if (ok && get_u32(head) != CALIB_RECORD_ID) {
        std::printf("IO Calib: Seral EEPROM: Read: Bad Identifier!.\n");
        ok = false;
    }
    // The read stands before && so that it runs even after a failure. The cursor thus keeps in
    // step with the layout, and ok can never turn true again.
    ok = read_exact(head + 4, 2) && ok;
    ok = read_exact(head + 6, 2) && ok;
    const uint16_t stored_crc = get_u16(head + 4);

    // The blocks are decoded only for the version whose layout is known here. If nothing could be
    // read, head is still zero, so this message follows the size messages.
    if (get_u16(head + 6) != CALIB_RECORD_VERSION) {
        std::printf("IO Calib: Seral EEPROM: Read: Unable to decode, unrecognised version...\n");
        ok = false;
    } else {
        // Decoded into a copy: a record that fails its checks never replaces the data in use.
        CalibBespoke read = calib_state().bespoke;
        uint8_t body[CALIB_RECORD_SIZE - kCrcFrom] = {};
        std::memcpy(body, head + 6, 2);
        for (int p = 0; p < CALIB_POINTS; ++p) {
            uint8_t* block = body + 2 + p * kBlockSize;
            if (!read_exact(block, kBlockSize)) {
                ok = false;
                // The remaining blocks are still read, but ok stays false and the decoded copy is
                // dropped at the end.
                continue;
            }
            decode_block(block, p, &read);
        }
        if (crc16_xmodem(body, sizeof body) != stored_crc) {
            std::printf("IO Calib: Seral EEPROM: Read: CRC Doesn't match!\n");
            ok = false;
        }
        if (ok) calib_state().bespoke = read;
    }
    std::printf(ok ? "IO Calib: Seral EEPROM: Read: Finished Read SUCESSFUL!!\n"
                   : "IO Calib: Seral EEPROM: Read: Finished Read FAILED!!\n");
    return ok ? 1 : 0;
}

void calib_write_eeprom() {
    const CalibBespoke& b = calib_state().bespoke;
    eeprom_seek(kPartition, 0);
    std::printf("IO Calib: Seral EEPROM: Write: Starting Write....\n");
    uint8_t body[CALIB_RECORD_SIZE - kCrcFrom];
    put_u16(body, CALIB_RECORD_VERSION);
    for (int p = 0; p < CALIB_POINTS; ++p)
        encode_block(b, p, body + 2 + p * kBlockSize);
    uint8_t field[4];
    put_u32(field, CALIB_RECORD_ID);
    write_exact(field, 4);
    // Bytes 4 and 5 are skipped here and filled after the blocks by seeking back. All these writes
    // change only the EEPROM module's copy in memory; the sync below hands it on.
    eeprom_seek(kPartition, kCrcFrom);
    write_exact(body, 2);
    for (int p = 0; p < CALIB_POINTS; ++p)
        write_exact(body + 2 + p * kBlockSize, kBlockSize);
    eeprom_seek(kPartition, 4);
    put_u16(field, crc16_xmodem(body, sizeof body));
    write_exact(field, 2);
    // A result of 1 means the partition was queued for the writer thread or had not changed since
    // the last sync. The bytes reach the chip later, so the success message doesn't confirm the
    // chip write.
    const int synced = eeprom_sync(kPartition);
    std::printf("IO Calib: Seral EEPROM: Write: Synking...\n");
    std::printf(synced ? "IO Calib: Seral EEPROM: Write: Sucessful!\n"
                       : "IO Calib: Seral EEPROM: Write: Failed...\n");
}
