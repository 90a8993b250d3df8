# Top-level entry points: `make test` and `make run`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in fuzz-smoke.
FUZZ_TIME ?= 15
# The thread suites that also run under ThreadSanitizer, the test programs that run there whole
# (the engine and loader threads against the GUI thread), and the programs to build for both.
TSAN_TESTS ?= Thread|Monitor|EventList|LoadCallBack|MessageQueueTest|ApplicationTest|IniLookup|ImageCache|ShowLoader|FileAccessor|ClockTest|DSoundTest|WaveOutBufferTest|TimerChannelTest|DSEventThreadTest|MusicPlayerTest|CompositeTest|VideoExtractor|ExtractorWrapper|CommandLine
TSAN_PROGRAMS ?= test_render|test_player
TSAN_TARGETS ?= test_base test_platform test_imaging test_app test_show test_media test_render test_player
# Races inside third-party libraries only (see the file).
TSAN_SUPPRESSIONS := $(abspath tests/tsan.supp)
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run asan-test tsan-test fuzz-smoke format-check clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only what playing needs: the player, the packer and the demo show.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target vrxviewer showpack demoshow
	$(BUILD)/src/player/vrxviewer -exename $(abspath $(BUILD))/tools/demoshow/Demo.vxshow $(ARGS)

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVRX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRX_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS="suppressions=$(TSAN_SUPPRESSIONS) $(TSAN_OPTIONS)" \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' -LE '^($(TSAN_PROGRAMS))$$'
	TSAN_OPTIONS="suppressions=$(TSAN_SUPPRESSIONS) $(TSAN_OPTIONS)" \
		ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L '^($(TSAN_PROGRAMS))$$'

# Builds the libFuzzer targets with clang and runs each from its seeds for FUZZ_TIME seconds.
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRX_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	./scripts/fuzz-smoke.sh $(FUZZ_BUILD) $(FUZZ_TIME)

format-check: deps
	git ls-files '*.h' '*.cpp' | xargs -r clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
