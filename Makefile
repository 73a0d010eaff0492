# `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD_DIR      ?= build
TEST_BUILD_DIR ?= build-test
JOBS           ?= $(shell nproc)

.PHONY: deps build test run bench clean stage

deps:
	scripts/install-deps $(DEPS_FLAGS)

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVL_TESTS=OFF
	cmake --build $(BUILD_DIR)

# The tests' own clients need a newer Node than the page's build does.
test test-threads fuzz-smoke: DEPS_FLAGS := --tests
# The ThreadSanitizer and fuzz builds follow the sanitized tests rather than compile beside
# them: under that load the GUI tests' waits ran out now and then.
test: deps
	scripts/check-os-seam
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVL_SANITIZE=ON
	cmake --build $(TEST_BUILD_DIR)
	$(MAKE) --no-print-directory test-sanitized
	$(MAKE) --no-print-directory test-threads
	$(MAKE) --no-print-directory fuzz-smoke

.PHONY: test-sanitized
test-sanitized:
	ctest --test-dir $(TEST_BUILD_DIR) --output-on-failure --timeout 300 -j $(JOBS)

# The threaded layers (the MCP library, the tool server, the launcher, the desktop
# program's libraries and the end-to-end test of its agent road) and their tests under
# ThreadSanitizer, in a build folder of their own; a reported race fails the run. The
# labels are those of QVL_THREAD_TEST_LABELS in CMakeLists.txt, which the configuration
# writes into the build folder.
TSAN_BUILD_DIR ?= build-tsan
.PHONY: test-threads tsan-build
tsan-build: deps
	cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVL_SANITIZE=thread
	cmake --build $(TSAN_BUILD_DIR) --target qvl-thread-tests

# GLib's own allocator is set aside for malloc, which ThreadSanitizer sees; see
# test-support/tsan.supp for what it cannot see in GLib all the same.
test-threads: tsan-build
	G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/test-support/tsan.supp" \
	  ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure --timeout 300 -j $(JOBS) -L "$$(cat $(TSAN_BUILD_DIR)/thread-test-labels)"

# The desktop program on the demo vault of $(BUILD_DIR)/demo (made once by
# scripts/make-demo-vault, never overwritten), with its own configuration folder. It runs
# from the staged install, as an installed program does, so the launcher its AI-access
# panel offers is the staged one, which has the install records an MCP client needs; the
# command line is printed.
DEMO_DIR ?= $(abspath $(BUILD_DIR))/demo
run: build
	@scripts/make-demo-vault $(DEMO_DIR) $(BUILD_DIR)/bin/qvl-core-demo
	@$(MAKE) --no-print-directory stage >/dev/null
	@{ echo "run: Quorvel shows the demo vault $(DEMO_DIR)/vault."; \
	   echo "run: An MCP client reaches it through the launcher with this configuration:"; \
	   echo '{ "mcpServers": { "quorvel": { "command": "$(abspath $(STAGE_DIR))/qvl-mcp",'; \
	   echo '    "args": ["--config-dir", "$(DEMO_DIR)/config"] } } }'; } >&2
	@QVL_CONFIG_DIR=$(DEMO_DIR)/config exec $(STAGE_DIR)/quorvel

# Every benchmark prints its own table; the rows that carry the project's speed targets
# are also gathered in BENCH_SUMMARY and printed together at the end.
BENCH_SUMMARY ?= $(abspath $(BUILD_DIR))/bench-summary.txt
bench: build
	cmake --build $(BUILD_DIR) --target qvl-e2e-packages qvl-bench-peer
	rm -f $(BENCH_SUMMARY)
	$(BUILD_DIR)/bin/qvl-notes-bench --vault $(BUILD_DIR)/bench-vault --summary $(BENCH_SUMMARY)
	$(BUILD_DIR)/bin/qvl-dispatch-bench --vault $(BUILD_DIR)/bench-vault
	$(BUILD_DIR)/bin/qvl-read-note-bench --server $(BUILD_DIR)/bin/qvl-mcp-server
	$(BUILD_DIR)/bin/qvl-links-bench --vault $(BUILD_DIR)/bench-vault --summary $(BENCH_SUMMARY)
	node bench/mcp_roundtrip_bench.mjs --packages $(BUILD_DIR)/mcp-e2e --peer $(BUILD_DIR)/bench-peer --server $(BUILD_DIR)/bin/qvl-mcp-server --core-demo $(BUILD_DIR)/bin/qvl-core-demo --vault $(BUILD_DIR)/bench-vault
	$(MAKE) --no-print-directory stage
	node bench/mcp_roundtrip_bench.mjs --packages $(BUILD_DIR)/mcp-e2e --peer $(BUILD_DIR)/bench-peer --server $(STAGE_DIR)/qvl-mcp --core-demo $(BUILD_DIR)/bin/qvl-core-demo --vault $(BUILD_DIR)/bench-vault --summary $(BENCH_SUMMARY)
	app/shell/tests/run-gui-tests --plain $(BUILD_DIR)/bin/quorvel bench/mcp_roundtrip_bench.mjs --desktop --packages $(abspath $(BUILD_DIR))/mcp-e2e --peer $(abspath $(BUILD_DIR))/bench-peer --server $(abspath $(STAGE_DIR))/qvl-mcp --core-demo $(abspath $(BUILD_DIR))/bin/qvl-core-demo --vault $(abspath $(BUILD_DIR))/bench-vault --summary $(BENCH_SUMMARY)
	app/shell/tests/run-gui-tests --plain $(BUILD_DIR)/bin/quorvel bench/desktop_cold_start_bench.mjs
	app/shell/tests/run-gui-tests --plain $(BUILD_DIR)/bin/quorvel bench/desktop_notes_bench.mjs
	@printf '\nThe speed targets, gathered from the runs above (measured, target, result)\n\n'
	@cat $(BENCH_SUMMARY)

# An install folder to run from, laid out as the update installer writes one (see
# scripts/stage-install): the launcher, the tool server in its version folder, the
# desktop program (a stand-in until it is built), the version pointer and the pair with
# the real hashes. STAGE_VERSION names the version folder; empty, the tool server's own.
STAGE_DIR     ?= $(BUILD_DIR)/stage
STAGE_VERSION ?=
stage: build
	scripts/stage-install $(BUILD_DIR)/bin $(STAGE_DIR) $(STAGE_VERSION)

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(TSAN_BUILD_DIR)

# libFuzzer targets of fuzz/, built with clang 19 in a configuration of their own.
# `make fuzz` runs each for FUZZ_SECONDS and prints executions, coverage and findings;
# `make fuzz-smoke` checks that they build and their seeds pass.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS   ?= 60

.PHONY: fuzz fuzz-build fuzz-smoke

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
	  -DQVL_FUZZ=ON -DQVL_TESTS=OFF
	cmake --build $(FUZZ_BUILD_DIR) --target qvl-fuzzers

fuzz: fuzz-build
	fuzz/run-fuzzers --build $(FUZZ_BUILD_DIR) --seconds $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	fuzz/run-fuzzers --smoke --build $(FUZZ_BUILD_DIR)
