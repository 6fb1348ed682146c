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

.PHONY: all deps configure build run test bench screenshots install clean format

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

install: build
	cmake --install $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
