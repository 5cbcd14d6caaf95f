# The two jobs: `make demo` builds the robot image and runs the demo in the
# simulator; `make test` builds both presets and the reference, and runs
# every test. The other targets are for a developer: arm, host, sim and docs
# build parts; live, debug, rebaseline, size-baseline, fuzz, fuzz-corpus and
# bench below.
.PHONY: demo live debug profile coverage test bench deps arm host sim docs fuzz fuzz-corpus rebaseline size-baseline clean

JOBS ?= $(shell nproc)

deps:
	@tools/install-deps.sh

arm: deps
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS)

host: arm
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

test: host docs
	ctest --preset arm
	ctest --preset host -j $(JOBS)

# The reference of what stdh.h gives an application (Doxygen), into
# build/docs/html/. An undocumented public call is a warning, and warnings
# fail it; make test builds it.
docs: deps
	@mkdir -p build/docs
	doxygen docs/Doxyfile
	@echo "make docs: build/docs/html/index.html"

# The demo needs only the robot image and the simulator (optimised), not
# the sanitized tests, the fuzzers, the benchmarks or the other images.
demo: deps sim
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS) --target appimage
	@tools/run-demo.sh

# The demo on the live page: open the address robosim prints first
# (LIVE_PORT=8080 make live for a fixed port); Ctrl-C ends it.
LIVE_PORT ?= 0
live: deps sim
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS) --target appimage
	@mkdir -p out/live/card
	build/host/sim/robosim build/arm/appimage --live $(LIVE_PORT) --card out/live/card --max-time 0

# An image (the demo unless IMAGE=...) in robosim with gdb-multiarch
# connected, the image's symbols loaded, stopped at Start; no time budget
# (Ctrl-C in gdb stops the program). Quitting gdb ends the run. GDB_ARGS:
# more gdb options (GDB_ARGS='-ex "break Run"').
IMAGE ?= build/arm/appimage
debug: deps sim
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS)
	@ROBOSIM_ARGS="--max-time 0 $(ROBOSIM_ARGS)" tools/debug.sh $(IMAGE) $(GDB_ARGS)

# Where an image's instructions go (the demo with its key script unless
# IMAGE=... and PROFILE_ARGS=...): out/profile/stacks.folded (collapsed
# stacks, for speedscope or flame graphs) and out/profile/callgrind.out
# (KCachegrind, callgrind_annotate), and the busiest functions printed.
PROFILE_ARGS ?= --keys "0.5:0x04, 8:0x100:hold"
profile: deps sim
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS)
	@mkdir -p out/profile/card
	build/host/sim/robosim $(IMAGE) --card out/profile/card --profile out/profile/stacks.folded \
		--callgrind out/profile/callgrind.out $(PROFILE_ARGS)
	callgrind_annotate --auto=no --threshold=95 out/profile/callgrind.out

# The examples' coverage in the simulator: which of their lines, functions
# and branches a run with a key script reaches, as an HTML report in
# out/coverage/html/index.html (lcov tracefiles beside it).
coverage: deps sim
	cmake --preset arm
	cmake --build --preset arm -j $(JOBS)
	@tools/examples-coverage.sh build/host/sim/robosim build/arm out/coverage

# The simulator alone, build/host/sim/robosim (applications' run targets use it).
sim: deps
	cmake --preset host
	cmake --build --preset host -j $(JOBS) --target robosim

# Rewrites the golden pictures under tests/golden/ from what the tests draw
# now; look at the changed PNGs before committing them.
rebaseline: host
	MBX_REBASELINE=1 build/host/tests/sim/sim_tests --gtest_brief=1
	@git status --short tests/golden/ 2>/dev/null || true

# Rewrites tests/image/runtime_size.txt, the runtime's size by subsystem that
# the tests hold the image to, from what the runtime is now: for growth that
# is meant; commit the file with the change that grew it.
size-baseline: arm
	cmake --build --preset arm --target size_baseline
	@git diff --stat tests/image/runtime_size.txt 2>/dev/null || true

# A longer fuzz run of every fuzz target (libFuzzer, the clang build in
# build/host/fuzz), growing a corpus under build/host from the target's
# corpus in tests/fuzz/corpus (read, never written); make test replays only
# the committed corpus. make fuzz-corpus then merges into tests/fuzz/corpus
# the inputs that reach code it did not reach yet: commit them.
FUZZ_SECONDS ?= 300
fuzz: arm
	cmake --preset host
	cmake --build --preset host -j $(JOBS) --target fuzz_build
	@for f in build/host/fuzz/tests/fuzz/*_fuzz; do \
		name=$$(basename $$f); corpus=build/host/tests/fuzz/corpus_$$name; \
		mkdir -p $$corpus; \
		dict=tests/fuzz/$${name%_fuzz}.dict; [ -f $$dict ] && dictarg=-dict=$$dict || dictarg=; \
		seeds=tests/fuzz/corpus/$${name%_fuzz}; [ -d $$seeds ] || seeds=; \
		echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
		$$f $$corpus $$seeds $$dictarg -max_len=4096 -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/host/tests/fuzz/ -print_final_stats=1 || exit 1; \
	done

fuzz-corpus:
	@for f in build/host/fuzz/tests/fuzz/*_fuzz; do \
		name=$$(basename $$f); found=build/host/tests/fuzz/corpus_$$name; seeds=tests/fuzz/corpus/$${name%_fuzz}; \
		[ -d $$found ] || continue; \
		mkdir -p $$seeds; $$f -merge=1 -max_len=4096 $$seeds $$found || exit 1; \
	done
	@git status --short tests/fuzz/corpus 2>/dev/null || true

# Benchmarks in the simulator: instruction counts of the formatter and the
# compositor, the simulator's own speed, and what timing, profile and
# coverage cost.
# qemu-arm (Debian's qemu-user) is the side-by-side benchmark's peer; it is
# installed here when missing.
bench: host
	cmake --build --preset host -j $(JOBS) --target benches
	@command -v qemu-arm >/dev/null || apt-get install -y --no-install-recommends qemu-user
	taskset -c 0 build/host/bench/side_by_side_bench $$(command -v qemu-arm)
	build/host/bench/format_bench build/arm
	build/host/bench/overlay_bench build/arm/bench/bench_overlay
	build/host/bench/robosim_bench
	build/host/bench/world_bench
	build/host/bench/live_bench
	build/host/bench/travel_bench
	build/host/bench/observe_bench

clean:
	rm -rf build out
