// insncount: a qemu-user plugin that counts the guest instructions each emulated thread
// executes and, whenever a thread enters one of the named functions of the program, notes
// that thread's count so far. The differences between such notes are the instructions of a
// main-loop turn, of a received frame, of a composition: counted on the emulated processor,
// whatever the machine running the emulator is doing.
//
//   qemu-arm -plugin libinsncount.so,out=FILE,mark=page_frame_step,mark=lcd_flip PROGRAM
//
// FILE gets one line per marker ("marker INDEX NAME ADDRESS"), one per entry into a marked
// function ("hit THREAD MARKER COUNT CALLS NUMBER:CALLS...", THREAD being the emulator's index
// of the guest thread, COUNT its instructions so far, CALLS its system calls so far, then so far
// by system call number) and at the end one per thread ("total THREAD COUNT"). A name
// is a plain C symbol or a C++ free function without namespace, matched by its mangled prefix
// (_Z15page_frame_step...); the functions are found in the program's own symbol table.
//
// With profile=PFILE,profile_skip=N,profile_turns=T it also writes to PFILE the instructions
// per function (libraries included) that the thread entering the first marker executed from
// its (N+1)-th entry of it to its (N+T+1)-th: a profile of T turns of that thread's loop.
// profile_stop=K also closes the window whenever that thread enters marker K, until its next
// entry of marker 0 (for stretches that end elsewhere than where the next one starts).
// profile_heaviest=1 writes the profile of the window's heaviest turn alone.
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_api.h"
#include "profile.h"

extern "C" {
__attribute__((visibility("default"))) extern const int qemu_plugin_version;
const int qemu_plugin_version = 1;
}

namespace {

// Guest threads are numbered from 0; a number is reused once its thread has ended.
constexpr unsigned kMaxThreads = 1024;
constexpr size_t kFlushBytes = 1 << 16;
// System call numbers counted one by one; higher ones count in the total only.
constexpr int kSyscallNumbers = 512;

struct Marker {
    std::string name;
    uint64_t address = 0;  // run-time address, 0 while not found
};

struct Counter {
    uint64_t counts[kMaxThreads] = {};
    uint64_t syscalls[kMaxThreads] = {};
    uint32_t by_number[kMaxThreads][kSyscallNumbers] = {};
    std::vector<Marker> markers;
    int fd = -1;
    pid_t pid = 0;  // a forked child inherits the plugin but must not write the file
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    std::string pending;
    // The profile's window: the thread, its entries of marker 0 so far, and the entries that
    // open and close the window.
    std::string profile_path;
    uint64_t profile_skip = 0, profile_turns = 0;
    size_t profile_stop = SIZE_MAX;
    unsigned profile_thread = kMaxThreads;
    uint64_t profile_entries = 0;
    bool profiling = false;
};

Counter g;

void flush_locked() {
    if (g.fd < 0 || getpid() != g.pid) {
        g.pending.clear();
        return;
    }
    const char* p = g.pending.data();
    size_t left = g.pending.size();
    while (left > 0) {
        const ssize_t n = write(g.fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    g.pending.clear();
}

void emit(const std::string& line) {
    pthread_mutex_lock(&g.lock);
    g.pending += line;
    if (g.pending.size() >= kFlushBytes) flush_locked();
    pthread_mutex_unlock(&g.lock);
}

void on_block(unsigned int thread, void* instructions) {
    if (thread < kMaxThreads) g.counts[thread] += reinterpret_cast<uintptr_t>(instructions);
}

void on_syscall(qemu_plugin_id_t, unsigned int thread, int64_t num, uint64_t, uint64_t, uint64_t,
                uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
    if (thread >= kMaxThreads) return;
    g.syscalls[thread]++;
    if (num >= 0 && num < kSyscallNumbers) g.by_number[thread][num]++;
}

void on_profiled_block(unsigned int thread, void* block) {
    auto* b = static_cast<ProfileBlock*>(block);
    if (thread >= kMaxThreads) return;
    g.counts[thread] += b->instructions;
    if (g.profiling && thread == g.profile_thread) profile_count(b);
}

void on_marker(unsigned int thread, void* index) {
    if (thread >= kMaxThreads) return;
    if (!g.profile_path.empty() && reinterpret_cast<size_t>(index) == 0) {
        if (g.profile_thread == kMaxThreads) g.profile_thread = thread;
        if (thread == g.profile_thread) {
            if (g.profiling) profile_turn_end();
            ++g.profile_entries;
            g.profiling = g.profile_entries > g.profile_skip &&
                          g.profile_entries <= g.profile_skip + g.profile_turns;
        }
    }
    if (reinterpret_cast<size_t>(index) == g.profile_stop && thread == g.profile_thread &&
        g.profiling) {
        profile_turn_end();
        g.profiling = false;
    }
    std::string line(96, '\0');
    line.resize(static_cast<size_t>(std::snprintf(
        line.data(), line.size(), "hit %u %zu %llu %llu", thread, reinterpret_cast<size_t>(index),
        static_cast<unsigned long long>(g.counts[thread]),
        static_cast<unsigned long long>(g.syscalls[thread]))));
    for (int n = 0; n < kSyscallNumbers; ++n) {
        if (g.by_number[thread][n] == 0) continue;
        char item[32];
        std::snprintf(item, sizeof item, " %d:%u", n, g.by_number[thread][n]);
        line += item;
    }
    line += '\n';
    emit(line);
}

void resolve_once();

void on_translate(qemu_plugin_id_t, qemu_plugin_tb* tb) {
    resolve_once();
    const size_t n = qemu_plugin_tb_n_insns(tb);
    // The whole block is counted when it starts: the difference between two entries of one
    // function on one thread is exact whenever blocks run to their end, which they do but
    // for faults and signals.
    if (g.profile_path.empty()) {
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS,
                                             reinterpret_cast<void*>(static_cast<uintptr_t>(n)));
    } else {
        const uint64_t start = n > 0 ? qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, 0)) : 0;
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_profiled_block, QEMU_PLUGIN_CB_NO_REGS,
                                             profile_block(start, static_cast<uint32_t>(n)));
    }
    for (size_t i = 0; i < n; ++i) {
        qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        const uint64_t at = qemu_plugin_insn_vaddr(insn);
        for (size_t m = 0; m < g.markers.size(); ++m) {
            if (g.markers[m].address != 0 && g.markers[m].address == at) {
                qemu_plugin_register_vcpu_insn_exec_cb(insn, on_marker, QEMU_PLUGIN_CB_NO_REGS,
                                                       reinterpret_cast<void*>(m));
            }
        }
    }
}

void on_exit(qemu_plugin_id_t, void*) {
    pthread_mutex_lock(&g.lock);
    for (unsigned t = 0; t < kMaxThreads; ++t) {
        if (g.counts[t] == 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, "total %u %llu\n", t,
                      static_cast<unsigned long long>(g.counts[t]));
        g.pending += line;
    }
    flush_locked();
    pthread_mutex_unlock(&g.lock);
    if (!g.profile_path.empty() && getpid() == g.pid &&
        !profile_write(g.profile_path, qemu_plugin_path_to_binary(), qemu_plugin_start_code()))
        qemu_plugin_outs("insncount: cannot write the profile\n");
}

bool name_matches(const char* symbol, const std::string& name) {
    if (std::strchr(symbol, '.') != nullptr) return false;  // compiler clones (.part, .isra)
    if (name == symbol) return true;
    const std::string mangled = "_Z" + std::to_string(name.size()) + name;
    return std::strncmp(symbol, mangled.c_str(), mangled.size()) == 0;
}

// Thumb code addresses (function symbols) have their lowest bit set; the
// instructions start one below.
uint64_t thumb_clear(uint64_t address) {
    return address & ~uint64_t{1};
}

// Symbols of the ELF file in memory: 32-bit (the board) or 64-bit (the build machine).
template <typename Ehdr, typename Phdr, typename Shdr, typename Sym>
bool find_symbols(const uint8_t* file, size_t size) {
    if (size < sizeof(Ehdr)) return false;
    const auto* eh = reinterpret_cast<const Ehdr*>(file);
    if (eh->e_phoff == 0 || eh->e_phoff + uint64_t{eh->e_phnum} * sizeof(Phdr) > size) return false;
    const auto* segments = reinterpret_cast<const Phdr*>(file + eh->e_phoff);
    uint64_t code = UINT64_MAX;
    for (unsigned i = 0; i < eh->e_phnum; ++i) {
        if (segments[i].p_type == PT_LOAD && (segments[i].p_flags & PF_X) != 0 &&
            segments[i].p_vaddr < code)
            code = segments[i].p_vaddr;
    }
    if (code == UINT64_MAX) return false;
    const uint64_t bias = qemu_plugin_start_code() - code;
    if (eh->e_shoff == 0 || eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Shdr) > size) return false;
    const auto* sections = reinterpret_cast<const Shdr*>(file + eh->e_shoff);
    for (unsigned s = 0; s < eh->e_shnum; ++s) {
        const Shdr& sh = sections[s];
        if (sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM) continue;
        if (sh.sh_link >= eh->e_shnum || sh.sh_offset + sh.sh_size > size) continue;
        const Shdr& strings = sections[sh.sh_link];
        if (strings.sh_offset + strings.sh_size > size) continue;
        const auto* syms = reinterpret_cast<const Sym*>(file + sh.sh_offset);
        const size_t count = sh.sh_size / sizeof(Sym);
        for (size_t i = 0; i < count; ++i) {
            const Sym& sym = syms[i];
            if ((sym.st_info & 0xF) != STT_FUNC || sym.st_value == 0 ||
                sym.st_name >= strings.sh_size)
                continue;
            const char* symbol =
                reinterpret_cast<const char*>(file + strings.sh_offset + sym.st_name);
            for (Marker& m : g.markers) {
                if (m.address == 0 && name_matches(symbol, m.name))
                    m.address = thumb_clear(sym.st_value) + bias;
            }
        }
    }
    return true;
}

bool resolve_markers() {
    const char* path = qemu_plugin_path_to_binary();
    const int fd = path != nullptr ? open(path, O_RDONLY) : -1;
    if (fd < 0) return false;
    struct stat st {};
    std::vector<uint8_t> file;
    if (fstat(fd, &st) == 0 && st.st_size > EI_NIDENT) {
        file.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < file.size()) {
            const ssize_t n = read(fd, file.data() + got, file.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        file.resize(got);
    }
    close(fd);
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return false;
    // The program may be position independent: where its code starts tells where it was loaded
    // (the entry point the emulator reports is its dynamic loader's).
    if (file[EI_CLASS] == ELFCLASS32)
        return find_symbols<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(file.data(),
                                                                           file.size());
    if (file[EI_CLASS] == ELFCLASS64)
        return find_symbols<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(file.data(),
                                                                           file.size());
    return false;
}

// The program is loaded after the plugin is installed: its symbols are looked up when its first
// block (its loader's) is translated, before any of its own code runs.
pthread_once_t g_resolved = PTHREAD_ONCE_INIT;

void resolve_and_report() {
    if (!g.markers.empty() && !resolve_markers())
        qemu_plugin_outs("insncount: cannot read the program's symbols\n");
    for (size_t m = 0; m < g.markers.size(); ++m) {
        char line[256];
        std::snprintf(line, sizeof line, "marker %zu %s 0x%llx\n", m, g.markers[m].name.c_str(),
                      static_cast<unsigned long long>(g.markers[m].address));
        emit(line);
    }
}

void resolve_once() {
    pthread_once(&g_resolved, resolve_and_report);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                                          const qemu_info_t* info,
                                                                          int argc, char** argv) {
    if (info != nullptr && info->system_emulation) {
        qemu_plugin_outs("insncount: user mode only\n");
        return -1;
    }
    const char* out = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "out=", 4) == 0) {
            out = argv[i] + 4;
        } else if (std::strncmp(argv[i], "mark=", 5) == 0) {
            g.markers.push_back(Marker{argv[i] + 5, 0});
        } else if (std::strncmp(argv[i], "profile=", 8) == 0) {
            g.profile_path = argv[i] + 8;
        } else if (std::strncmp(argv[i], "profile_skip=", 13) == 0) {
            g.profile_skip = std::strtoull(argv[i] + 13, nullptr, 10);
        } else if (std::strncmp(argv[i], "profile_turns=", 14) == 0) {
            g.profile_turns = std::strtoull(argv[i] + 14, nullptr, 10);
        } else if (std::strcmp(argv[i], "profile_heaviest=1") == 0) {
            profile_heaviest_only();
        } else if (std::strncmp(argv[i], "profile_stop=", 13) == 0) {
            g.profile_stop = std::strtoull(argv[i] + 13, nullptr, 10);
        } else {
            qemu_plugin_outs(
                "insncount: arguments are out=FILE, mark=FUNCTION, profile=FILE, "
                "profile_skip=N, profile_turns=T, profile_stop=K and profile_heaviest=1\n");
            return -1;
        }
    }
    if (out == nullptr) {
        qemu_plugin_outs("insncount: out=FILE is required\n");
        return -1;
    }
    g.fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (g.fd < 0) {
        qemu_plugin_outs("insncount: cannot open the output file\n");
        return -1;
    }
    g.pid = getpid();
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
    return 0;
}
