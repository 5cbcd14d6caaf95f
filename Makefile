# The two jobs: `make demo` builds the robot image and runs the demo in the
# simulator; `make test` builds both presets and runs every test.
.PHONY: demo test bench deps arm host clean

JOBS ?= $(shell nproc)

deps:
	@tools/install-deps.sh

arm: deps
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS)

host: arm
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

test: host
	ctest --preset arm
	ctest --preset host -j $(JOBS)

# The simulator's speed, as a table (not a test).
bench: host
	build/host/bench/robosim_bench

demo: host
	@if [ -x build/host/sim/robosim ]; then \
		tools/run-demo.sh; \
	else \
		echo "make demo: built build/arm/appimage; the simulator (sim/) is not there yet to run it."; \
	fi

clean:
	rm -rf build out
