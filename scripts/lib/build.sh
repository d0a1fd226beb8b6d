# Building with a preset of CMakePresets.json. The caller works in the repository's root.

source "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

build_folder() {
    if [[ $1 == release ]]; then echo build; else echo "build/$1"; fi
}

# build PRESET [TARGET]
build() {
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 # clones in other folders share the cache
    step "build-$1" "Building ${2:-everything} ($1)" configure_and_build "$1" "${2:-all}"
}

# configure_and_build PRESET TARGET
configure_and_build() {
    cmake --preset "$1" --log-level=WARNING &&
        cmake --build "$(build_folder "$1")" --parallel "${JOBS:-$(nproc)}" --target "$2"
}
