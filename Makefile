# Thin wrapper over CMake. `make run` and `make test` work on a fresh Debian
# machine: they install what is missing, configure, build, then run.
SANITIZE ?=
JOBS ?= $(shell nproc)

ifeq ($(SANITIZE),)
BUILD ?= build
else
BUILD ?= build-$(SANITIZE)
endif

CMAKE_FLAGS ?=

.PHONY: all deps configure build run demo demo-mqtt demo-lines demo-replay test sanitizer-tests install package package-check bench soak fuzz fuzz-run screenshot demo-screenshot clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DSANITIZE=$(SANITIZE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/meridax

# The demo panel fed by the device simulator over loopback UDP: the
# simulator sends to the panel's "UDP-Empfang" port 15005 and listens on
# 15006, where the panel's "UDP-Senden" port sends.
demo: build
	@$(BUILD)/tools/meridax-sim --udp 127.0.0.1:15005 --listen 15006 > $(BUILD)/demo-sim.log 2>&1 & sim=$$!; \
	  trap 'kill $$sim 2>/dev/null' EXIT INT TERM; \
	  echo "meridax-sim running (log: $(BUILD)/demo-sim.log). In Meridax: Ausführen, then Verbinden."; \
	  $(BUILD)/src/meridax examples/demo.mrdx

# The same panel fed through MQTT: a private mosquitto on a free port of
# 127.0.0.1, the simulator publishing to it, and a copy of
# examples/demo-mqtt.mrdx pointed at it; both end when Meridax closes.
demo-mqtt: configure
	@cmake --build $(BUILD) -j $(JOBS) --target meridax meridax-sim
	@scripts/demo-mqtt $(BUILD)

# A board that prints plain lines instead of instructions: the simulator
# prints "sinus1:12.34 ... zaehler:41" lines (--format named) to the panel's
# "UDP-Empfang" port 15007, which reads "Zeilen" with the names pinned to
# the instruments' channels.
demo-lines: configure
	@cmake --build $(BUILD) -j $(JOBS) --target meridax meridax-sim
	@$(BUILD)/tools/meridax-sim --format named --udp 127.0.0.1:15007 > $(BUILD)/demo-lines-sim.log 2>&1 & sim=$$!; \
	  trap 'kill $$sim 2>/dev/null' EXIT INT TERM; \
	  echo "meridax-sim printing named lines (log: $(BUILD)/demo-lines-sim.log). In Meridax: Ausführen, then Verbinden."; \
	  $(BUILD)/src/meridax examples/lines.mrdx

# The demo panel fed by a capture instead of the simulator: its "Wiedergabe"
# port plays examples/demo.mxcap in a loop, connected at start.
demo-replay: configure
	@cmake --build $(BUILD) -j $(JOBS) --target meridax
	$(BUILD)/src/meridax --connect examples/demo-replay.mrdx

SAN_ENV = QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp"

test: build
	cd $(BUILD) && $(SAN_ENV) ctest -j $(JOBS) --output-on-failure --timeout 300
ifeq ($(SANITIZE),)
	@$(MAKE) --no-print-directory sanitizer-tests
	@$(MAKE) --no-print-directory package-check
endif

# The programs and their data into PREFIX (DESTDIR honoured), as the
# Debian package lays them out under /usr.
PREFIX ?= /usr/local
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target installables
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package meridax_<version>_<arch>.deb in $(BUILD), checked by
# lintian (an error fails it).
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target installables
	@rm -f $(BUILD)/meridax_*.deb
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@lintian --fail-on error $(BUILD)/meridax_*.deb
	@ls $(BUILD)/meridax_*.deb

# The package installed on this machine with apt, the installed program
# run, its file type and menu entry tried, and the package removed again
# (needs root or sudo; skipped with a note where neither is possible).
package-check: package
	@scripts/package-check $(BUILD)/meridax_*.deb

# After the main suite: the threaded tests (ports, decoder, the charts'
# sampling, the recorder's hand-over, the whole application's hand-overs
# from an MQTT port's thread) under ThreadSanitizer, and the engine's tests
# under AddressSanitizer with UndefinedBehaviorSanitizer.
# Each build holds only what those tests need; a finding fails the run.
SANITIZER_TESTS_thread := test_link test_recording test_threads
SANITIZER_TESTS_address := test_parser test_link test_recording
sanitizer-tests: deps
	@for s in thread address; do \
	  tests="$$( [ $$s = thread ] && echo '$(SANITIZER_TESTS_thread)' || echo '$(SANITIZER_TESTS_address)' )"; \
	  echo "== $$s sanitizer: $$tests"; \
	  cmake -S . -B build-$$s -DSANITIZE=$$s $(CMAKE_FLAGS) >/dev/null || exit 1; \
	  cmake --build build-$$s -j $(JOBS) --target $$tests || exit 1; \
	  labels="^($$(echo $$tests | tr ' ' '|'))$$"; \
	  (cd build-$$s && $(SAN_ENV) ctest -j $(JOBS) -L "$$labels" --output-on-failure --timeout 600) || exit 1; \
	done

# The whole application for SOAK_SECONDS (ten minutes by default) under
# load, clicked through by a driver; prints its figures, fails on a finding.
# With SANITIZE=address or thread it runs in that build.
SOAK_SECONDS ?= 600
SOAK_CYCLES ?= 200
soak: configure
	@cmake --build $(BUILD) -j $(JOBS) --target meridax-soak meridax-sim
	$(SAN_ENV) LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0" \
	  $(BUILD)/tests/meridax-soak --seconds $(SOAK_SECONDS) --cycles $(SOAK_CYCLES)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benchmarks
	@$(if $(BENCH_OUT),mkdir -p $(BENCH_OUT);) for b in build-bench/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; \
	  QT_QPA_PLATFORM=offscreen $$b $(if $(BENCH_OUT),--benchmark_out=$(abspath $(BENCH_OUT))/$$(basename $$b).json --benchmark_out_format=json) || exit 1; done

# One PNG per sheet of the real app under a virtual X server.
screenshot: build
	@rm -rf $(BUILD)/screenshots
	MERIDAX_SCREENSHOT_DIR=$(BUILD)/screenshots xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD)/src/meridax
	@ls $(BUILD)/screenshots
	@$(MAKE) --no-print-directory demo-screenshot

# The live demo panel, connected to the simulator, as PNGs.
demo-screenshot: build
	@rm -rf $(BUILD)/screenshots-demo
	@$(BUILD)/tools/meridax-sim --udp 127.0.0.1:15005 --listen 15006 > $(BUILD)/demo-sim.log 2>&1 & sim=$$!; \
	  trap 'kill $$sim 2>/dev/null' EXIT INT TERM; \
	  MERIDAX_SCREENSHOT_DIR=$(BUILD)/screenshots-demo MERIDAX_SCREENSHOT_CONNECT=1 \
	    xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD)/src/meridax examples/demo.mrdx
	@ls $(BUILD)/screenshots-demo

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDAX_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@echo "fuzzers built in build-fuzz/fuzz/ (make fuzz-run runs them all)"

# Every fuzzer for FUZZ_SECONDS each on its corpus; fails on a finding.
FUZZ_SECONDS ?= 60
fuzz-run: fuzz
	@scripts/fuzz-run $(FUZZ_SECONDS)

clean:
	rm -rf build build-address build-thread build-bench build-fuzz
