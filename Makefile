# Front door: make | make test | make sanitize | make demo | make bench | make fuzz
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# Most tests spend their time waiting (each telemetry open waits 2 seconds
# before its request), so they run well above the core count.
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 4 )))
CMAKE_GEN  := -G Ninja
CONFIG     ?= RelWithDebInfo
WERROR     ?= OFF

.PHONY: all build test sanitize demo bench fuzz clean install

all: build

build:
	@scripts/deps.sh build
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(CONFIG) -DZAK_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@scripts/deps.sh test
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

sanitize:
	@scripts/deps.sh test
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZAK_SANITIZE=ON -DZAK_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

demo: build
	@scripts/demo.sh $(BUILD)

bench:
	@scripts/deps.sh bench
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZAK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@bench/run.sh $(BUILD)

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/deps.sh fuzz
	@fuzz/run.sh $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
