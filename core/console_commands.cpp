/*
 * Answers one console line by splitting it into words, looking the first one up in a constant
 * table and running the handler found there. The handler takes its figures from the module it
 * reports on and formats them through Reply, which hands each finished line to the caller's
 * callback at once. The words point into a buffer on the stack of console_command, so they are
 * good only until the handler returns. Nothing is kept from one line to the next.
 */
#include "core/console_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/startup.h"
#include "display/lcd.h"
#include "io/ioboard.h"
#include "live/live.h"
#include "live/live_names.h"
#include "os/clock.h"
#include "platform/identity.h"
#include "platform/versions.h"
#include "platform/watchdog.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/fault_display.h"
#include "ui/fault_list.h"
#include "ui/key_bar.h"
#include "ui/page.h"

namespace {

// The command itself and up to three more words; later words are dropped. The live command takes
// at most two, so the third lets it notice a surplus word and answer with its usage.
constexpr size_t kMaxArgs = 4;

struct Args {
    int count = 0;
    const char* word[kMaxArgs] = {};
};

// The reply buffer: answers are a few short lines, each ending with CR LF.
class Reply {
  public:
    explicit Reply(ConsoleReplyFn fn) : fn_(fn) {}
    // Formats one line and sends it in a single call, CR LF included; a formatting error sends
    // nothing. The attribute counts the hidden object pointer as argument 1, so the format is 2
    // and its values start at 3.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[200];
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(buf, sizeof buf - 2, format, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length the whole text would have had, though it stored at most 197
        // characters and a zero. A result of 250 is brought back to 197, and CR LF then takes
        // bytes 197 and 198 of the 200.
        if (static_cast<size_t>(n) > sizeof buf - 3) n = sizeof buf - 3;
        buf[n++] = '\r';
        buf[n++] = '\n';
        fn_(buf, static_cast<size_t>(n));
    }

  private:
    ConsoleReplyFn fn_;
};

using Handler = void (*)(const Args& args, Reply& out);

// Declared ahead because the table needs its address and its body walks the table.
void cmd_help(const Args&, Reply& out);

void cmd_version(const Args&, Reply& out) {
    out.line("hardware %s unit %u product %u", platform_name(), identity_unit_number(),
             identity_product_id());
    out.line("bootloader %u kernel %u rootfs %u", bootloader_version(), kernel_version(),
             rootfs_version());
}

// Accepts only a whole decimal number within lo..hi and leaves out untouched otherwise. With 0..9,
// "7" passes while "7x", "12" and a null pointer fail. On overflow strtol returns an end value of
// long, which a narrower range excludes.
bool parse_int(const char* text, long lo, long hi, int* out) {
    if (text == nullptr) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// "live ID INSTANCE" or "live NAME [INSTANCE]": the record with its name and unit after the
// value, so that a person reads "value 4400 rpm" and a script still finds "valid 1 value 4400".
void cmd_live(const Args& args, Reply& out) {
    int id = -1, instance = 0;
    // A name is tried before a number. A name may stand alone and then means instance 0; a number
    // must come with its instance, so "live 5" gets the usage line.
    const bool by_name = args.count >= 2 && live_id_named(args.word[1]) >= 0;
    if (by_name) id = live_id_named(args.word[1]);
    const bool id_ok =
        by_name || (args.count == 3 && parse_int(args.word[1], 0, LIVE_PARAMETER_COUNT - 1, &id));
    const bool instance_ok =
        (by_name && args.count == 2) ||
        (args.count == 3 && parse_int(args.word[2], 0, LIVE_INSTANCE_COUNT - 1, &instance));
    if (!id_ok || !instance_ok) {
        out.line(
            "usage: live ID INSTANCE or live NAME [INSTANCE] (ID 0..%d or a name such as "
            "engine_speed, INSTANCE 0..%d)",
            LIVE_PARAMETER_COUNT - 1, LIVE_INSTANCE_COUNT - 1);
        return;
    }
    LiveRecord r{};
    live_get(&r, id, instance);
    // An id without a name is still shown, as "spare" with no unit and no space before it. The
    // value is printed even when valid is 0.
    const LiveName* n = live_name_of(id);
    const char* unit = n != nullptr ? n->unit : "";
    out.line("live %d %d %s valid %d value %g%s%s type %d status %d countdown %d", id, instance,
             n != nullptr ? n->name : "spare", live_is_valid(r) ? 1 : 0,
             static_cast<double>(live_value_as_float(r)), *unit != '\0' ? " " : "", unit,
             r.value_type, r.status, r.countdown_ms);
}

void cmd_watchdog(const Args&, Reply& out) {
    out.line("watchdog enabled %d", watchdog_is_enabled() ? 1 : 0);
}

// Two answers give the frame rate: 600 frames at 10000 ms and 1200 at 20000 ms make 600 frames in
// 10 s, or 60 a second.
void cmd_frames(const Args&, Reply& out) {
    out.line("frames %u at %u ms", lcd_frames(), clock_ms());
}

void cmd_ioboard(const Args&, Reply& out) {
    int state = 0, sub = 0;
    uint8_t hardware = 0, bootloader = 0, application = 0;
    ioboard_get_link_state(&state, &sub, &hardware);
    const int running = ioboard_get_versions(&bootloader, &application);
    out.line(
        "ioboard state %d sub %d valid %d flashing %d running %d bootloader %u application %u "
        "hardware %u",
        state, sub, ioboard_data_valid(), ioboard_is_flashing(), running, bootloader, application,
        hardware);
}

// One line per displayable entry of the active list: its index, group, code, state and source.
// A full list would hold the main loop on the serial port for too long: the first ones only.
constexpr int kMaxFaultLines = 32;

void cmd_faults(const Args&, Reply& out) {
    int active = 0;
    for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i) {
        const FaultEntry e = fault_list_entry(i);
        if (e.state == FAULT_INACTIVE) continue;
        // Counting goes on past the limit so that the total stays right: 40 active faults give 32
        // lines, then "faults 40" with "not listed 8".
        if (++active > kMaxFaultLines) continue;
        out.line("fault %d group 0x%02X code %u state %s source 0x%02X", static_cast<int>(i),
                 e.group, e.code, e.state == FAULT_NEW ? "new" : "acknowledged", e.source);
    }
    // The count is of every active fault; the lines beyond the first ones are said to be missing
    // rather than silently cut.
    const int left_out = active > kMaxFaultLines ? active - kMaxFaultLines : 0;
    if (left_out > 0) {
        out.line("faults %d alarm %d not listed %d", active, fault_alarm_is_running() ? 1 : 0,
                 left_out);
    } else {
        out.line("faults %d alarm %d", active, fault_alarm_is_running() ? 1 : 0);
    }
}

void cmd_page(const Args&, Reply& out) {
    out.line("page %d previous %d depth %d", page_current_id(), page_previous_id(),
             page_history_depth());
}

void cmd_keys(const Args&, Reply& out) {
    static constexpr char kStates[] = {'-', 'p', 'h'};  // idle, pressed, held
    // Key n goes to position n - 1, and the extra zeroed byte ends the string. A state outside
    // 0..2 shows as '?' instead of indexing past kStates.
    char states[KEY_BAR_KEYS + 1] = {};
    for (int32_t n = 1; n <= KEY_BAR_KEYS; ++n) {
        const int32_t s = key_bar_state(n);
        states[n - 1] = s >= 0 && s < 3 ? kStates[s] : '?';
    }
    out.line("keys mask 0x%02x states %s swallow %d enabled %d", key_bar_mask(), states,
             key_bar_swallowing() ? 1 : 0, key_bar_enabled() ? 1 : 0);
}

// The histogram as "BOUND:COUNT" per bucket (turns up to BOUND ms and above the bound before),
// the last bucket "more".
void cmd_loop(const Args&, Reply& out) {
    const LoopStats s = main_loop_stats();
    // Microseconds are printed as milliseconds with three padded decimals: 16683 becomes "16.683"
    // and 5007 becomes "5.007".
    out.line("loop turns %llu longest %llu.%03llu ms", static_cast<unsigned long long>(s.turns),
             static_cast<unsigned long long>(s.longest_us / 1000),
             static_cast<unsigned long long>(s.longest_us % 1000));
    char text[160] = "";
    size_t used = 0;
    // snprintf returns the length it needed, so used can pass the end of text when an entry is
    // cut. The test on used then ends the loop before sizeof text - used could wrap round to a
    // huge size.
    for (size_t i = 0; i < LOOP_BUCKETS && used < sizeof text; ++i) {
        const unsigned long long n = s.histogram[i];
        const int w =
            i < std::size(LOOP_BUCKET_MS)
                ? std::snprintf(text + used, sizeof text - used, " %u:%llu", LOOP_BUCKET_MS[i], n)
                : std::snprintf(text + used, sizeof text - used, " more:%llu", n);
        if (w < 0) break;
        used += static_cast<size_t>(w);
    }
    out.line("loop histogram ms%s", text);
}

// The last return serves none and also a value outside the enumeration, so the result is never
// null and can go straight to %s.
const char* loaded_name(SettingsStoreLoaded l) {
    switch (l) {
        case SettingsStoreLoaded::primary:
            return "primary";
        case SettingsStoreLoaded::backup:
            return "backup";
        case SettingsStoreLoaded::none:
            break;
    }
    return "none";
}

const char* source_name(SettingsLoadSource s) {
    switch (s) {
        case SettingsLoadSource::file:
            return "file";
        case SettingsLoadSource::backup:
            return "backup";
        case SettingsLoadSource::defaults:
            break;
    }
    return "defaults";
}

void cmd_store(const Args&, Reply& out) {
    const SettingsStoreStats st = settings_store_stats();
    const SettingsLoadReport r = settings_load_report();
    out.line("store loaded %s record %s sequence %u now %u", loaded_name(st.loaded),
             source_name(r.source), r.loaded_sequence, r.sequence);
    out.line("store written %u failed %u failing %d error %d %s", st.written, st.failed,
             st.failing ? 1 : 0, st.last_error,
             st.last_error != 0 ? std::strerror(st.last_error) : "-");
}

struct Command {
    const char* name;
    const char* help;
    Handler run;
};

// Both help and the lookup in console_command walk this table, so a row here makes a handler
// reachable and listed, in this order.
constexpr Command kCommands[] = {
    {"help", "this list", cmd_help},
    {"version", "platform and version numbers", cmd_version},
    {"live", "ID INSTANCE or NAME [INSTANCE]: one live data record, its name, value and unit",
     cmd_live},
    {"watchdog", "whether the watchdog is enabled", cmd_watchdog},
    {"ioboard", "the I/O board link: state, data valid, versions", cmd_ioboard},
    {"faults",
     "the active faults: group, code, state, source (the first 32); their count, whether the "
     "alarm sounds, and how many were not listed",
     cmd_faults},
    {"frames", "frames presented since start-up, and the clock", cmd_frames},
    {"page", "the current page, the page the last switch left and the history depth", cmd_page},
    {"keys", "the key mask and keys 1..5 (- idle, p pressed, h held), swallow and enabled flags",
     cmd_keys},
    {"loop", "main-loop turns since start, the longest of them, and a histogram of their lengths",
     cmd_loop},
    {"store", "where the settings came from, their sequence, and the writes since start",
     cmd_store},
};

void cmd_help(const Args&, Reply& out) {
    for (const Command& c : kCommands)
        out.line("%s - %s", c.name, c.help);
}

}  // namespace

// Works on a copy, as the line has no ending zero and strtok_r writes into the text it splits. A
// line is cut after 127 bytes, and a blank one gets no answer.
void console_command(const char* line, size_t length, ConsoleReplyFn reply) {
    char text[128];
    if (length >= sizeof text) length = sizeof text - 1;
    std::memcpy(text, line, length);
    text[length] = '\0';
    Args args;
    for (char* save = nullptr; args.count < static_cast<int>(kMaxArgs);) {
        char* word = strtok_r(args.count == 0 ? text : nullptr, " \t\n", &save);
        if (word == nullptr) break;
        args.word[args.count++] = word;
    }
    // A line that starts with '?' is such an answer coming back (a terminal that echoes):
    // answering it would never end.
    if (args.count == 0 || args.word[0][0] == '?') return;
    Reply out(reply);
    for (const Command& c : kCommands) {
        if (std::strcmp(args.word[0], c.name) == 0) {
            c.run(args, out);
            return;
        }
    }
    // The leading '?' is what the check above looks for if this answer is echoed back; %.32s
    // bounds how much of the word is repeated.
    out.line("? %.32s: unknown command (help lists the commands)", args.word[0]);
}
