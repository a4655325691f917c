# Front door of the build: every target configures what it needs by itself.
#   make            the tool alone (a C++20 compiler and CMake; no GoogleTest, no Google Benchmark)
#   make test       installs what the tests need when it is missing, then runs every test twice,
#                   and the Windows build under Wine once where Wine and mingw-w64 are installed
#   make test-windows  the Windows build under Wine on the end-to-end cases
#   make lint       clang-tidy over the tool's sources (.clang-tidy), with the compile database
#   make windows    kesto.exe for 64-bit Windows, cross-built with MinGW-w64 (build/windows)
#   make windows-dist  a zip of kesto.exe, the README, the licence and the manual page as text
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
# Looked up when a recipe runs, so that a ninja installed by test-deps is used; a folder that is
# already configured keeps its generator.
GENERATOR = $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
configure = $(CMAKE) -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,$(GENERATOR))

RELEASE_DIR := build/release
TEST_DIR := build/test
ASAN_DIR := build/asan
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
LINT_DIR := build/lint
WINDOWS_DIR := build/windows
WINDOWS_ZIP := $(WINDOWS_DIR)/kesto-windows.zip
CLANG_TIDY_RUNNER ?= $(firstword $(shell command -v run-clang-tidy run-clang-tidy-14 2>/dev/null))
# The tool's sources, as the compile database names them.
LINT_SOURCES := $(CURDIR)/(platform|platform/posix|codec|image|formats|components|driver)/[^/]+\.cpp$$

.PHONY: all build test test-deps test-build test-release test-asan test-windows install bench bench-build fuzz lint demo windows windows-dist clean

all: build

# The tool alone.
build:
	$(call configure,$(RELEASE_DIR)) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DKESTO_TESTS=OFF -DKESTO_BENCH=OFF
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS)

install: build
	$(CMAKE) --install $(RELEASE_DIR) --prefix $(PREFIX)

# The release suite, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the Windows build under Wine where the cross-compiler and Wine are here.
WINDOWS_EXE = $(WINDOWS_DIR)/kesto.exe
HAVE_WINDOWS_TOOLS = $(shell command -v wine >/dev/null 2>&1 && command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)

test: test-release test-asan
	@if [ -n "$(HAVE_WINDOWS_TOOLS)" ]; then $(MAKE) --no-print-directory test-windows; \
	else echo "make test: no Wine or mingw-w64 here, so the Windows build is not tested"; fi

# Installs what the tests need and is missing (Debian and Ubuntu, through sudo when not root).
test-deps:
	bash scripts/test-deps.sh

# The tool, the tests and (when Google Benchmark is present) the benchmarks, optimised.
test-build: test-deps
	$(call configure,$(TEST_DIR)) -DCMAKE_BUILD_TYPE=Release -DKESTO_TESTS=ON -DKESTO_BENCH=ON -DKESTO_WERROR=ON
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)

test-release: test-build
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: test-deps
	$(call configure,$(ASAN_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_SANITIZE=ON -DKESTO_TESTS=ON -DKESTO_BENCH=OFF -DKESTO_WERROR=ON
	$(CMAKE) --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Windows build under Wine, once (not under the sanitizers): the end-to-end cases that need no
# Linux-only tool, and the cases that compare it with the native build (scripts/test-windows.sh).
test-windows: test-build windows
	JOBS=$(JOBS) bash scripts/test-windows.sh $(WINDOWS_EXE) $(TEST_DIR)

# The tool and the benchmarks (Google Benchmark, no GoogleTest); bench/ops.sh and bench/compare.sh
# take their programs from this folder.
bench-build:
	$(call configure,$(BENCH_DIR)) -DCMAKE_BUILD_TYPE=Release -DKESTO_TESTS=OFF -DKESTO_BENCH=ON
	$(CMAKE) --build $(BENCH_DIR) -j $(JOBS)

bench: bench-build
	@ls $(BENCH_DIR)/bench_* >/dev/null 2>&1 || { echo "Google Benchmark not found: no benchmarks built"; exit 1; }
	for b in $(BENCH_DIR)/bench_*; do $$b; done

# The fuzz targets, built with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz:
	$(call configure,$(FUZZ_DIR)) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_FUZZ=ON -DKESTO_TESTS=OFF -DKESTO_BENCH=OFF
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS)
	@echo "fuzz targets are in $(FUZZ_DIR)/fuzz/; seed corpora in fuzz/corpus/"

# clang-tidy over the tool's layers; any finding fails.
lint:
	@[ -n "$(CLANG_TIDY_RUNNER)" ] || { echo "run-clang-tidy not found (apt-get install clang-tidy)"; exit 1; }
	$(call configure,$(LINT_DIR)) -DCMAKE_BUILD_TYPE=Release -DKESTO_TESTS=OFF -DKESTO_BENCH=OFF
	$(CLANG_TIDY_RUNNER) -p $(LINT_DIR) -quiet -j $(JOBS) '$(LINT_SOURCES)'

# Adds a real VGA ROM and a converted logo to a sample image in demo/, lists the result and draws it
# (demo/map.svg, and demo/map.png where rsvg-convert is installed).
demo: build
	$(CMAKE) --build $(RELEASE_DIR) --target make_sample_image -j $(JOBS)
	bash tests/support/demo.sh $(RELEASE_DIR)/kesto $(RELEASE_DIR)/tests/support/make_sample_image demo

# One static kesto.exe that needs no DLL beyond Windows' own (Debian: g++-mingw-w64-x86-64-posix).
windows:
	$(call configure,$(WINDOWS_DIR)) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
		-DKESTO_TESTS=OFF -DKESTO_BENCH=OFF -DKESTO_WERROR=ON
	$(CMAKE) --build $(WINDOWS_DIR) --target kesto -j $(JOBS)

# The manual page is rendered as plain text (no escape sequences, no overstrikes) for Notepad.
windows-dist: windows
	rm -rf $(WINDOWS_DIR)/dist $(WINDOWS_ZIP)
	mkdir -p $(WINDOWS_DIR)/dist/kesto
	cp $(WINDOWS_DIR)/kesto.exe README.md LICENSE $(WINDOWS_DIR)/dist/kesto/
	groff -t -Tutf8 -man -P-c kesto.1 | col -bx > $(WINDOWS_DIR)/dist/kesto/kesto.txt
	if command -v zip >/dev/null 2>&1; then cd $(WINDOWS_DIR)/dist && zip -qr -X ../kesto-windows.zip kesto; \
	else cd $(WINDOWS_DIR)/dist && 7z a -bd -tzip ../kesto-windows.zip kesto >/dev/null; fi
	@echo "$(WINDOWS_ZIP)"

clean:
	rm -rf build
