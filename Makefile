# The two commands of the README. Each installs what is missing first.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: run test bench deps build-release build-test clean

deps:
	scripts/install-deps.sh

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_TESTS=OFF
	cmake --build $(RELEASE_DIR) --parallel $(JOBS)

run: build-release
	$(RELEASE_DIR)/src/app/kestrin $(ARGS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON
	cmake --build $(TEST_DIR) --parallel $(JOBS)

test: build-test
	ctest --test-dir $(TEST_DIR) --output-on-failure --parallel $(JOBS) --timeout 600

bench:
	scripts/install-deps.sh --bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=ON
	cmake --build build/bench --parallel $(JOBS)
	bench/run-all.sh build/bench

clean:
	rm -rf build
