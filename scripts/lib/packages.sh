# The Debian 12 packages that the project needs, and the function that installs the missing ones.

source "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

build_packages=(
    g++ cmake ninja-build ccache pkg-config
    libace-dev libomniorb4-dev omniidl libsnmp-dev libsqlite3-dev libpq-dev libssl-dev
    libspdlog-dev libfmt-dev libtomlplusplus-dev libpugixml-dev libcpp-httplib-dev nlohmann-json3-dev
    libboost-dev
    libgtest-dev libgmock-dev
    iputils-ping traceroute curl openssl jq
)
test_packages=(postgresql snmpd snmpsim iproute2)

install_packages() {
    local package missing=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    local noun=packages
    ((${#missing[@]} > 1)) || noun=package
    step packages "Installing ${#missing[@]} $noun: ${missing[*]}" apt_get_install "${missing[@]}"
}

# apt_get_install PACKAGE...: as root, or through sudo, which asks for a password on the terminal.
apt_get_install() {
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}
