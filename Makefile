# make run   — install what is missing, build, start the IDE (arguments in ARGS)
# make test  — install what is missing, build, run every test
# make bench — build and run the benchmarks
BUILD_DIR := build
JOBS ?= $(shell nproc)
ARGS ?=
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all setup configure build run test bench clean

all: build

setup:
	@scripts/setup

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/corvane $(ARGS)

# Tests run with a throw-away HOME and XDG folders, on a virtual display with a private session bus.
test: build
	@rm -rf $(BUILD_DIR)/test-home && mkdir -p $(BUILD_DIR)/test-home
	HOME=$(abspath $(BUILD_DIR))/test-home \
	XDG_CONFIG_HOME=$(abspath $(BUILD_DIR))/test-home/.config \
	XDG_DATA_HOME=$(abspath $(BUILD_DIR))/test-home/.local/share \
	XDG_CACHE_HOME=$(abspath $(BUILD_DIR))/test-home/.cache \
	xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done
	@echo "== start-up"; runner/bench/startup_time $(BUILD_DIR)/bin/corvane

clean:
	rm -rf $(BUILD_DIR)/bin $(BUILD_DIR)/tests $(BUILD_DIR)/bench $(BUILD_DIR)/CMakeFiles $(BUILD_DIR)/build.ninja $(BUILD_DIR)/CMakeCache.txt
