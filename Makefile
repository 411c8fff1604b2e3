# make run   - set up, build and start the program
# make test  - set up, build and run every test
# make bench - the benchmarks
# make screenshot - the program under Xvfb, screenshot in docs/screenshot.png
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test bench screenshot package clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@$(BUILD)/horizon-plot || { status=$$?; \
	  if [ $$status -eq 1 ]; then \
	    echo "No window could be opened here. 'make screenshot' runs the program under Xvfb and writes docs/screenshot.png."; \
	  fi; exit $$status; }

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j4

bench: build
	@scripts/bench $(BUILD)

screenshot: build
	@scripts/screenshot $(BUILD) docs/screenshot.png

package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
