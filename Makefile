# Front door of the build.  `make demo` and `make test` are the README's two
# commands; both install what is missing first.
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR_default := build
BUILD_DIR_debug := build-debug
BUILD_DIR_asan := build-asan
BUILD_DIR := $(BUILD_DIR_$(PRESET))

.PHONY: all deps configure build test demo asan tsan clean format install

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# With the default preset, the Windows DLL is cross-built and tested under
# Wine as well, its frames compared with those of the Linux build, the Python
# package is installed into a fresh virtual environment and its tests run
# against the command-line tool, and the fuzzers run for FUZZ_SECONDS each
# under the sanitizers (0 skips them).
FUZZ_SECONDS ?= 30
test: build
	ctest --preset $(PRESET) -j $(JOBS)
ifeq ($(PRESET),default)
	$(MAKE) tsan
	JOBS=$(JOBS) AUTOCOLOR_LINUX_BUILD_DIR=$(BUILD_DIR) scripts/run-windows-tests
	JOBS=$(JOBS) python/run-tests $(BUILD_DIR)
ifneq ($(FUZZ_SECONDS),0)
	scripts/run-fuzz $(FUZZ_SECONDS)
endif
endif

demo: build
	$(BUILD_DIR)/bin/autocolor demo -y $(BUILD_DIR)/demo

# The tool into PREFIX/bin, the module once into PREFIX/<libdir>/autocolor,
# and the adapters where their hosts look under PREFIX (with /usr, Debian's
# folders: GStreamer's /usr/lib/<arch>/gstreamer-1.0, MLT's
# /usr/lib/<arch>/mlt-7 and /usr/share/mlt-7, frei0r's /usr/lib/frei0r-1,
# Kdenlive's /usr/share/kdenlive), each finding the module from where it is,
# and their descriptions (docs/install.md); DESTDIR stages the files
# elsewhere.  The tree is configured for PREFIX first: a host copied away
# from the installation looks for the module there.
PREFIX ?= /usr
install: deps
	@cmake --preset $(PRESET) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR)

asan:
	$(MAKE) test PRESET=asan

# The engine's sessions, side by side, pushed and asked for at random, under
# ThreadSanitizer: only the module, hostkit, the engine and its tests are
# built.
tsan: deps
	@cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

clean:
	rm -rf build build-debug build-asan build-tsan build-windows build-fuzz

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# The benchmarks (not part of `build` or `test`): the table on stdout, the
# JSON in $(BUILD_DIR)/bench/results.json, the summary beside it.  Beside
# them `make quality` (below) measures how well the tool corrects.
.PHONY: bench
bench: configure
	cmake --build --preset $(PRESET) --target autocolor_bench -j $(JOBS)
	@mkdir -p $(BUILD_DIR)/bench
	$(BUILD_DIR)/bin/autocolor_bench --benchmark_out=$(BUILD_DIR)/bench/results.json $(BENCH_ARGS)

# How well it corrects (bench/quality/): scenes with a known truth corrected by
# the tool and its peers, scored, and docs/quality.md rewritten with its plots
# and checked in headless Chromium.  About 4 minutes; QUALITY_JOBS processes
# at a time (half the cores, at most 6).
QUALITY_JOBS ?= $(shell n=$$(( $$(nproc 2>/dev/null || echo 2) / 2 )); [ $$n -gt 6 ] && n=6; [ $$n -lt 1 ] && n=1; echo $$n)
.PHONY: quality
quality: build
	/usr/bin/python3 bench/quality/run.py --tool $(BUILD_DIR)/bin/autocolor --work $(BUILD_DIR)/quality --docs docs --jobs $(QUALITY_JOBS)
	/usr/bin/python3 -m pytest -q -p no:cacheprovider bench/quality/test_quality.py
