# Top-level driver. `make demo` and `make test` do all the set-up on a fresh machine.
JOBS      ?= $(shell nproc)
BUILD     ?= build
TESTBUILD ?= build/asan
FUZZBUILD ?= build/fuzz
BENCHBUILD?= build/bench
DEMO      ?= build/demo
FUZZTIME  ?= 20
# make fuzz-long: every target (or those in FUZZTARGETS) to FUZZRUNS executions,
# FUZZWORKERS targets side by side; FUZZCAP seconds at most per target (0: none).
FUZZRUNS    ?= 10000000
FUZZWORKERS ?= $(shell nproc)
FUZZCAP     ?= 0
FUZZTARGETS ?=

.PHONY: all build demo test fuzz fuzz-build fuzz-long bench clean

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Run the daemon in the foreground on an example root; the fixed system paths
# go to a sandbox folder, so nothing outside build/ is touched. Beside it run
# the stand-in controller and, where lighttpd is installed, the front end
# qovweb as a CGI on DEMOWEB (log in as demo / demo).
DEMOWEB   ?= 8080
demo: build
	@mkdir -p $(DEMO)/root $(DEMO)/sysroot/var/run $(DEMO)/sysroot/var/cache $(DEMO)/sysroot/tmp \
		$(DEMO)/sysroot/usr/local/etc/config $(DEMO)/sysroot/etc/config $(DEMO)/sysroot/boot \
		$(DEMO)/www/addons/qovd
	@test -f $(DEMO)/root/qovd.ini || { cp data/qovd.ini.example $(DEMO)/root/qovd.ini; echo "USERLOGIN=demo:demo" >> $(DEMO)/root/qovd.ini; }
	@test ! -f data/qovd.inc || cp data/qovd.inc $(DEMO)/root/qovd.inc
	@ln -sf $(abspath $(BUILD)/bin/qovweb) $(DEMO)/www/addons/qovd/index.ccc
	@printf '%s\n' 'server.document-root = "$(abspath $(DEMO)/www)"' 'server.bind = "127.0.0.1"' \
		'server.port = $(DEMOWEB)' 'server.modules = ( "mod_cgi", "mod_setenv" )' \
		'cgi.assign = ( ".ccc" => "" )' 'index-file.names = ( "index.ccc" )' \
		'server.errorlog = "$(abspath $(DEMO))/lighttpd.log"' \
		'setenv.add-environment = ( "QOVD_SYSROOT" => "$(abspath $(DEMO)/sysroot)" )' > $(DEMO)/lighttpd.conf
	@echo "qovd demo: root $(DEMO)/root, system root $(DEMO)/sysroot, HTTP 8700, RPC 8701 (Ctrl-C stops)"
	@echo "a stand-in controller beside it prints every call and event the daemon sends"
	@LIGHTTPD=$$(command -v lighttpd || ls /usr/sbin/lighttpd 2>/dev/null); \
	  if [ -n "$$LIGHTTPD" ]; then echo "pages: http://127.0.0.1:$(DEMOWEB)/addons/qovd/index.ccc (user demo, password demo)"; \
	  else echo "pages: install lighttpd to reach them through qovweb"; fi; \
	  QOVD_SYSROOT=$(abspath $(DEMO)/sysroot) $(BUILD)/bin/qovd-standin-ccu -p 8701 & sp=$$!; \
	  wp=; if [ -n "$$LIGHTTPD" ]; then $$LIGHTTPD -D -f $(DEMO)/lighttpd.conf & wp=$$!; fi; \
	  trap 'kill $$sp $$wp 2>/dev/null' EXIT INT TERM; \
	  QOVD_SYSROOT=$(abspath $(DEMO)/sysroot) $(BUILD)/bin/qovd -d -r $(abspath $(DEMO)/root)

test:
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOVD_SANITIZE=ON -DQOVD_TESTS=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 300

fuzz-build:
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
	tests/fuzz/run_long.sh $(FUZZBUILD)/bin tests/fuzz/corpus $(FUZZBUILD)/long $(FUZZRUNS) $(FUZZWORKERS) $(FUZZCAP) $(FUZZTARGETS)

bench:
	cmake -S . -B $(BENCHBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVD_BENCH=ON -DQOVD_TESTS=OFF >/dev/null
	cmake --build $(BENCHBUILD) -j $(JOBS)
	@for b in $(BENCHBUILD)/bin/bench_*; do [ -x "$$b" ] && $$b; done; true

clean:
	rm -rf build
