# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(orvel_asio INTERFACE)
target_include_directories(orvel_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks aligned_alloc or operator new for its handler memory from a libstdc++ macro that is
# only defined once a C++ header was included; a file that includes asio after a C header alone
# would pick differently from the rest and free with the wrong function. One choice for all.
target_compile_definitions(orvel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                           ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(orvel_asio INTERFACE Threads::Threads)

# H.264 through FFmpeg's libavcodec; libyuv for the SIMD colour and plane converters (no .pc file).
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil)
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(orvel_yuv INTERFACE)
target_include_directories(orvel_yuv SYSTEM INTERFACE ${YUV_INCLUDE_DIR})
target_link_libraries(orvel_yuv INTERFACE ${YUV_LIBRARY})
# libx264 itself, for a quantizer per frame that libavcodec cannot pass.
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
# Cisco's OpenH264, the encoder ORVEL_ENCODER=openh264 picks instead of libavcodec's.
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)

# The X11 backend: Xlib with MIT-SHM, DAMAGE, XFIXES, XTEST, RandR and the screensaver extension.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xdamage xfixes xtst xrandr xscrnsaver)

# Cursor images and the client's saved frames are PNG.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

# The host's log goes to the systemd journal with its fields.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# The pairing secret's QR code in the terminal.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

# The wlroots backend: libwayland's client library; its protocol glue comes from wayland-scanner.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

# The portal backend (GNOME and KDE Wayland): GDBus for the desktop portal, libpipewire for its
# streams.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
