# Building with a preset of CMakePresets.json. The caller works in the repository's root.

build_folder() {
    if [[ $1 == release ]]; then echo build; else echo "build/$1"; fi
}

# build PRESET [TARGET]
build() {
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 # clones in other folders share the cache
    cmake --preset "$1" --log-level=WARNING >/dev/null
    cmake --build "$(build_folder "$1")" --parallel "${JOBS:-$(nproc)}" --target "${2:-all}" >&2
}
