# The front door: `make run` and `make test` do all the set-up they need.
# QT=6 (the default) or QT=5 picks the Qt to build with; each has its own
# build folder, so both can stand side by side.
QT ?= 6
ifeq ($(QT),5)
BUILD_DIR ?= build-qt5
else
BUILD_DIR ?= build
endif
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
CTEST_FLAGS ?= --output-on-failure -j2

.PHONY: all deps configure build run test bench screenshots install clean format sanitize fuzz

all: build

deps:
	@scripts/install-deps $(QT)

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVN_QT_MAJOR=$(QT) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/src/app/vantelnotes

# Tests run headless; the few that need a real X server start their own Xvfb.
test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS)

# Speed and memory measures, one process per size so that each peak memory
# figure is that size's own. JSON lines on stdout, also collected in
# $(BUILD_DIR)/bench-results.jsonl.
BENCH_SIZES ?= 10000 100000
bench: build
	@cmake --build $(BUILD_DIR) --target vantelnotes-bench
	@rm -f $(BUILD_DIR)/bench-results.jsonl
	@for n in $(BENCH_SIZES); do \
		QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bench/vantelnotes-bench --notes $$n \
			--out $(BUILD_DIR)/bench-results.jsonl || exit 1; \
	done

# Pictures of the window under a real (virtual) X server, for the README.
screenshots: build
	@cmake --build $(BUILD_DIR) --target vantelnotes-screenshots
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/tests/vantelnotes-screenshots docs/screenshots
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/tests/vantelnotes-screenshots --dark docs/screenshots

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc, Qt 6): any memory error or undefined behaviour fails its test.
# Leaks are reported too, but for those of the libraries underneath listed in
# tests/lsan.supp.
SANITIZE_DIR ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
sanitize:
	@scripts/install-deps 6
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_QT_MAJOR=6 \
		-DVN_SANITIZE=ON $(CMAKE_FLAGS)
	@cmake --build $(SANITIZE_DIR)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS)

# libFuzzer on every reader of outside data: fuzz/fuzz_<name>.cpp, seeded from
# fuzz/corpus/<name>/ (and fuzz/<name>.dict when there is one), each for
# FUZZ_SECONDS. New inputs collect in $(FUZZ_DIR)/corpus, crashes in
# $(FUZZ_DIR)/artifacts; the repository's seeds are never touched.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(patsubst fuzz/fuzz_%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))
FUZZ_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fuzz:
	@scripts/install-deps 6 fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_QT_MAJOR=6 \
		-DVN_FUZZ=ON -DVN_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++-14 $(CMAKE_FLAGS)
	@cmake --build $(FUZZ_DIR) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p $(FUZZ_DIR)/artifacts
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$t; \
		dict=; [ -f fuzz/$$t.dict ] && dict=-dict=fuzz/$$t.dict; \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
		$(FUZZ_ENV) $(FUZZ_DIR)/fuzz/fuzz_$$t $$dict -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
			$(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

install: build
	cmake --install $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
