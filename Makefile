# The two commands a developer needs:
#   make run    install what is missing, build the updater (and the build tools it needs), and
#               start it
#   make test   install what is missing, build, and run the whole test suite (also under
#               AddressSanitizer + UndefinedBehaviorSanitizer)
# Everything comes from Debian's packages; nothing is downloaded at configure time.

PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev libudev-dev zlib1g-dev \
            libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev xvfb xauth \
            xdotool fonts-dejavu-core clang libclang-rt-14-dev binutils desktop-file-utils \
            appstream dpkg-dev imagemagick libx11-dev libxdamage-dev qt6-qpa-plugins lintian \
            python3 at-spi2-core python3-pyatspi dbus-daemon gettext gdb

# What the Windows build adds (make windows, and the Windows suite of make test): mingw-w64,
# its zlib (the window's PNG pictures), googletest's sources and Wine; for make windows-package
# NSIS, osslsigncode and openssl (the tests make a throwaway certificate) and procps (the tests
# find the program's processes). Kept apart, so that make run does not install Wine.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 libz-mingw-w64-dev googletest \
                    wine64 wine nsis osslsigncode openssl procps

# What the browser build adds (make web, and the browser suite of make test): Debian's
# emscripten (with Node, which runs its tools and the unit programs), googletest's sources and
# Chromium, in which the webhid backend is tested. Kept apart, so that make run installs none.
WEB_PACKAGES := emscripten googletest chromium nodejs

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The folder with the vendor's firmware texts (Memo5.hex, Memo6.hex, Memo2.hex, Memo7.hex) for
# run, demo, bench and package; empty means the repository's test texts. It is passed on every
# configure, because CMake keeps a cache variable until it is given another value. The test
# suite always runs on the repository's texts.
FIRMWARE_DIR ?=

.PHONY: po deps deps-web web web-serve test-web deps-windows run test test-dev test-release test-asan test-windows windows windows-package build \
        demo bench bench-windows package screenshots soak clean

# Installs what of the packages $(1) is missing, with apt-get's options $(2).
define install_missing
	@missing=""; \
	for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing from Debian:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $(2) $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-web: deps
	$(call install_missing,$(WEB_PACKAGES),--no-install-recommends)

deps-windows: deps
	$(call install_missing,$(WINDOWS_PACKAGES),--no-install-recommends)

# The optimised build in build/release, configured with the firmware folder.
define configure_release
	cmake --preset release -DQUELLPAD_FIRMWARE_DIR="$(if $(FIRMWARE_DIR),$(abspath $(FIRMWARE_DIR)))"
endef

# Everything: the programs, the tests, the benchmarks (CI builds this).
build: deps
	$(configure_release)
	cmake --build --preset release

# Only the updater and what it is made from (the firmware check, the drawing tools), not the
# test programs, which are most of the build.
run: deps
	$(configure_release)
	cmake --build --preset release --target quellpad-updater
	./build/release/src/app/quellpad-updater

# The suite runs on the optimised build, the one that make run, make build and make package
# use, so that CI compiles the programs and the tests once for all of them (the optimiser's
# warnings caught a real fault once); the Windows and browser suites take their Linux harnesses
# and drawing tools from it too. ASan + UBSan run the suite again on a debug build. make
# test-dev runs the suite on the debug build without sanitizers, for a developer's loop.
SUITE := release
NO_SESSION_BUS := DBUS_SESSION_BUS_ADDRESS="$${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/quellpad-tests-have-no-session-bus}"

test: test-release test-windows test-web test-asan

test-release test-dev: test-%: deps
	cmake --preset $* -DQUELLPAD_FIRMWARE_DIR=
	cmake --build --preset $*
	$(NO_SESSION_BUS) ctest --preset $*

# The Windows programs, cross-built with mingw-w64 into build/windows (one self-contained .exe
# each).
windows: deps-windows
	cmake --preset windows -DQUELLPAD_FIRMWARE_DIR="$(if $(FIRMWARE_DIR),$(abspath $(FIRMWARE_DIR)))" \
	  -DQUELLPAD_HOST_TOOLS_DIR=
	cmake --build --preset windows

# The Windows setup program and portable .zip of the window, in build/windows. Signed when
# QUELLPAD_SIGN_CERT and QUELLPAD_SIGN_KEY name a code-signing certificate and its unencrypted
# key (PEM); both are passed on every configure, so that a build without them is not signed.
QUELLPAD_SIGN_CERT ?=
QUELLPAD_SIGN_KEY ?=
windows-package: deps-windows
	cmake --preset windows -DQUELLPAD_FIRMWARE_DIR="$(if $(FIRMWARE_DIR),$(abspath $(FIRMWARE_DIR)))" \
	  -DQUELLPAD_HOST_TOOLS_DIR= \
	  -DQUELLPAD_SIGN_CERT="$(if $(QUELLPAD_SIGN_CERT),$(abspath $(QUELLPAD_SIGN_CERT)))" \
	  -DQUELLPAD_SIGN_KEY="$(if $(QUELLPAD_SIGN_KEY),$(abspath $(QUELLPAD_SIGN_KEY)))"
	cmake --build --preset windows --target windows-package

# The Windows suite, once and without sanitizers: the unit tests as Windows programs under Wine
# (emulated backend) and the packages (signed with a throwaway certificate; installed, upgraded,
# started and removed under Wine in a prefix of their own), then the windows backend through
# Wine's HID stack against hidraw nodes faked by umockdev (a Linux harness of the dev build runs
# the Windows driver program). The window's own end-to-end test (windows_window_e2e) runs in
# the same pass: the real .exe under Wine and Xvfb, driven by xdotool, its screens compared
# with the Qt window's.
WINDOWS_DRIVER := $(CURDIR)/build/windows/tests/windows/windows_backend_driver.exe
WINDOWS_UPDATER := $(CURDIR)/build/windows/quellpad-updater.exe
WINDOWS_TEXT_READER := $(CURDIR)/build/windows/tests/windows/window_text.exe
# The Windows build takes its drawing tools from the suite's build rather than building them
# again.
test-windows: deps-windows
	cmake --preset $(SUITE) -DQUELLPAD_FIRMWARE_DIR= -DQUELLPAD_WINDOWS_DRIVER=$(WINDOWS_DRIVER) \
	  -DQUELLPAD_WINDOWS_UPDATER=$(WINDOWS_UPDATER) -DQUELLPAD_WINDOWS_TEXT_READER=$(WINDOWS_TEXT_READER)
	cmake --build --preset $(SUITE) --target quellpad-draw-pictures quellpad-icon-file
	cmake --preset windows -DQUELLPAD_FIRMWARE_DIR= -DQUELLPAD_HOST_TOOLS_DIR=$(CURDIR)/build/$(SUITE)
	cmake --build --preset windows
	ctest --preset windows
	cmake --build --preset $(SUITE) --target windows_hid_tests windows_window_e2e
	ctest --test-dir build/$(SUITE) -L wine --output-on-failure --no-tests=error

# The page, a static folder (build/web/site), with the module (quellpad.mjs and quellpad.wasm)
# and the firmware of FIRMWARE_DIR embedded as in the other builds; its pictures are drawn by
# the suite's build, which has Qt.
web: deps-web
	cmake --preset $(SUITE) -DQUELLPAD_FIRMWARE_DIR=
	cmake --build --preset $(SUITE) --target quellpad_drawn_pictures
	cmake --preset web -DQUELLPAD_FIRMWARE_DIR="$(if $(FIRMWARE_DIR),$(abspath $(FIRMWARE_DIR)))" \
	  -DQUELLPAD_DRAWN_PICTURES_DIR=$(CURDIR)/build/$(SUITE)/src/pictures
	cmake --build --preset web

# The page on http://127.0.0.1:$(WEB_PORT)/ (a secure context, as https is), to try it.
WEB_PORT ?= 8765
web-serve: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web/site

# The browser suite: the unit programs under Node, then the webhid backend in headless
# Chromium against the faked devices (a harness of the suite's build, label chromium).
test-web: deps-web
	cmake --preset $(SUITE) -DQUELLPAD_FIRMWARE_DIR=
	cmake --build --preset $(SUITE) --target quellpad_drawn_pictures
	cmake --preset web -DQUELLPAD_FIRMWARE_DIR= -DQUELLPAD_DRAWN_PICTURES_DIR=$(CURDIR)/build/$(SUITE)/src/pictures
	cmake --build --preset web
	ctest --preset web
	cmake --preset $(SUITE) -DQUELLPAD_FIRMWARE_DIR= -DQUELLPAD_WEB_BUILD=$(CURDIR)/build/web
	cmake --build --preset $(SUITE) --target chromium_tests
	ctest --test-dir build/$(SUITE) -L chromium --output-on-failure --no-tests=error

# The pictures come drawn from the suite's build: the drawing is reproducible (a test says so),
# and drawing them again with an instrumented Qt takes half a minute on two cores.
test-asan: deps
	cmake --preset $(SUITE) -DQUELLPAD_FIRMWARE_DIR=
	cmake --build --preset $(SUITE) --target quellpad_drawn_pictures
	cmake --preset asan -DQUELLPAD_FIRMWARE_DIR= -DQUELLPAD_DRAWN_PICTURES_FROM=$(CURDIR)/build/$(SUITE)
	cmake --build --preset asan
	$(NO_SESSION_BUS) ctest --preset asan

# 1,000 plug and unplug events through the Linux backend under umockdev, with hot-plugging
# through the udev monitor and then through the /dev watch; the screen is checked after each.
SOAK_EVENTS ?= 1000
soak: deps
	cmake --preset dev
	cmake --build --preset dev --target window_hotplug_tests
	for method in udev inotify; do \
	  QT_QPA_PLATFORM=offscreen QUELLPAD_HOTPLUG=$$method QUELLPAD_SOAK_EVENTS=$(SOAK_EVENTS) \
	    umockdev-wrapper ./build/dev/tests/platform/linux/window_hotplug_tests \
	    --gtest_filter=WindowOverHidraw.Soak || exit 1; \
	done

# The window over a virtual controller, with a panel to drive it.
demo: build
	./build/release/src/demo/quellpad-demo

# Google Benchmark programs against the emulated controller (optimised build), then the
# updater's start-up beside a bare Qt window under Xvfb, then the stream through the webhid
# backend in headless Chromium beside a minimal page of plain JavaScript, in the umockdev test
# bed (the module and pages of make web), and the module's sizes, then the page's first visit
# beside a bare page of its ground picture, with the bytes it loads.
bench: build web
	for b in build/release/bench/*_bench; do "$$b"; done
	./build/release/bench/startup/startup-bench build/release/src/app/quellpad-updater \
	  build/release/bench/startup/bare-window
	umockdev-wrapper ./build/release/bench/web/chromium_stream_bench build/web \
	  /usr/lib/chromium/chromium tests/web/devtools_driver.mjs
	umockdev-wrapper ./build/release/bench/web/chromium_startup_bench build/web \
	  /usr/lib/chromium/chromium tests/web/page_driver.mjs

# The Windows window's start-up beside a bare Win32 window of the same size and controls, both
# under Wine and Xvfb in one run (the harness is the Linux start-up bench, with --wine).
bench-windows: deps-windows
	cmake --preset windows -DQUELLPAD_FIRMWARE_DIR="$(if $(FIRMWARE_DIR),$(abspath $(FIRMWARE_DIR)))" \
	  -DQUELLPAD_HOST_TOOLS_DIR=
	cmake --build --preset windows --target quellpad-updater bare-window
	cmake --preset dev
	cmake --build --preset dev --target startup-bench
	./build/dev/bench/startup/startup-bench --wine $(WINDOWS_UPDATER) \
	  build/windows/bench/startup/windows/bare-window.exe

package: build
	cd build/release && cpack -G DEB

# Every screen of the real window over the virtual controller (build/dev/screenshots/window),
# and every screen drawn from the pictures alone with each picture on its own
# (build/dev/screenshots), at scale 1 and 2, headless; the screens again with the pictures'
# words in Japanese and in Russian (build/dev/screenshots/ja, .../ru).
screenshots: deps
	cmake --preset dev
	cmake --build --preset dev --target quellpad-screens quellpad-window-screens
	for scale in 1 2; do \
	  QT_QPA_PLATFORM=offscreen ./build/dev/src/demo/quellpad-window-screens \
	    build/dev/screenshots/window $$scale || exit 1; \
	done
	QT_QPA_PLATFORM=offscreen ./build/dev/tools/pictures/quellpad-screens build/dev/screenshots
	for language in ja ru; do \
	  QT_QPA_PLATFORM=offscreen ./build/dev/tools/pictures/quellpad-screens --language $$language \
	    build/dev/screenshots/$$language || exit 1; \
	done

# The Intel HEX reader's fuzzer (clang, AddressSanitizer + UndefinedBehaviorSanitizer) for
# FUZZ_SECONDS seconds in FUZZ_JOBS processes side by side; new inputs and any crash land under
# build/fuzz. Run so, libFuzzer passes over memory exhaustion and time-outs unless told not to:
# those end the run, as they do with one process.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2
.PHONY: fuzz
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz --target intel_hex_fuzz
	mkdir -p build/fuzz/corpus/intel_hex
	./build/fuzz/fuzz/intel_hex_fuzz -fork=$(FUZZ_JOBS) -ignore_ooms=0 -ignore_timeouts=0 \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -dict=fuzz/intel_hex.dict -artifact_prefix=build/fuzz/ \
	  build/fuzz/corpus/intel_hex fuzz/corpus/intel_hex

clean:
	rm -rf build

# The catalogue's template, po/quellpad.pot, made again from the marked texts of the sources and
# the pictures' words (xgettext, from the gettext package); the suite fails while it is stale.
po: deps
	python3 tools/words/update_template.py . po/quellpad.pot
