# Glintwork's commands. Each installs what it is missing first (scripts/install-deps.sh), for
# its own purpose only: `make run` what building and running need, `make test` the rest.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: help run test bench package install windows clean deps deps-run deps-windows

help:
	@echo "Glintwork: make TARGET"
	@echo "  run      build the program and start it (without a display: for a few seconds in"
	@echo "           a private Xvfb, with a screenshot in $(BUILD)/screenshot.png)"
	@echo "  test     build everything and run every test (GLINTWORK_QUICK=1: the plain suite only)"
	@echo "  bench    build everything and print the benchmarks' figures"
	@echo "  package  write the Debian package $(BUILD)/glintwork_VERSION_ARCH.deb"
	@echo "  install  install the program under PREFIX (now $(PREFIX)): the glintwork command,"
	@echo "           its files in PREFIX/share/glintwork, a desktop entry and an icon"
	@echo "  windows  cross-compile the program for Windows into $(WINDOWS_BUILD)/run/"
	@echo "  clean    remove every build folder: $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(WINDOWS_BUILD)"
	@echo "  deps     install every package the targets use (run, windows and test)"
	@echo "BUILD, WINDOWS_BUILD, JOBS (now $(JOBS)) and PREFIX can be set: make run JOBS=4"

deps:
	@bash scripts/install-deps.sh test

deps-run:
	@bash scripts/install-deps.sh run

deps-windows:
	@bash scripts/install-deps.sh windows

# Only the program and its run folder; the tests are configured when GoogleTest is there.
run: deps-run
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target program
	@bash scripts/run.sh $(BUILD)

test: deps
	@$(CONFIGURE) -DGLINTWORK_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@bash scripts/test.sh $(BUILD)

bench: deps
	@$(CONFIGURE) -DGLINTWORK_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@bash scripts/bench.sh $(BUILD)

package: deps-run
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target program
	@cd $(BUILD) && cpack -G DEB

install: deps-run
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target program
	@cmake --install $(BUILD) --prefix $(PREFIX)

windows: deps-windows
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The folders the targets above and scripts/test.sh make.
clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(WINDOWS_BUILD)
