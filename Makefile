# make run   - install what is missing, build and start the game
# make test  - install what is missing, build and run every test
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test deps configure clean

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

clean:
	rm -rf $(BUILD) build-asan
