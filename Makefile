# Front door: `make run` renders the example, `make test` builds and tests.
# Both install what the build needs first (scripts/bootstrap).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WINDOWS_BUILD ?= build-windows

.PHONY: all bootstrap configure build test run test-asan test-tsan bench bench-quick fuzz windows test-windows clean

all: build

bootstrap:
	bash scripts/bootstrap

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: bootstrap
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: bootstrap
	$(MAKE) build
	$(BUILD)/tools/quillet-render --force

test-asan: bootstrap
	$(MAKE) build BUILD=build-asan CMAKE_FLAGS="-DQUILLET_SANITIZE=address,undefined -DQUILLET_BUILD_BENCH=OFF"
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-tsan: bootstrap
	$(MAKE) build BUILD=build-tsan CMAKE_FLAGS="-DQUILLET_SANITIZE=thread -DQUILLET_BUILD_BENCH=OFF"
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

# The world-transform benchmark, then the end-to-end one (frames of the
# scenes in bench/scenes against pixman drawing the same calls, warm and as
# one-frame quillet-render processes, and the 8-thread speed-up): a few
# minutes on a quiet machine, bench-quick about half that. E2E_ARGS go to the
# end-to-end one (--scene NAME[:FRAME], --rounds N, ...: its usage line).
E2E_ARGS ?=
QUICK ?=
bench: bootstrap
	$(MAKE) build
	cmake --build $(BUILD) --target quillet-bench quillet-e2e-bench
	$(BUILD)/bench/quillet-bench $(QUICK)
	$(BUILD)/bench/quillet-e2e-bench $(QUICK) $(E2E_ARGS)

bench-quick:
	$(MAKE) bench QUICK=--quick

# The scene loader (with the modules' parameter binding), the PNG reader and
# whole renders of small random scenes of both effects under libFuzzer, built
# with clang, ASan and UBSan into $(FUZZ_BUILD); each runs FUZZ_SECONDS from
# the seeds in fuzz/corpus. New inputs it finds go to $(FUZZ_BUILD)/corpus, a
# failing one to $(FUZZ_BUILD)/crash-* (for a render, running the target on
# it with QUILLET_FUZZ_SCENE=FILE writes its scene to FILE).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUILLET_BUILD_FUZZ=ON -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF \
	  -DQUILLET_SANITIZE=address,undefined
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quillet_fuzz_scene quillet_fuzz_png quillet_fuzz_render
	@for target in scene png render; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target && \
	  echo "fuzz: $$target for $(FUZZ_SECONDS) s" && \
	  $(FUZZ_BUILD)/fuzz/quillet_fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	    $(FUZZ_BUILD)/corpus/$$target fuzz/corpus/$$target < /dev/null || exit 1; \
	done

# Windows x86-64 (Quillet.aex, Quillet_Fill.aex, quillet-render.exe and the
# Windows test programs), cross-compiled into $(WINDOWS_BUILD) with mingw-w64.
windows:
	bash scripts/bootstrap --windows
	WINDOWS_BUILD=$(WINDOWS_BUILD) JOBS=$(JOBS) bash scripts/windows-build

# The checks of the Windows build (tests/windows): those labelled "windows"
# in the native build $(BUILD) read the .aex files and compare the Windows
# command line's frames with the native one's; the Windows build's own suites
# run under wine.
test-windows: windows
	$(MAKE) build CMAKE_FLAGS="$(CMAKE_FLAGS) -DQUILLET_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD))"
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L windows
	@echo "Windows frames against Linux frames:"
	@cat $(BUILD)/tests/windows/render-compare/*/summary.txt 2>/dev/null || echo "(no frame comparison ran)"
	@# A test program that wine fails to start (no output, exit in a tenth of a
	@# second, seen once in a clean-root run) gets one more try.
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	@# Let the wine server of the test prefix finish before returning.
	WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wineprefix wineserver -w

clean:
	rm -rf build build-asan build-tsan build-windows build-fuzz
