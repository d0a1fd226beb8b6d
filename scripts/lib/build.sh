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
        cmake --build "$(build_folder "$1")" --parallel "${JOBS:-$(compile_jobs)}" --target "$2"
}

# A compiler of the sanitizers' builds takes up to 1 GiB for the largest sources: one job a core, and one a GiB of the
# memory that this process may use, whichever is fewer.
compile_jobs() {
    jobs_within $((1 << 30))
}

# Tests at once: one a GiB of the memory that this process may use in the sanitizers' builds, where a kivd and its
# clients take several times what they take in the others, and one a half GiB there; the tests that take a GiB and more
# run one at a time beside them (tests/CMakeLists.txt).
# test_jobs PRESET
test_jobs() {
    case $1 in
    asan | tsan) jobs_within $((1 << 30)) ;;
    *) jobs_within $((1 << 29)) ;;
    esac
}

# One job a core, and one for each BYTES of the memory that this process may use, whichever is fewer.
# jobs_within BYTES
jobs_within() {
    local bytes limit group
    bytes=$(($(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) * 1024))
    # The limits of this process's control group, in either version of their file system.
    for limit in $(awk -F: '$2 == "" { print "/sys/fs/cgroup" $3 "/memory.max" }
                            $2 ~ /(^|,)memory(,|$)/ { print "/sys/fs/cgroup/memory" $3 "/memory.limit_in_bytes" }' \
        /proc/self/cgroup); do
        [[ -r $limit ]] || continue
        group=$(<"$limit")
        [[ $group =~ ^[0-9]+$ ]] && ((group < bytes)) && bytes=$group
    done
    local jobs=$((bytes / $1)) cores
    cores=$(nproc)
    ((jobs < cores)) || jobs=$cores
    ((jobs > 0)) || jobs=1
    echo "$jobs"
}
