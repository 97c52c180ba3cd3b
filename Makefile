# The two commands a new user needs: `make run` and `make test`. Each one
# installs what is missing, configures, builds, then runs or tests.

BUILD      ?= build
BUILD_SAN  ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
ARGS       ?=
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DBINBOT_WERROR=ON
endif

.PHONY: all deps build run test sanitize tsan bench docs browser-test clean

all: build

deps:
	@scripts/install-deps.sh

# Configure once; later builds let CMake notice its own changes.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/sim/binbot-sim $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# AddressSanitizer + UndefinedBehaviorSanitizer in a tree of their own.
sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DBINBOT_SANITIZE=address,undefined -DBINBOT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

# ThreadSanitizer over the suite, for the flags other threads store.
tsan: deps
	cmake -S . -B $(BUILD_TSAN) -DBINBOT_SANITIZE=thread -DBINBOT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS)

# The drawing of the default run that the README shows.
docs: build
	./$(BUILD)/sim/binbot-sim --quiet --svg docs/default-run.svg </dev/null >/dev/null

# The replay page in a real browser (headless Chromium): kept out of
# `make test`, whose set-up stays lean.
browser-test: build
	@scripts/install-deps.sh browser
	tests/browser/run.sh ./$(BUILD)/sim/binbot-sim

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN)
