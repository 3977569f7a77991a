// The I/O board link: one thread owns serial port 2, finds the board, keeps its firmware equal
// to the image the display carries, starts its application and turns its streamed reports into
// values; it corrects the board's configuration whenever the board reports something other
// than what the display wants.
//
// Every accessor may be called from any thread; each takes the link mutex for its call, which the
// link thread, start-up and teardown hold only for work in memory (never across a write to the
// port, a file, a sleep or a wait for the board), so none blocks for long. "Valid"
// means the link runs the board's application and a full set of reports has arrived since;
// where data is not valid the float outputs are -1 (or 0 where noted) and the result is 0.
// Input numbers are 1..14 and output numbers 1..8; others answer 0 without effect.
#pragma once

#include <cstddef>
#include <cstdint>

// Probes for the board and starts the link thread. 1 when the link runs (or already ran),
// 0 when the board is absent or the port or thread could not be started. Start-up, main thread.
int ioboard_init();
// 1 when a board answered a version query; tested once per process, later calls repeat it.
int ioboard_probe();
// Ends the link thread at its next turn (within a second or two; an update in progress is
// abandoned) and closes port 2. Always 1.
int ioboard_stop();
// Forgets the probe's answer, so that the next init probes again (tests; link stopped).
void ioboard_forget_probe();

int ioboard_data_valid();
// Without the mutex, so that a page may ask every frame.
int ioboard_is_flashing();
// 1 with both versions while the board runs its application; otherwise 0 and zeros.
int ioboard_get_versions(uint8_t* bootloader, uint8_t* application);
// For diagnostics: link state (0 finding or updating the board, 1 its application runs),
// sub-state (1 streaming) and the board's hardware version. Always 1.
int ioboard_get_link_state(int* state, int* sub_state, uint8_t* hardware);
// Two analog banks instead of one; only on the touch platform (product 256), else 0.
int ioboard_select_banks(int two_banks);
int ioboard_get_battery(float* volts);
int ioboard_get_battery_corrected(float* volts);
int ioboard_set_input_config(int input, int resistive, int range);
int ioboard_get_input_config(int input, int* resistive, int* range);
int ioboard_set_filter(int input, float factor);
int ioboard_get_filter(int input, float* factor);
int ioboard_get_input(int input, float* value);
// On stores level 0xFF, off 0; the board is corrected at its next output report.
int ioboard_set_output(int output, int on);
// 1 when the output's level is not 0.
int ioboard_get_output(int output);
int ioboard_set_output_level(int output, uint8_t level);
int ioboard_get_output_level(int output, uint8_t* level);
// Values below 3 are stored as 3.
int ioboard_set_output_setting(uint8_t value);
// Voltages 1..8.
int ioboard_get_voltage(int number, float* volts);
// Switches 1..3; when not valid 0 and 0.
int ioboard_get_switch(int number, int* state, uint16_t* counter);
int ioboard_get_switch4(int* state, uint16_t* counter);
// Hz and the period value; 0 when not valid.
int ioboard_get_frequency(float* hz);
int ioboard_get_period(float* value);
// Requested resistive conversion mode 0..3 (see io/calib.h); above 3 is refused.
int ioboard_set_conversion_mode(int mode);
int ioboard_get_conversion_mode(int* mode);
// Copies the raw reply block (IoboardRaw in io/ioboard_state.h, IOBOARD_RAW_SIZE bytes).
int ioboard_get_raw(void* destination);
extern const size_t IOBOARD_RAW_SIZE;
