# The two jobs: `make demo` builds the robot image and runs the demo in the
# simulator; `make test` builds both presets and runs every test.
.PHONY: demo test deps arm host fuzz bench clean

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

demo: host
	@if [ -x build/host/sim/robosim ]; then \
		tools/run-demo.sh; \
	else \
		echo "make demo: built build/arm/appimage; the simulator (sim/) is not there yet to run it."; \
	fi

# A longer fuzz run of every fuzz target, growing a corpus under build/host.
FUZZ_SECONDS ?= 300
fuzz: host
	@for f in build/host/tests/fuzz/*.bin; do \
		name=$$(basename $$f .bin); corpus=build/host/tests/fuzz/corpus_$$name; \
		mkdir -p $$corpus; \
		dict=tests/fuzz/$${name%_fuzz}.dict; [ -f $$dict ] && dictarg=-dict=$$dict || dictarg=; \
		echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
		$$f $$corpus $$dictarg -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/host/tests/fuzz/ -print_final_stats=1 || exit 1; \
	done

# Instruction-count benchmarks in the simulator.
bench: host
	build/host/bench/format_bench build/arm
	build/host/bench/overlay_bench build/arm/bench/bench_overlay

clean:
	rm -rf build out
