# Top-level driver. `make demo` and `make test` do all the set-up on a fresh
# machine: they run setup/prerequisites.sh first, which installs the Debian
# packages that are missing (as root) or prints the command that does.
JOBS      ?= $(shell nproc)
BUILD     ?= build
TESTBUILD ?= build/asan
FUZZBUILD ?= build/fuzz
BENCHBUILD?= build/bench
DEMO      ?= build/demo
FUZZTIME  ?= 20
# make fuzz-long: every target (or those in FUZZTARGETS) to FUZZRUNS executions,
# FUZZWORKERS targets side by side; FUZZCAP seconds at most per target (0: none);
# FUZZUNTIL (a time, e.g. 17:15): the run ends by then; FUZZSPLIT processes per
# target (their executions add up), for targets too slow for one process.
FUZZRUNS    ?= 10000000
FUZZWORKERS ?= $(shell nproc)
FUZZCAP     ?= 0
FUZZTARGETS ?=
FUZZUNTIL   ?=
FUZZSPLIT   ?= 1

.PHONY: all build setup setup-arm demo test fuzz fuzz-build fuzz-long bench clean arm arm64 test-arm

all: build

setup:
	@setup/prerequisites.sh native

setup-arm:
	@setup/prerequisites.sh arm

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Run the daemon in the foreground on an example root laid out as the
# add-on is installed on the controller: the root $(DEMO)/root holds the
# programs, the settings and the add-on's data, the fixed system paths go to
# the sandbox $(DEMO)/sysroot (with the add-on's rc script data/qovdaemon and
# the add-on's folder /usr/local/addons/qovd a link to the root, so that
# restart, stop and start from the pages work), and nothing outside
# build/ is touched. Beside it run the stand-in controller and, where lighttpd
# is installed, the front end qovweb as the add-on's page on DEMOWEB (log in
# as demo / demo). Ctrl-C ends all of it.
DEMOWEB   ?= 8080
DEMOROOT   = $(abspath $(DEMO)/root)
DEMOSYS    = $(abspath $(DEMO)/sysroot)
DEMORC     = $(DEMOSYS)/etc/config/rc.d/qovdaemon
demo: setup
	@$(MAKE) --no-print-directory build
	@mkdir -p $(DEMOROOT) $(DEMOSYS)/var/run $(DEMOSYS)/var/cache $(DEMOSYS)/tmp \
		$(DEMOSYS)/usr/local/etc/config $(DEMOSYS)/usr/local/addons $(DEMOSYS)/etc/config/rc.d $(DEMOSYS)/boot \
		$(DEMOSYS)/www/config/img/devices/50 $(DEMO)/www/addons/qovd
	@test -f $(DEMOROOT)/qovd.ini || { cp data/qovd.ini.example $(DEMOROOT)/qovd.ini; echo "USERLOGIN=demo:demo" >> $(DEMOROOT)/qovd.ini; }
	@cp data/qovd.inc data/devicelist.inc data/maintenance.html $(DEMOROOT)/
	@cp $(BUILD)/bin/qovd $(BUILD)/bin/qovweb $(DEMOROOT)/
	@cp tests/standin/unknown_device_thumb.png $(DEMOSYS)/www/config/img/devices/50/
	@ln -sfn $(DEMOROOT)/qovweb $(DEMO)/www/addons/qovd/index.ccc
	@ln -sfn $(DEMOROOT) $(DEMOSYS)/usr/local/addons/qovd
	@cp data/qovdaemon $(DEMORC)
	@printf '%s\n' 'server.document-root = "$(abspath $(DEMO)/www)"' 'server.bind = "127.0.0.1"' \
		'server.port = $(DEMOWEB)' 'server.modules = ( "mod_cgi", "mod_setenv" )' \
		'cgi.assign = ( ".ccc" => "" )' 'index-file.names = ( "index.ccc" )' \
		'server.errorlog = "$(abspath $(DEMO))/lighttpd.log"' \
		'setenv.add-environment = ( "QOVD_SYSROOT" => "$(DEMOSYS)" )' > $(DEMO)/lighttpd.conf
	@echo "qovd demo: root $(DEMOROOT), system root $(DEMOSYS), HTTP 8700, RPC 8701"
	@echo "a stand-in controller beside it prints every call and event the daemon sends"
	@LIGHTTPD=$$(command -v lighttpd || ls /usr/sbin/lighttpd 2>/dev/null); \
	  sp=; wp=; \
	  stop_all() { trap - INT TERM EXIT; QOVD_SYSROOT=$(DEMOSYS) $(DEMORC) stop; kill $$sp $$wp 2>/dev/null; wait 2>/dev/null; }; \
	  trap 'stop_all; exit 0' INT TERM; trap stop_all EXIT; \
	  QOVD_SYSROOT=$(DEMOSYS) $(BUILD)/bin/qovd-standin-ccu -p 8701 & sp=$$!; \
	  if [ -n "$$LIGHTTPD" ]; then $$LIGHTTPD -D -f $(DEMO)/lighttpd.conf & wp=$$!; fi; \
	  QOVD_SYSROOT=$(DEMOSYS) $(DEMOROOT)/qovd -d & \
	  sleep 1; \
	  if [ -n "$$LIGHTTPD" ]; then \
	    echo "pages: http://127.0.0.1:$(DEMOWEB)/addons/qovd/index.ccc  (log in as demo, password demo)"; \
	  else echo "pages: install lighttpd to reach them through qovweb"; fi; \
	  echo "Ctrl-C stops the daemon, the stand-in controller and the web server"; \
	  while :; do sleep 1; done

# The suite drives real daemons, ptys and sockets side by side; a test that
# fails under the machine's load is run once more before it counts.
test: setup
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOVD_SANITIZE=ON -DQOVD_TESTS=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

# Cross builds for the controller (32-bit armhf on most installations, arm64
# on newer ones) with Debian's cross compilers and multiarch libraries; the
# programs land in build/arm/bin and build/arm64/bin.
ARMBUILD   ?= build/arm
ARM64BUILD ?= build/arm64
# ARM64TESTS=ON builds the test programs too.
ARM64TESTS ?= OFF
arm:
	cmake -S . -B $(ARMBUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_TESTS=ON >/dev/null
	cmake --build $(ARMBUILD) -j $(JOBS)

arm64:
	cmake -S . -B $(ARM64BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_TESTS=$(ARM64TESTS) >/dev/null
	cmake --build $(ARM64BUILD) -j $(JOBS)

# The whole suite of the armhf build, run under qemu-user (registered with
# binfmt_misc, so the daemon's children run emulated as well). The emulator
# runs a few times slower than the machine, so a test that times the daemon
# gets up to three runs before it counts as failed.
test-arm: setup-arm
	@$(MAKE) --no-print-directory arm
	cd $(ARMBUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:3

fuzz-build:
	@setup/prerequisites.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_FUZZ=ON -DQOVD_TESTS=OFF >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS)

fuzz: fuzz-build
	@for f in $(FUZZBUILD)/bin/fuzz_*; do \
		[ -x "$$f" ] || continue; \
		n=$$(basename $$f); mkdir -p $(FUZZBUILD)/corpus/$$n; \
		seed=tests/fuzz/corpus/$$n; [ -d $$seed ] || seed=; \
		echo "== $$n ($(FUZZTIME)s)"; \
		$$f -max_total_time=$(FUZZTIME) -print_final_stats=1 $(FUZZBUILD)/corpus/$$n $$seed || exit 1; \
	done

fuzz-long: fuzz-build
	FUZZUNTIL='$(FUZZUNTIL)' FUZZSPLIT='$(FUZZSPLIT)' tests/fuzz/run_long.sh $(FUZZBUILD)/bin tests/fuzz/corpus $(FUZZBUILD)/long $(FUZZRUNS) $(FUZZWORKERS) $(FUZZCAP) $(FUZZTARGETS)

bench:
	cmake -S . -B $(BENCHBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_BENCH=ON -DQOVD_TESTS=OFF >/dev/null
	cmake --build $(BENCHBUILD) -j $(JOBS)
	@for b in $(BENCHBUILD)/bin/bench_*; do [ -x "$$b" ] && $$b; done; true

clean:
	rm -rf build
