# The Debian 12 packages that the project needs, and the function that installs the missing ones.

build_packages=(
    g++ cmake ninja-build ccache pkg-config
    libace-dev libomniorb4-dev omniidl libsnmp-dev libsqlite3-dev libpq-dev libssl-dev
    libspdlog-dev libfmt-dev libtomlplusplus-dev libpugixml-dev libcpp-httplib-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev
    iputils-ping traceroute curl openssl jq
)
test_packages=(postgresql snmpd snmpsim iproute2)

install_packages() {
    local package missing=() sudo=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
