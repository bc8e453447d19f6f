#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demos need.
# Idempotent: apt is asked only for packages that are missing, and the package
# lists are refreshed once, only when something has to be installed.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config
  # the layer check (scripts/check-layers.py, standard library only)
  python3
  # the test tree's compiler and the fuzz targets (libFuzzer); clang's own
  # linker, which links the test programs and the fuzz targets several times
  # faster
  clang libclang-rt-14-dev lld
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries of the runner
  zlib1g-dev
  libpcre3-dev
  libffi-dev
  libzip-dev
  libpng-dev
  libjpeg62-turbo-dev
  libgif-dev
  # fonts added at run time (FreeType), and the packaged font the debug font
  # is drawn from at build time and the font tests read
  libfreetype-dev fonts-dejavu-core
  # JSON encoding and decoding
  libjson-c-dev
  # the store simulator's file (XML)
  libtinyxml2-dev
  # the rooms' physics worlds
  libbox2d-dev
  # the HTTP transport
  libcurl4-openssl-dev
  # the graphics device: OpenGL and EGL (no GLX), the OpenGL headers, and
  # Mesa's EGL driver with its software renderer for headless contexts
  libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # the window service: SDL2's window, its events and its GL context
  libsdl2-dev
  # the window's tests: an X11 server without a screen (Xvfb, xvfb-run and
  # the xauth it uses) and a player's keys typed into the window (xdotool)
  xvfb xauth xdotool
  # the window's pixels read back through the X server (Xlib), and the SDL
  # window placing itself where no window manager does (full screen)
  libx11-dev
  # a small window manager (EWMH, so that full-screen requests are carried
  # out) that the window's tests start where a case needs one
  openbox
  # the built-in shaders: GLSL to SPIR-V at build time, SPIR-V to GLSL when
  # the device makes a shader
  glslang-tools libspirv-cross-c-shared-dev
  # SPIR-V from a game file validated before SPIRV-Cross reads it
  spirv-tools
  # games' Direct3D shader bytecode, translated to SPIR-V when a shader is made
  libvkd3d-dev
  # the sounds' Ogg Vorbis data: the integer decoder and libogg; the
  # encoder that makes the tests' streams (never linked with the decoder)
  libvorbisidec-dev libogg-dev libvorbis-dev
  # the phone component's sound: OpenAL Soft in place of the runner's own
  # audio library, and the music's MP3 files (libmpg123); the encoder of the
  # tests' MP3 files (LAME, never linked into the runner)
  libopenal-dev libmpg123-dev libmp3lame-dev
  # reference interpreters of the interpreter benchmark (LuaJIT's runs as a
  # program, with its compiler off)
  liblua5.4-dev luajit
  # the reference JavaScript engine that the script runtime's table of
  # expressions is compared with (tests/e2e/script_table)
  nodejs
  # the Unicode Character Database the runner's character table is generated
  # from (UnicodeData.txt, DerivedAge.txt)
  unicode-data
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
