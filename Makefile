# make run    runs the display in the simulator
# make test   builds and runs every test (plain, AddressSanitizer+UBSan, ThreadSanitizer, the fuzz
#             smoke run), each stage with its time; which test runs where is listed at test:
# make test-arm, make test-vm, make test-vm-arm   the board build and the kernel test VMs (CI)
# make bench  builds and runs the benchmarks
# make fuzz   runs every fuzz target for FUZZ_SECONDS (600) each and prints what they found
# make powercut, make faults, make soak   the reliability campaigns (see the README)
# make package  the Debian packages of the board (armhf) and the desktop, checked with lintian
# make screens  walks the display through its pages on both platforms, in every language, and
#               writes contact sheets under build/screens/
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The tests mostly wait on the programs they drive (helmsim and the display at 60 Hz) rather
# than compute: a core carries four at once. The board's tests compute under qemu-user: JOBS.
TEST_JOBS ?= $(shell n=$$(($(JOBS) * 4)); echo $$((n > 32 ? 32 : n)))
STAGE := scripts/stage
BUILD ?= build
SIMROOT ?= $(BUILD)/simroot

# What runs on the build machine in every build, the board's included: the tools, the fonts the
# display embeds, and the artwork converter (a native program) with its SVG rasteriser.
TOOL_PACKAGES := cmake ninja-build g++ pkg-config libpng-dev fonts-dejavu-core fonts-noto-extra \
  librsvg2-bin
# The build tree holds the tests too, so configuring it needs the test framework.
BUILD_PACKAGES := $(TOOL_PACKAGES) libfreetype-dev libts-dev libsysfs-dev libsocketcan-dev \
  libsdl2-dev libgtest-dev libgmock-dev
# dpkg-dev: the desktop package's test builds it, with its dependencies from dpkg-shlibdeps;
# systemd: systemd-analyze checks the board's service; xvfb and xdotool: the window's test
# opens helmsim view on a virtual screen and presses its keys.
TEST_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-14-dev dpkg-dev systemd xvfb xdotool
FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS ?= 30
# The AddressSanitizer+UBSan tree is built with clang and holds the fuzz targets too: one
# instrumented build serves the tests and the fuzzers (libFuzzer needs clang).
ASAN_BUILD := build-asan
CONFIGURE_ASAN = $(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHELM_SANITIZE=address -DHELM_FUZZ=ON
SCREEN_JOBS ?= 4
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev valgrind
SCREEN_PACKAGES := $(BUILD_PACKAGES) imagemagick
# The kernel test VM: Debian's own kernel and its modules, QEMU, and busybox for the VM's shell.
VM_PACKAGES := $(BUILD_PACKAGES) qemu-system-x86 linux-image-amd64 busybox-static cpio kmod
# The board build's VM: Debian's armmp kernel for armhf and QEMU's ARM machines. busybox-static of
# armhf cannot be installed beside the native one; tests/vm/run-vm unpacks it (apt-get download).
VM_ARM_PACKAGES := $(VM_PACKAGES) qemu-system-arm linux-image-armmp:armhf

CONFIGURE = cmake -S . -G Ninja -Wno-dev

.PHONY: all build run test test-plain test-asan test-tsan test-fuzz fuzz fuzz-build test-arm test-vm \
  test-vm-arm arm bench screens clean ensure-test-packages powercut faults soak package

all: build

build:
	@scripts/ensure-packages $(BUILD_PACKAGES)
	@$(CONFIGURE) -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the programs it runs (helmsim writes the board's firmware image itself), so that the
# display shows before the tests are built.
run:
	@scripts/ensure-packages $(BUILD_PACKAGES)
	@$(CONFIGURE) -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target helmdisplay helmsim
	@[ -d $(SIMROOT) ] || $(BUILD)/sim/helmsim root $(SIMROOT)
	@echo "Screenshot: $(BUILD)/sim/helmsim shot $(SIMROOT) shot.png   (Ctrl-C stops the display)"
	@# With a display, the window on the panel runs beside the simulation and closes with it.
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  (sleep 1; exec $(BUILD)/sim/helmsim view $(SIMROOT)) & view=$$!; trap 'kill $$view 2>/dev/null' EXIT; \
	  $(BUILD)/sim/helmsim run $(SIMROOT); \
	else $(BUILD)/sim/helmsim run $(SIMROOT); fi

# Where each test runs (its label, from helm_test in tests/CMakeLists.txt):
#   test-plain  unit, threaded, system, threaded-system: everything but the slow system tests
#   test-asan   everything, the slow system tests included, under AddressSanitizer+UBSan
#   test-tsan   threaded, threaded-system, under ThreadSanitizer
#   test-fuzz   every fuzz target for FUZZ_TEST_SECONDS, JOBS at a time (the ASan tree's build)
#   test-arm    unit, threaded (the board build has no helmsim), under qemu-user
test:
	@$(STAGE) "plain build and tests" $(MAKE) --no-print-directory test-plain
	@$(STAGE) "AddressSanitizer+UBSan build and tests" $(MAKE) --no-print-directory test-asan
	@$(STAGE) "ThreadSanitizer build and tests" $(MAKE) --no-print-directory test-tsan
	@$(STAGE) "fuzz smoke run" $(MAKE) --no-print-directory test-fuzz

# Each part of make test also runs on its own on a fresh machine.
test-plain test-asan test-tsan test-fuzz: ensure-test-packages

ensure-test-packages:
	@scripts/ensure-packages $(TEST_PACKAGES)

test-plain:
	@$(CONFIGURE) -B build >/dev/null
	@cmake --build build -j $(JOBS)
	@ctest --test-dir build --output-on-failure -j $(TEST_JOBS) -LE '^slow$$'

test-asan:
	@$(CONFIGURE_ASAN) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# The threaded tests, and the one system test of this tree: the whole display built with TSan.
test-tsan:
	@$(CONFIGURE) -B build-tsan -DHELM_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target threaded_tests
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(TEST_JOBS) -L '^threaded'

fuzz-build:
	@scripts/ensure-packages $(TEST_PACKAGES)
	@$(CONFIGURE_ASAN) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target fuzz_targets

# Each fuzz target runs for FUZZ_TEST_SECONDS from the seeds in tests/fuzz/corpus, its new
# inputs in a temporary folder, JOBS targets at a time (each fuzzer is one process on one
# core); any crash fails the run.
test-fuzz: fuzz-build
	@scripts/fuzz-run $(ASAN_BUILD) $(FUZZ_TEST_SECONDS) short $(JOBS)

# The campaign: FUZZ_SECONDS per target, the inputs it finds kept in build-asan/fuzz-corpus.
fuzz: fuzz-build
	@scripts/fuzz-run $(ASAN_BUILD) $(FUZZ_SECONDS) campaign $(JOBS)

# Plants each fault of tests/mutants.txt in turn in a scratch copy of the tree (build-mutants/),
# runs its named tests and the whole plain suite, and reports which tests caught it and which
# faults survived; MUTANTS=name,name plants only those. Long, so not part of make test or CI.
.PHONY: mutants
mutants: ensure-test-packages
	@scripts/ensure-packages python3
	@scripts/mutants --jobs $(JOBS) $(if $(MUTANTS),--only $(MUTANTS))

# The reliability campaigns drive the real display under helmsim for minutes to hours, so they
# are not part of make test. Each prints its figures and fails on any fault it finds; the
# config-folder cases mount a small tmpfs, which needs root.
POWERCUT_KILLS ?= 1000
SOAK_SECONDS ?= 3600

powercut faults soak: ensure-test-packages
	@$(CONFIGURE) -B build >/dev/null
	@cmake --build build -j $(JOBS) --target $@
	@POWERCUT_KILLS=$(POWERCUT_KILLS) SOAK_SECONDS=$(SOAK_SECONDS) build/tests/reliability/$@

# The board build: helmdisplay and lcdflood for 32-bit ARM Linux (hard float) in build-arm/.
arm:
	@scripts/ensure-packages $(TOOL_PACKAGES)
	@scripts/ensure-armhf
	@cmake --preset arm -Wno-dev >/dev/null
	@cmake --build build-arm -j $(JOBS) --target helmdisplay lcdflood
	@arm-linux-gnueabihf-strip -o build-arm/helmdisplay.stripped build-arm/helmdisplay
	@echo "board programs: build-arm/helmdisplay build-arm/tools/lcdflood/lcdflood" \
	  "(stripped helmdisplay: $$(stat -c %s build-arm/helmdisplay.stripped) bytes)"

# The Debian packages, each in its tree's packages/: helmdisplay (armhf, the board's programs and
# service, from build-arm/) and helmsim (the desktop's simulator with its display, from BUILD).
# Only the packaged programs are built; lintian fails the target on an error.
package:
	@scripts/ensure-packages $(BUILD_PACKAGES) dpkg-dev lintian
	@scripts/ensure-armhf
	@$(CONFIGURE) -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target helmdisplay helmsim
	@cmake --preset arm -Wno-dev >/dev/null
	@cmake --build build-arm -j $(JOBS) --target helmdisplay lcdflood
	@scripts/package $(BUILD) build-arm

# The unit tests, cross-built and run on an emulated ARM CPU.
test-arm: arm
	@cmake --build build-arm -j $(JOBS)
	@ctest --test-dir build-arm --output-on-failure -j $(JOBS)

# The real program on a real kernel: Debian's kernel under QEMU, with the kernel's own drivers
# for the panel, watchdog, EEPROM, CAN and serial ports, on both platforms (tests/vm/run-vm).
test-vm:
	@scripts/ensure-packages $(VM_PACKAGES)
	@$(CONFIGURE) -B build >/dev/null
	@cmake --build build -j $(JOBS) --target helmdisplay lcdflood helmsim vm_tools vm_uname vm_watchdog
	@status=0; for product in 0 256; do \
	  echo "kernel test VM, product $$product"; \
	  tests/vm/run-vm build --product $$product || status=1; \
	done; exit $$status

# The board build's programs (helmsim included, preset arm-vm) on Debian's armmp kernel under
# qemu-system-arm -M virt, as far as that kernel and machine have the board's devices (the README
# lists them); the native build draws the simulated panel the VM's panel is compared with.
test-vm-arm:
	@scripts/ensure-packages $(TOOL_PACKAGES)
	@scripts/ensure-armhf
	@scripts/ensure-packages $(VM_ARM_PACKAGES)
	@$(CONFIGURE) -B build >/dev/null
	@cmake --build build -j $(JOBS) --target helmdisplay helmsim vm_tools
	@cmake --preset arm-vm -Wno-dev >/dev/null
	@cmake --build build-arm-vm -j $(JOBS) --target helmdisplay lcdflood helmsim vm_tools vm_uname vm_watchdog
	@# Only the small panel: the one display of this kernel with a 16-bit mode (cirrus) takes
	@# framebuffers up to 1024 lines, too few for three 800 x 480 panels.
	@tests/vm/run-vm build-arm-vm --arch arm --host build --product 0

# The board's figures (bench_board) run the board build and its probe under qemu-user.
bench:
	@scripts/ensure-packages $(BENCH_PACKAGES)
	@scripts/ensure-armhf
	@$(CONFIGURE) -B build-bench -DCMAKE_BUILD_TYPE=Release -DHELM_BENCH=ON -DHELM_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@cmake --preset arm -Wno-dev -DHELM_BENCH=ON >/dev/null
	@cmake --build build-arm -j $(JOBS) --target helmdisplay board_probe
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

screens:
	@scripts/ensure-packages $(SCREEN_PACKAGES)
	@$(CONFIGURE) -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target helmdisplay helmsim
	@scripts/screens $(BUILD) $(SCREEN_JOBS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-arm build-arm-vm
