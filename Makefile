# `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD_DIR      ?= build
TEST_BUILD_DIR ?= build-test
JOBS           ?= $(shell nproc)

.PHONY: deps build test run bench clean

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

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)
