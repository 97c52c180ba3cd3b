# The two commands a new user needs: `make run` and `make test`. Each one
# installs what is missing, configures, builds, then runs or tests.

BUILD      ?= build
BUILD_SAN  ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_CAMPAIGN ?= build-campaign
BUILD_PACKAGE ?= build-package
SCENARIOS  ?= 2000
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
ARGS       ?=
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DBINBOT_WERROR=ON
endif

# Cross builds: make cross-test ARCH=arm64 (or armhf).
ARCH       ?= arm64
TRIPLET_arm64 := aarch64-linux-gnu
TRIPLET_armhf := arm-linux-gnueabihf
BUILD_CROSS ?= build-$(ARCH)
# Absolute: the tree's cache keeps the path as given, and tests that start a
# cmake of their own elsewhere (the outside controller) hand it on.
TOOLCHAIN  := $(CURDIR)/cmake/toolchains/$(TRIPLET_$(ARCH)).cmake
# ctest's own arguments for the test targets, e.g. TESTS='-R outside_controller'.
TESTS      ?=

.PHONY: all deps build run test sanitize tsan campaign cross-test package package-test cross-package bench docs browser-test photo-test format format-check clean

all: build

deps:
	@scripts/install-deps.sh

# Configure once; later builds let CMake notice its own changes.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The build says nothing here unless it fails (then its whole output goes to
# stderr): stdout is the run's own.
run: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo "make run: first build in $(BUILD)/, a minute or two (output: $(BUILD)/build.log)" >&2; fi
	@mkdir -p $(BUILD) && \
	{ [ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS); } >$(BUILD)/build.log 2>&1 && \
	cmake --build $(BUILD) -j $(JOBS) >>$(BUILD)/build.log 2>&1 || \
	{ cat $(BUILD)/build.log >&2; echo "make run: the build failed" >&2; exit 1; }
	@./$(BUILD)/sim/binbot-sim $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(TESTS)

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

# The fault campaign (SCENARIOS of them) under AddressSanitizer +
# UndefinedBehaviorSanitizer, in a tree of its own that builds the campaign
# program alone; its report is $(BUILD_CAMPAIGN)/campaign-report.json.
campaign: deps
	cmake -S . -B $(BUILD_CAMPAIGN) -DBINBOT_SANITIZE=address,undefined -DBINBOT_TESTS=OFF \
	  -DBINBOT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_CAMPAIGN) -j $(JOBS) --target binbot-campaign
	./$(BUILD_CAMPAIGN)/campaign/binbot-campaign --scenarios $(SCENARIOS) --jobs $(JOBS) \
	  --json $(BUILD_CAMPAIGN)/campaign-report.json

# The whole suite for another architecture: cross-built with warnings as
# errors in a tree of its own, run under qemu-user.
cross-test:
	@[ -n "$(TRIPLET_$(ARCH))" ] || { echo "cross-test: ARCH must be arm64 or armhf" >&2; exit 2; }
	@scripts/install-deps.sh $(ARCH)
	cmake -S . -B $(BUILD_CROSS) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) \
	  -DBINBOT_WERROR=ON -DBINBOT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_CROSS) -j $(JOBS)
	ctest --test-dir $(BUILD_CROSS) --output-on-failure -j $(JOBS) $(TESTS)

# The Debian packages of the build, in $(BUILD)/: libbinbot-dev, binbot-tools
# and binbot-tools-dbgsym, <name>_<version>-<revision>_<arch>.deb.
package: build
	cmake --build $(BUILD) --target package

# The packages checked as Debian checks them, in a tree of their own that
# builds no test: their contents, relations and stripping (as make test
# does), and lintian (installed here, kept out of make test's set) with no
# error and no warning.
package-test: deps
	@scripts/install-deps.sh package
	cmake -S . -B $(BUILD_PACKAGE) -DBINBOT_TESTS=OFF -DBINBOT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_PACKAGE) -j $(JOBS)
	BINBOT_REQUIRE_LINTIAN=1 tests/package/deb.sh $(BUILD_PACKAGE) $$(dpkg --print-architecture) $(CURDIR)

# The same for another architecture, from its cross tree:
# build-arm64/*_arm64.deb (or armhf).
cross-package:
	@[ -n "$(TRIPLET_$(ARCH))" ] || { echo "cross-package: ARCH must be arm64 or armhf" >&2; exit 2; }
	@scripts/install-deps.sh $(ARCH)
	cmake -S . -B $(BUILD_CROSS) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) \
	  -DBINBOT_WERROR=ON -DBINBOT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_CROSS) -j $(JOBS)
	cmake --build $(BUILD_CROSS) --target package

# The pictures the docs show, each drawn afresh by the command marked above
# it in the markdown (tests/docs/check_docs.py; the suite's docs_pictures
# says when one is stale). The commands throw the narration away rather than
# turn it off: what a run prints must not change what it draws.
DOC_PROGRAMS = binbot-sim=$(BUILD)/sim/binbot-sim binbot-expand-trace=$(BUILD)/sim/binbot-expand-trace \
  binbot-campaign=$(BUILD)/campaign/binbot-campaign test_light_sim=$(BUILD)/tools/test_light_sim \
  binbot-page-shot=tests/browser/page_shot.py
# The replay page's picture is a screenshot in the browser test's Chromium.
docs: build
	@scripts/install-deps.sh browser
	python3 tests/docs/check_docs.py --root . --remake $(addprefix --program ,$(DOC_PROGRAMS))

# The replay page in a real browser (headless Chromium): kept out of
# `make test`, whose set-up stays lean.
browser-test: build
	@scripts/install-deps.sh browser
	tests/browser/run.sh ./$(BUILD)/sim/binbot-sim ./$(BUILD)/sim/binbot-expand-trace

# The camera detection on real photographs: OpenCV's samples from Debian's
# opencv-doc, installed here rather than in `make test`'s lean set-up.
photo-test: deps
	@scripts/install-deps.sh photos
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target test_camera_photos binbot-camera
	tests/camera/photos.sh $(BUILD)

# Every benchmark in turn; fails when one does (bench_color_binarize exits 1
# when a row stays above its aim), once the others have run.
bench: build
	@status=0; for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  "$$b" || { echo "make bench: $$b failed" >&2; status=1; }; \
	done; exit $$status

# Every C and C++ file of the project in .clang-format's style: `format`
# rewrites them, `format-check` (CI) fails on the first that differs.
format format-check:
	@scripts/install-deps.sh format
	@git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format $(if $(filter format,$@),-i,--dry-run -Werror)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_CAMPAIGN) $(BUILD_PACKAGE) build-arm64 build-armhf
