# make run        — install what is missing, build, start the IDE (arguments in ARGS)
# make test       — install what is missing, build, run every test
# make bench      — build and run the benchmarks
# make sanitize   — every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# make fuzz       — build the libFuzzer targets with clang and run each for a bounded time
# make build-time — the compile and link seconds of the last build, and its slowest steps
# make check      — the tree's layout (clang-format), the one-way includes inside each package,
#                   names private to a file that clash with another file's of its folder, any count of
#                   the machine's processors outside base/, and small private functions whose
#                   bodies copy another's of the same package
BUILD_DIR := build
SANITIZE_DIR := build-sanitize
FUZZ_DIR := build-fuzz
# Parallel jobs: the processors this make may use (its affinity set, lowered by a CPU quota).
JOBS ?= $(or $(shell scripts/usable-processors 2>/dev/null),$(shell nproc))
ARGS ?=
BUILD_TYPE ?= RelWithDebInfo
# Seconds of fuzzing in all, shared by the targets.
FUZZ_SECONDS ?= 240

.PHONY: all setup setup-fuzz setup-bench configure build run test bench sanitize fuzz build-time check clean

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

# The environment of every test and benchmark run in build folder $(1): a throw-away HOME and XDG
# folders inside it (named $(2), test-home unless given), made afresh by fresh_home.
home_of = $(abspath $(1))/$(or $(2),test-home)
fresh_home = rm -rf $(call home_of,$(1),$(2)) && mkdir -p $(call home_of,$(1),$(2))
test_env = HOME=$(call home_of,$(1),$(2)) \
	XDG_CONFIG_HOME=$(call home_of,$(1),$(2))/.config \
	XDG_DATA_HOME=$(call home_of,$(1),$(2))/.local/share \
	XDG_CACHE_HOME=$(call home_of,$(1),$(2))/.cache

# Runs every test of build folder $(1) in that environment, on a virtual display with a private
# session bus; $(2) is the time one test may take, in seconds, and $(3) more variables to set.
define run_tests
	@$(call fresh_home,$(1))
	$(3) $(call test_env,$(1)) \
	xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
	ctest --test-dir $(1) --output-on-failure -j $(JOBS) --timeout $(2)
endef

test: build
	$(call run_tests,$(BUILD_DIR),300)

# nginx and wrk, which the file server's benchmark measures against, and Chromium, which the small
# screen's does, are needed here only.
setup-bench:
	@scripts/setup deps/debian.txt deps/debian-bench.txt

# The benchmarks, like the tests, keep their caches and settings in a throw-away HOME.
bench_env = $(call test_env,$(BUILD_DIR),bench-home)
bench: setup-bench configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench ryx-serve
	@$(call fresh_home,$(BUILD_DIR),bench-home)
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $(bench_env) $$b --benchmark_min_time=0.2; done
	@echo "== file server"; $(bench_env) scripts/bench-file-server $(BUILD_DIR)
	@echo "== small screen against Chromium"; $(bench_env) scripts/bench-small-screen-chromium $(BUILD_DIR)
	@echo "== start-up"; $(bench_env) runner/bench/startup_time $(BUILD_DIR)/bin/corvane

# Leak checking stays off: GLib, fontconfig and Pango keep caches for the life of the process
# that LeakSanitizer would report at every exit.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1

$(SANITIZE_DIR)/build.ninja: CMakeLists.txt | setup
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCORVANE_SANITIZE=ON

sanitize: $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	$(call run_tests,$(SANITIZE_DIR),900,$(SANITIZE_ENV))

# clang and its sanitizer and fuzzer run-times are needed here only.
setup-fuzz:
	@scripts/setup deps/debian.txt deps/debian-fuzz.txt

$(FUZZ_DIR)/build.ninja: CMakeLists.txt | setup-fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON

fuzz: setup-fuzz $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz
	@$(call fresh_home,$(FUZZ_DIR))
	$(call test_env,$(FUZZ_DIR)) scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

check: setup
	scripts/check-format
	scripts/check-layers
	scripts/check-unity-names
	scripts/check-processor-count
	scripts/check-copied-helpers

build-time:
	@scripts/build-time $(BUILD_DIR)/.ninja_log

clean:
	rm -rf $(BUILD_DIR)/bin $(BUILD_DIR)/tests $(BUILD_DIR)/bench $(BUILD_DIR)/CMakeFiles $(BUILD_DIR)/build.ninja $(BUILD_DIR)/CMakeCache.txt
	rm -rf $(SANITIZE_DIR) $(FUZZ_DIR)
