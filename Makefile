# The two commands of the README, plus `make bench` and `make fuzz`.
BUILD_DIR ?= build
PREFIX := $(shell tools/bootstrap --print-prefix)
JOBS ?= $(shell nproc)

.PHONY: run test bench bootstrap configure build format fuzz

# A caller that has just run tools/bootstrap itself (CI) passes BOOTSTRAPPED=1,
# and the targets below skip it.
bootstrap:
ifneq ($(BOOTSTRAPPED),1)
	tools/bootstrap
endif

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_PREFIX_PATH=$(PREFIX)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the game and the assets it reads, started with its window shown (a run
# without a window stops after a short budget of steps); the player's own
# ORVANTA_SHOW_WINDOW still wins.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target playable
	ORVANTA_SHOW_WINDOW="$${ORVANTA_SHOW_WINDOW:-1}" ORVANTA_ASSET_DIR=$(abspath $(BUILD_DIR)) \
		$(BUILD_DIR)/game/orvanta

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) --target run_benchmarks

format:
	git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format-16 -i

# The fuzz targets under tests/fuzz, FUZZ_SECONDS each, in their own clang 16
# build (tools/bootstrap installs clang 16). CI builds them without libFuzzer
# and runs none.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	tools/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)
