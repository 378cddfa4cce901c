# make run   - install what is missing, build and start the game
# make test  - install what is missing, build and run every test
# make deb   - install what is missing, build the Debian package into build-deb/
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test test-asan deb deps configure clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON

run: configure
	cmake --build $(BUILD) --target zumpling --parallel $(JOBS)
	$(BUILD)/app/zumpling

test: configure
	cmake --build $(BUILD) --parallel $(JOBS)
	scripts/run-tests.sh $(BUILD)

# The unit and soak tests again, built with the address and undefined-behaviour
# sanitizers (CI runs this after `make test`).
test-asan: deps
	cmake -G Ninja -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
		-DZUMPLING_SANITIZE=ON -DZUMPLING_BENCH=OFF
	cmake --build build-asan --parallel $(JOBS)
	scripts/run-tests.sh build-asan -LE e2e

deb: deps
	DEB_BUILD_OPTIONS="$${DEB_BUILD_OPTIONS:-parallel=$(JOBS)}" scripts/build-deb.sh build-deb

clean:
	rm -rf $(BUILD) build-asan build-deb
