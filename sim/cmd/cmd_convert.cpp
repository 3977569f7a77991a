// helmsim convert IN OUT --format candump|messages|pcap: a recording in any form canplay reads
// (a candump log, a SocketCAN pcap or pcapng, gateway frame lines, NMEA 2000 message lines,
// mixed text) written in another, without replaying it: every frame keeps its time. IN and OUT
// may be "-" for standard input and output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/bus/canlog.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// As much as canplay takes.
constexpr size_t kMaxInput = 256u << 20;

constexpr SimOption kOptions[] = {
    {"--format", "candump|messages|pcap",
     "candump log lines, NMEA 2000 message lines (fast packets reassembled) or a SocketCAN pcap "
     "capture"},
};

enum class Form { candump, messages, pcap };

// The output and how many lines or records it holds.
std::string convert(const std::vector<CanLogFrame>& frames, Form form, size_t* count) {
    std::string out;
    *count = 0;
    switch (form) {
        case Form::candump:
            for (const CanLogFrame& f : frames) {
                // The frame's own time goes into the line. The interface name is "can1" for every
                // frame, whichever bus it was recorded on.
                out += canlog_format_candump(f.frame, f.time_us, "can1") + "\n";
                ++*count;
            }
            break;
        case Form::messages: {
            // One state is carried through the whole recording, because a fast packet's frames can
            // have other frames between them. The frames have to be fed in recorded order.
            CanLogReassembly reassembly;
            N2kLogMessage m;
            for (const CanLogFrame& f : frames) {
                // A frame that completes no message adds no line, so the count can be well below
                // the number of frames: a message spread over three frames gives one line, at the
                // third.
                if (!canlog_reassemble(&reassembly, f.frame, f.time_us, &m)) continue;
                out += canlog_format_message(m) + "\n";
                ++*count;
            }
            break;
        }
        case Form::pcap:
            // A capture is built from all frames in one call, so its count is taken from the
            // frames and not added up in a loop.
            out = canlog_write_pcap(frames);
            *count = frames.size();
            break;
    }
    return out;
}

// Returns false with the reason in *why, which is left alone on success. The bytes are complete
// before this is called, so a recording that can't be read or converted never truncates an
// existing OUT.
bool write_output(const std::string& path, const std::string& bytes, std::string* why) {
    if (path == "-") {
        // The flush belongs to the test: stdout is buffered, so a short output can be accepted by
        // fwrite and fail only when it is really written.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
            std::fflush(stdout) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    if (sim_is_dir(path)) {
        *why = "it is a directory";
        return false;
    }
    // "wb" empties an existing file. IN and OUT may name the same file, since the input was read
    // to its end before this point.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Kept now because fclose below may overwrite errno, and with it the reason for a short write.
    const int e = errno;
    // fclose comes first in the condition so that the file is closed even after a failed write. It
    // also flushes what is still buffered, so its failure counts as a failed write. If the write
    // went through, errno is from fclose; otherwise the saved value is the cause. A partly written
    // file stays in place.
    if (std::fclose(f) != 0 || !written) {
        *why = std::strerror(written ? errno : e);
        return false;
    }
    return true;
}

}  // namespace

const SimUsage cmd_convert_usage = {
    "convert",
    "IN OUT",
    2,
    2,
    kOptions,
    "writes a recording canplay reads (IN, or - for standard input) in another form to OUT (or "
    "- for standard output), its times kept, without replaying it"};

int cmd_convert(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_convert_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string* format = args.value("--format");
    // The usage table lists --format as an option, so a missing one is caught here; there is no
    // default form.
    if (format == nullptr) return sim_args_refuse(cmd_convert_usage, "missing --format");
    // Has no initial value: each branch below either sets it or returns, and a new branch must do
    // the same.
    Form form;
    if (*format == "candump") {
        form = Form::candump;
    } else if (*format == "messages") {
        form = Form::messages;
    } else if (*format == "pcap") {
        form = Form::pcap;
    } else {
        return sim_args_refuse(cmd_convert_usage, "--format takes candump, messages or pcap");
    }
    const std::string& in = args.operands[0];
    const std::string& out = args.operands[1];
    std::string input, why;
    if (!sim_read_input(in, kMaxInput, &input, &why)) {
        std::fprintf(stderr, "helmsim convert: cannot read %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    std::vector<CanLogFrame> frames;
    unsigned skipped = 0;
    bool capture = false;
    if (!canlog_read_any(input, &frames, &skipped, &capture, &why)) {
        std::fprintf(stderr, "helmsim convert: %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    // The text can be up to 256 MiB and is no longer needed, so it is let go before the output, of
    // similar size, is built. clear() alone would keep the capacity.
    input.clear();
    input.shrink_to_fit();
    // Reading can succeed and still find no frame, for instance in a text whose lines were all
    // skipped. That ends with 1 before OUT is opened.
    if (frames.empty()) {
        std::fprintf(stderr,
                     "helmsim convert: nothing to convert in %s (%u lines skipped): neither "
                     "candump lines, a SocketCAN capture, gateway frame lines nor NMEA 2000 "
                     "message lines\n",
                     in.c_str(), skipped);
        return 1;
    }
    size_t count = 0;
    const std::string bytes = convert(frames, form, &count);
    if (!write_output(out, bytes, &why)) {
        std::fprintf(stderr, "helmsim convert: cannot write %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    // On standard error: standard output may be the converted recording itself.
    std::fprintf(stderr, "helmsim convert: %zu frames, %u lines skipped; %zu %s written to %s\n",
                 frames.size(), skipped, count,
                 form == Form::pcap       ? "records"
                 : form == Form::messages ? "message lines"
                                          : "candump lines",
                 out == "-" ? "standard output" : out.c_str());
    return 0;
}
