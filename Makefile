# The two commands a user needs: `make test` and `make demo`. Both install missing Debian
# packages first. JOBS=N sets the parallel build and test jobs (default: every core).
JOBS ?= $(shell nproc)
WERROR ?= OFF
PREFIX ?= $(HOME)/.local
TEST_DIR := build/test
RELEASE_DIR := build/release
BENCH_DIR := build/bench
DEMO_DB := build/demo/demo.sqlite
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
# The fuzz build's compiler: what scripts/install-deps --fuzz installs.
FUZZ_CC ?= clang-14
FUZZ_CXX ?= clang++-14

.PHONY: deps test release demo install gui bench fuzz clean

deps:
	@scripts/install-deps

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCI_SANITIZE=ON -DCI_WERROR=$(WERROR)
	cmake --build $(TEST_DIR) -j $(JOBS)
	scripts/with-test-services ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

# The optimised programs, as the demo and an install use them.
release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCI_BUILD_TESTS=OFF -DCI_WERROR=$(WERROR)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The main job on the embedded database: a demo database, a file checked, a file imported.
demo: release
	scripts/demo $(RELEASE_DIR)

# The programs in $(PREFIX)/bin (default ~/.local/bin, on PATH in most shells).
install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# The desktop host on the demo database (created from data/demo the first time).
gui: release
	@mkdir -p $(dir $(DEMO_DB))
	@test -f $(DEMO_DB) || $(RELEASE_DIR)/src/appserver/consumer-import-server --db $(DEMO_DB) seed-demo data/demo
	$(RELEASE_DIR)/src/desktop/backoffice --db $(DEMO_DB) --branch 0001 --operator demo --open Ptq36518

bench:
	@scripts/install-deps --bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCI_BUILD_TESTS=OFF -DCI_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bench/run $(BENCH_DIR)

# The libFuzzer targets, FUZZ_SECONDS each (FUZZ_JOBS processes at once), in a clang build of
# their own: every library instrumented, no tests, no desktop.
fuzz:
	@scripts/install-deps --fuzz
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DCI_BUILD_FUZZ=ON -DCI_BUILD_TESTS=OFF \
	    -DCI_BUILD_DESKTOP=OFF -DCI_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run $(FUZZ_DIR)

clean:
	rm -rf build
