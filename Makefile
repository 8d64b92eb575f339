# The two commands of the README, plus `make bench`.
BUILD_DIR ?= build
PREFIX := $(shell tools/bootstrap --print-prefix)
JOBS ?= $(shell nproc)

.PHONY: run test bench bootstrap configure build format

bootstrap:
	tools/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_PREFIX_PATH=$(PREFIX)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	ORVANTA_ASSET_DIR=$(abspath $(BUILD_DIR)) $(BUILD_DIR)/game/orvanta

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) --target run_benchmarks

format:
	git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format -i
