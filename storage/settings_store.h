// The settings store: a 32768-byte image in memory that stands in for an EEPROM, mirrored by a
// writer thread to /app/data/config/<program>-eeprom.dat with the previous generation kept as
// <program>-eeprom.dat.old (both below the device root when one is set).
//
// Callers never wait for flash: reads and writes are memory copies under the store's mutex; the
// writer thread rewrites the whole file (and fsyncs it) after changes, coalescing any number of
// writes into one file write of the newest image. One of the two files always holds a complete
// generation, so a power loss at any moment loses at most the changes not yet written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SETTINGS_STORE_SIZE = 32768;

// Start-up, once, before the settings record is loaded: loads the image from the primary file,
// else from the backup, else fills it with 0xFF (an erased device), and starts the writer. If
// the thread cannot be created it prints "I/O Board: Failed creating thread!" and the image
// keeps working in memory only. Calling it again after settings_store_close reloads the files.
void settings_store_open();

// Any thread. Copy length bytes out of / into the image at offset. False, with nothing copied,
// when the range does not lie inside the image. A write wakes the writer thread.
bool settings_store_read(size_t offset, void* destination, size_t length);
bool settings_store_write(size_t offset, const void* source, size_t length);

// Start-up, when what the image holds proved damaged: if the backup file holds one image that
// usable accepts, it replaces the image and is written out as the new primary, and the damaged
// primary never becomes the backup. True when the backup was taken.
bool settings_store_take_backup(bool (*usable)(const uint8_t* image));

// Shutdown: a change not yet in the file is written, then the writer ends and is joined; this
// blocks for that one file write at most. Afterwards the image still answers in memory but
// nothing more reaches the file. A second call does nothing.
void settings_store_close();
