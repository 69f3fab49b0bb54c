# Front door: `make run` renders the example, `make test` builds and tests.
# Both install what the build needs first (scripts/bootstrap).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test run test-asan test-tsan bench clean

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

bench: bootstrap
	$(MAKE) build
	cmake --build $(BUILD) --target quillet-bench
	$(BUILD)/bench/quillet-bench

clean:
	rm -rf build build-asan build-tsan build-windows
