# make run   - install what building and playing needs, build and start the game
# make test  - install everything the tests need, build and run every test
# make deb   - install what building the package needs, build it into build-deb/
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test test-asan deb deps deps-run deps-deb configure configure-run clean

# The sections of deps/debian-packages.txt each command needs.
deps:
	@scripts/install-deps.sh
deps-run:
	@scripts/install-deps.sh build compiler play
deps-deb:
	@scripts/install-deps.sh build compiler package

# `make run` builds the game alone: a build folder it makes has no tests or
# benchmarks, and one that `make test` made keeps them.
configure-run: deps-run
	@if [ -f $(BUILD)/CMakeCache.txt ]; then \
		cmake -S . -B $(BUILD); \
	else \
		cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
			-DBUILD_TESTING=OFF -DZUMPLING_BENCH=OFF; \
	fi

configure: deps
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON \
		-DZUMPLING_BENCH=ON

run: configure-run
	cmake --build $(BUILD) --target zumpling --parallel $(JOBS)
	$(BUILD)/app/zumpling

test: configure
	cmake --build $(BUILD) --parallel $(JOBS)
	scripts/run-tests.sh $(BUILD)

# The unit and soak tests again, built with the address and undefined-behaviour
# sanitizers (CI runs this on the machine itself).
test-asan: deps
	cmake -G Ninja -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
		-DZUMPLING_SANITIZE=ON -DZUMPLING_BENCH=OFF
	cmake --build build-asan --parallel $(JOBS)
	scripts/run-tests.sh build-asan -LE e2e

deb: deps-deb
	DEB_BUILD_OPTIONS="$${DEB_BUILD_OPTIONS:-parallel=$(JOBS)}" scripts/build-deb.sh build-deb

clean:
	rm -rf $(BUILD) build-asan build-deb
