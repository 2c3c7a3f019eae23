# make test   builds and runs every test; then builds the same suite and the fuzzers with clang under ASan+UBSan
#             (one build: the fuzzers link the sanitizer build's libraries) and runs the suite, then each fuzzer
#             briefly. Each stage says how long it took (wall and CPU seconds), and a table of all follows.
# make demo   builds only the programs the demo runs and runs it (DEMO_FLAGS=--reveal shows the passwords).
JOBS       ?= $(shell nproc)
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 5
CMAKE      := cmake -G Ninja -Wno-dev
STAGE      := scripts/stage
export STAGE_LOG := $(CURDIR)/$(BUILD)/stage-times

SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all setup build build-asan test test-begin test-main test-asan test-fuzz demo bench format clean

all: build

setup:
	@scripts/setup

# A build folder is configured once; its build.ninja then reconfigures it when a CMakeLists.txt changes. A change
# of this Makefile configures again (with the sanitizer build's compiler, for a folder made by an older Makefile).
$(BUILD)/build.ninja: Makefile
	@$(STAGE) "configure $(BUILD)" $(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
	@touch $@

$(ASAN_BUILD)/build.ninja: Makefile
	@$(STAGE) "configure $(ASAN_BUILD)" $(CMAKE) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKEEL_SANITIZE=ON -DBUILD_FUZZERS=ON \
		-DBUILD_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
	@touch $@

build: setup $(BUILD)/build.ninja
	@$(STAGE) "build $(BUILD)" cmake --build $(BUILD) -j $(JOBS)

build-asan: setup $(ASAN_BUILD)/build.ninja
	@$(STAGE) "build $(ASAN_BUILD)" cmake --build $(ASAN_BUILD) -j $(JOBS)

test: test-begin test-main test-asan test-fuzz
	@$(STAGE) --summary

test-begin:
	@$(STAGE) --reset

test-main: build
	@$(STAGE) "test $(BUILD)" ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	@$(STAGE) "test $(ASAN_BUILD)" env $(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test-fuzz: build-asan
	@$(STAGE) "fuzz $(FUZZ_SECONDS) s each" scripts/run-fuzzers $(ASAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

DEMO_TARGETS := keelfill keelfill-seed keelbridge
demo: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	scripts/demo $(BUILD) $(DEMO_FLAGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
