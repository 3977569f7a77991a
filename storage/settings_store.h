// The settings store: a 32768-byte image in memory that stands in for an EEPROM, mirrored by a
// writer thread to /app/data/config/<program>-eeprom.dat with the previous generation kept as
// <program>-eeprom.dat.old (both below the device root when one is set).
//
// Callers never wait for flash: reads and writes are memory copies under the store's mutex; the
// writer thread rewrites the whole file (and fsyncs it) after changes, coalescing any number of
// writes into one file write of the newest image, one generation a second at most however fast
// the image changes. One of the two files always holds a complete generation, so a power loss
// at any moment loses at most the changes of the last second or so.
//
// The files are the store's own: a link, FIFO, device or directory standing in either name is
// never followed, opened for writing or waited on. Each generation is written under a
// temporary name in the config folder and renamed into place, which replaces whatever stood in
// the primary's name; a directory there is moved aside (see settings_store_open).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SETTINGS_STORE_SIZE = 32768;

// Start-up, once, before the settings record is loaded: loads the image from the primary file,
// else from the backup, else fills it with 0xFF (an erased device), and starts the writer. Only
// a regular file of exactly one image counts; opening never blocks. If the thread cannot be
// created it prints "I/O Board: Failed creating thread!" and the image keeps working in memory
// only. Calling it again after settings_store_close reloads the files.
//
// A directory in the primary's name is removed when empty; one with content is moved whole to
// <program>-eeprom.dat.displaced (when that name is free), and the writer says so.
void settings_store_open();

// Any thread. Copy length bytes out of / into the image at offset. False, with nothing copied,
// when the range does not lie inside the image, and for a write once settings_store_close has
// begun: nothing written then would reach the file. A write wakes the writer thread.
bool settings_store_read(size_t offset, void* destination, size_t length);
bool settings_store_write(size_t offset, const void* source, size_t length);

// Any thread. While held (the holds nest), the writer starts no generation: a change made of
// several writes (the defaults, a trip reset) reaches the file whole, never cut between its
// writes by a power loss. The last release wakes the writer; the close writes regardless.
void settings_store_hold(bool hold);

// Start-up, when what the image holds proved damaged: if the backup file holds one image that
// usable accepts, it replaces the image and is written out as the new primary, and the damaged
// primary never becomes the backup. True when the backup was taken.
bool settings_store_take_backup(bool (*usable)(const uint8_t* image));

enum class SettingsStoreLoaded : uint8_t { none, primary, backup };

struct SettingsStoreStats {
    SettingsStoreLoaded loaded;  // where the image came from (backup also when taken later)
    uint32_t written;            // generations the writer completed since open
    uint32_t failed;             // generations that did not reach the file
    int last_error;              // errno of the latest failure, 0 before any
    bool failing;                // the latest generation failed
};

// Any thread: what open loaded and what the writer did since. The writer says on standard
// output when writes start failing ("Settings: cannot store them (REASON); they are kept in
// memory") and when they succeed again ("Settings: stored again").
SettingsStoreStats settings_store_stats();

// Shutdown, main thread: changes are refused from now on; the newest image, when it is not yet
// in the file, is written in one last generation without waiting for the interval, then the
// writer ends and is joined. This blocks for the generation in progress and that last one at
// most; while_waiting, when given, is called about every 100 ms meanwhile (the teardown kicks
// the watchdog). Afterwards the image still answers reads. A second call does nothing.
void settings_store_close(void (*while_waiting)() = nullptr);
