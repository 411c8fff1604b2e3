# make run   - set up, build and start the program
# make test  - set up, build and run every test
# make check - build and run every test but the long ones
# make bench - the benchmarks
# make bench-i386 - the benchmarks of an i386 build, natively
# make screenshot - the program under Xvfb, screenshot in docs/screenshot.png
# make test-arch ARCH=... - set up, cross-build for another Debian architecture
#   and test it (i386 natively, the others under qemu); make test-arm64 for arm64
# make test-sanitize - every test built with the sanitizers (build-sanitize)
# make test-soft - every test with the software extended arithmetic (build-soft)
BUILD ?= build
ARCH ?=
# all, or check: make test-arch without the long tests, as make check
SUITE ?= all
CMAKE_FLAGS ?=
# ctest's own options for make test and the passes built on it, e.g.
# CTEST_FLAGS="-LE once" to leave out what the plain pass is enough for
# (label once, tests/CMakeLists.txt).
CTEST_FLAGS ?=

.PHONY: all setup setup-test configure build program run test check test-sanitize test-soft test-arch test-arm64 bench bench-i386 screenshot package clean

all: build

# make run installs what the program needs; the tests' own tools only come
# with the targets that use them.
setup:
	@scripts/setup debian-packages.txt

setup-test:
	@scripts/setup debian-packages.txt debian-packages-test.txt

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

# The program alone: what make run needs, without the tests' own tools.
program: configure
	@cmake --build $(BUILD) --target horizon-plot

# The hint only where the program itself said that no window can be opened
# (its one line on standard error, vcl/platform.cpp, which still reaches the
# terminal as it comes); its exit status stays the make's.
run: program
	@log=$$(mktemp); \
	{ status=$$( { { $(BUILD)/horizon-plot; echo $$? >&4; } 2>&1 >&3 | tee "$$log" >&2; } 4>&1 ); } 3>&1; \
	if [ "$$status" -eq 1 ] && grep -q -e 'окно открыть негде' -e 'не удалось запустить оконную систему' "$$log"; then \
	  echo "No window could be opened here. 'make screenshot' runs the program under Xvfb and writes docs/screenshot.png."; \
	fi; rm -f "$$log"; exit $$status

test: setup-test build
	@ctest --test-dir $(BUILD) --output-on-failure -j4 $(CTEST_FLAGS)

# The edit-build-test loop: every test but those labelled long (the
# endurance test, the runs under window managers and compositors;
# tests/CMakeLists.txt). make test and .ci/run still run them all.
check: setup-test build
	@ctest --test-dir $(BUILD) --output-on-failure -j6 -LE long

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer: any report
# fails the test that caused it. tests/lsan.supp lets through the leaks of
# the libraries beneath us, each named by its own frames; their count is not
# printed, since the tests hold what the program writes to standard error to
# its own words.
test-sanitize:
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(MAKE) --no-print-directory test BUILD=$(BUILD)-sanitize CMAKE_FLAGS="$(CMAKE_FLAGS) -DHORIZON_SANITIZE=ON"

# The software extended arithmetic arm64 uses, here in place of the x87: the
# same tests, the same pictures (the endurance test and the event storm are
# left out, tests/CMakeLists.txt).
test-soft:
	@$(MAKE) --no-print-directory test BUILD=$(BUILD)-soft CMAKE_FLAGS="$(CMAKE_FLAGS) -DHORIZON_SOFT_EXTENDED=ON"

# Sets up the architecture's packages itself (scripts/setup-arch); the cross
# build is in $(BUILD)-ARCH.
test-arch:
	@test -n "$(ARCH)" || { echo "make test-arch: name the Debian architecture, e.g. ARCH=i386" >&2; exit 2; }
	@scripts/test-arch $(ARCH) $(BUILD) $(BUILD)-$(ARCH) $(SUITE)

test-arm64:
	@$(MAKE) --no-print-directory test-arch ARCH=arm64

# The redraw with the software extended arithmetic is measured against the
# x87's: a second build of the bench with it.
bench: setup-test build
	@cmake -S . -B $(BUILD)-soft -G Ninja $(CMAKE_FLAGS) -DHORIZON_SOFT_EXTENDED=ON >/dev/null
	@cmake --build $(BUILD)-soft --target redraw_bench
	@scripts/bench $(BUILD) $(BUILD)-soft

# The same on i386, natively: the x87's redraw, and the software
# arithmetic's with our own 128-bit integer, as armhf and armel run it.
bench-i386:
	@scripts/setup-arch i386
	@scripts/cross-configure i386 $(BUILD)-i386
	@cmake --build $(BUILD)-i386 --target horizon-plot redraw_bench startup_bench startup_floor bare_window
	@scripts/cross-configure i386 $(BUILD)-i386-soft -DHORIZON_SOFT_EXTENDED=ON
	@cmake --build $(BUILD)-i386-soft --target redraw_bench
	@scripts/bench $(BUILD)-i386 $(BUILD)-i386-soft

screenshot: setup-test build
	@scripts/screenshot $(BUILD) docs/screenshot.png

package: setup-test build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-soft $(BUILD)-*
