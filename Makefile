# make run   - set up, build and start the program
# make test  - set up, build and run every test
# make bench - the benchmarks
# make screenshot - the program under Xvfb, screenshot in docs/screenshot.png
# make test-arm64 - set up, cross-build for arm64 and test it under qemu
BUILD ?= build
BUILD_ARM64 ?= build-arm64
CMAKE_FLAGS ?=

.PHONY: all setup setup-test configure build program run test test-arm64 bench screenshot package clean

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

run: program
	@$(BUILD)/horizon-plot || { status=$$?; \
	  if [ $$status -eq 1 ]; then \
	    echo "No window could be opened here. 'make screenshot' runs the program under Xvfb and writes docs/screenshot.png."; \
	  fi; exit $$status; }

test: setup-test build
	@ctest --test-dir $(BUILD) --output-on-failure -j4

# Sets up the arm64 packages itself (scripts/setup-arm64).
test-arm64:
	@scripts/test-arm64 $(BUILD) $(BUILD_ARM64)

# The redraw with the software extended arithmetic is measured against the
# x87's: a second build of the bench with it.
bench: setup-test build
	@cmake -S . -B $(BUILD)-soft -G Ninja $(CMAKE_FLAGS) -DHORIZON_SOFT_EXTENDED=ON >/dev/null
	@cmake --build $(BUILD)-soft --target redraw_bench
	@scripts/bench $(BUILD) $(BUILD)-soft

screenshot: setup-test build
	@scripts/screenshot $(BUILD) docs/screenshot.png

package: setup-test build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD_ARM64)
