# The two commands of the README, and a few more for developers.
#   make run    install what is missing, build build/zelkor-desktop, start it
#   make test   install what is missing, build, run every test
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: setup build run test install bench fuzz clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	./build/zelkor-desktop

test:
	@bash scripts/setup.sh --test
	bash scripts/test.sh

install: build
	cmake --install build --prefix $(PREFIX)

bench: build
	bash scripts/bench.sh

fuzz:
	@bash scripts/setup.sh --test
	FUZZ_SECONDS=$${FUZZ_SECONDS:-600} bash scripts/fuzz.sh

clean:
	rm -rf build
