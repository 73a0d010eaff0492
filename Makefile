# `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD_DIR      ?= build
TEST_BUILD_DIR ?= build-test
JOBS           ?= $(shell nproc)

.PHONY: deps build test run bench clean stage

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVL_TESTS=OFF
	cmake --build $(BUILD_DIR)

test: deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVL_SANITIZE=ON
	cmake --build $(TEST_BUILD_DIR)
	ctest --test-dir $(TEST_BUILD_DIR) --output-on-failure --timeout 300 -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/qvl-core-demo versions

bench: build
	$(BUILD_DIR)/bin/qvl-notes-bench --vault $(BUILD_DIR)/bench-vault
	$(BUILD_DIR)/bin/qvl-dispatch-bench --vault $(BUILD_DIR)/bench-vault

# An install folder to run from, laid out as the update installer writes one: the
# launcher, the tool server in its version folder, the desktop program once it is built,
# then the version pointer and the pair with the real hashes (compact JSON, members in
# record order, each written beside its target and renamed over it).
STAGE_DIR     ?= $(BUILD_DIR)/stage
STAGE_VERSION ?= 1.4.3
stage: build
	rm -rf $(STAGE_DIR)
	mkdir -p -m 0755 $(STAGE_DIR)/mcp/$(STAGE_VERSION)
	install -m 0755 $(BUILD_DIR)/bin/qvl-mcp $(STAGE_DIR)/qvl-mcp
	install -m 0755 $(BUILD_DIR)/bin/qvl-mcp-server $(STAGE_DIR)/mcp/$(STAGE_VERSION)/qvl-mcp-server
	if [ -x $(BUILD_DIR)/bin/quorvel ]; then install -m 0755 $(BUILD_DIR)/bin/quorvel $(STAGE_DIR)/quorvel; fi
	cd $(STAGE_DIR) && \
	  hash() { if [ -f "$$1" ]; then sha256sum "$$1" | cut -c1-64; fi; } && \
	  bundle=$$(printf '{"version":"%s","serverSha256":"%s","appSha256":"%s","launcherSha256":"%s"}' \
	    $(STAGE_VERSION) "$$(hash mcp/$(STAGE_VERSION)/qvl-mcp-server)" "$$(hash quorvel)" "$$(hash qvl-mcp)") && \
	  printf '%s' "$$bundle" > mcp/current.json.tmp && mv mcp/current.json.tmp mcp/current.json && \
	  printf '{"app":"%s","mcp":"%s","server":%s}' "$$(hash quorvel)" "$$(hash qvl-mcp)" "$$bundle" > .qvl-pair.tmp && \
	  mv .qvl-pair.tmp .qvl-pair.json
	@test -f $(STAGE_DIR)/quorvel || echo "stage: no quorvel built yet; qvl-mcp refuses this install until it exists" >&2

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)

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
