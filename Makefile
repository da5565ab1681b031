# The two commands of the README. Each installs what is missing first.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
WINDOWS_DIR := build/windows
WINDOWS_TEST_DIR := build/windows-test
WINDOWS_INSTALL_DIR := build/windows-install

.PHONY: run stand-in setup test test-linux test-windows windows build-windows bench deps run-deps build-release build-test clean
.PHONY: linux-tests windows-tests
# Targets run one after the other, in the order they are listed (the builds
# themselves are parallel): a test target lists its build first.
.NOTPARALLEL:

# The builds of `make test` compile each target's files in batches (a unity
# build, cmake/build-speed.cmake), which is much quicker from scratch;
# UNITY=OFF compiles file by file, which recompiles less after a change to one
# file.
UNITY ?= ON
UNITY_BATCH ?= 16
QUICK_BUILD := -DCMAKE_UNITY_BUILD=$(UNITY) -DCMAKE_UNITY_BUILD_BATCH_SIZE=$(UNITY_BATCH)

deps:
	scripts/install-deps.sh

# Running needs the compiler, the libraries and FFmpeg; not the test toolchain.
run-deps:
	scripts/install-deps.sh --run

# With the model-server stand-in beside the program, to try Kestrin without a
# model server (make stand-in).
build-release: run-deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_TESTS=OFF -DKESTRIN_STAND_IN=ON
	cmake --build $(RELEASE_DIR) --parallel $(JOBS)

run: build-release
	$(RELEASE_DIR)/src/app/kestrin $(ARGS)

# Serves made-up descriptions and embeddings on the model server's port
# until Ctrl-C; start it first, then `make run` in another terminal.
stand-in: build-release
	$(RELEASE_DIR)/tests/support/model_stand_in --port $${KESTRIN_MODEL_PORT:-11435}

# The set-up commands of an installation, run from the build for this
# source tree's workspace: FFmpeg and the model server, then the models.
setup: build-release
	$(RELEASE_DIR)/src/provisioning/kestrin-setup

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON $(QUICK_BUILD)
	cmake --build $(TEST_DIR) --parallel $(JOBS)

# Every part of the suite: the Linux build's tests, the Windows build's under
# Wine, the thread checks and the fuzz smoke run. The Windows, thread-check
# and fuzz builds compile at the lowest priority while the Linux tests run
# (scripts/run-test-suite.sh), in the time those tests spend waiting.
test: build-test
	scripts/run-test-suite.sh

test-linux: build-test linux-tests

linux-tests:
	ctest --test-dir $(TEST_DIR) --output-on-failure --parallel $(JOBS) --timeout 600

# The Windows build (MinGW-w64) with its tests, lightly optimised and without
# debug information: the quickest to compile. Unoptimised code holds every
# inline function in a section of its own, and binutils' assembler takes a
# third of each file's time over those sections when there are tens of
# thousands (-Og: a quarter less time in all).
build-windows: deps
	cmake -S . -B $(WINDOWS_TEST_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-Og -g0" -DCMAKE_C_FLAGS="-Og -g0" $(QUICK_BUILD)
	cmake --build $(WINDOWS_TEST_DIR) --parallel $(JOBS)

# Under a heavily parallel run Wine now and then fails to start a program
# ("Internal error", or an exit before the program wrote anything), about
# once in a few thousand starts; a test that fails is therefore run once
# more here, and only here: the Linux suite runs each test once.
test-windows: build-windows windows-tests

windows-tests:
	scripts/run-windows-tests.sh $(WINDOWS_TEST_DIR) --output-on-failure --parallel $(JOBS) --timeout 300 \
	  --repeat until-pass:2

# kestrin.exe (and every other shipped program) beside web/ and Setup.cmd,
# as installed: optimised, without the tests.
windows: deps
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKESTRIN_TESTS=OFF
	cmake --build $(WINDOWS_DIR) --parallel $(JOBS) --target shipped_programs
	cmake --install $(WINDOWS_DIR) --prefix $(WINDOWS_INSTALL_DIR)
	@echo "Installed in $(WINDOWS_INSTALL_DIR)"

bench:
	scripts/install-deps.sh --bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=ON
	cmake --build build/bench --parallel $(JOBS)
	bench/run-all.sh build/bench

clean:
	rm -rf build

# ---- Fuzzing and thread checks (fuzz/README.md) ----
# `make test` also builds and runs the concurrency tests with ThreadSanitizer
# (build/tsan) and every fuzz harness for a short smoke run (build/fuzz, with
# clang); `make fuzz` runs each harness for FUZZ_SECONDS.
TSAN_DIR := build/tsan
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

.PHONY: thread-checks fuzz fuzz-smoke build-tsan build-fuzz thread-check-tests fuzz-tests

thread-checks: build-tsan thread-check-tests

build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_TSAN=ON $(QUICK_BUILD)
	cmake --build $(TSAN_DIR) --target thread_checks --parallel $(JOBS)

thread-check-tests:
	ctest --test-dir $(TSAN_DIR) --output-on-failure --parallel $(JOBS)

# One build for both: the run time is a setting of the test commands only,
# so switching it rebuilds nothing (the prerequisites see the setting).
FUZZ_RUN_SECONDS = $(FUZZ_SMOKE_SECONDS)
fuzz: FUZZ_RUN_SECONDS = $(FUZZ_SECONDS)
fuzz fuzz-smoke: build-fuzz fuzz-tests

# Optimised as libFuzzer's own guide advises (-O1, line tables only for the
# reports): quicker to compile than a full -O2 with debug information.
build-fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
	  -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DKESTRIN_TESTS=OFF -DKESTRIN_FUZZ=ON -DKESTRIN_FUZZ_SECONDS=$(FUZZ_RUN_SECONDS) $(QUICK_BUILD)
	cmake --build $(FUZZ_DIR) --target fuzzers --parallel $(JOBS)

fuzz-tests:
	ctest --test-dir $(FUZZ_DIR) --output-on-failure --parallel $(JOBS)
# ---- end of fuzzing and thread checks ----
