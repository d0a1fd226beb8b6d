# A throw-away PostgreSQL cluster that listens only on a Unix socket. KIV_TEST_PG_HOST names its folder.

# The server refuses to run as root.
as_database_owner() {
    local programs=(/usr/lib/postgresql/*/bin/"$1") user=()
    ((EUID != 0)) || user=(runuser -u postgres --)
    (cd / && "${user[@]}" "${programs[-1]}" "${@:2}")
}

# start_postgres [SERVER OPTION]...
start_postgres() {
    KIV_TEST_PG_HOST=$(mktemp -d /tmp/kiv-pg.XXXXXX)
    export KIV_TEST_PG_HOST
    ((EUID != 0)) || chown postgres "$KIV_TEST_PG_HOST"
    as_database_owner initdb -D "$KIV_TEST_PG_HOST/data" -U kiv -A trust -E UTF8 --no-locale --no-sync >/dev/null
    start_postgres_server "$@"
}

stop_postgres() {
    [[ -n ${KIV_TEST_PG_HOST:-} ]] || return 0
    stop_postgres_server || true
    rm -rf "$KIV_TEST_PG_HOST"
}

# The server of the cluster alone: stopped at once, as by a crash, and started again with the same options.
stop_postgres_server() {
    as_database_owner pg_ctl stop -s -m immediate -D "$KIV_TEST_PG_HOST/data"
}

# start_postgres_server [SERVER OPTION]...
start_postgres_server() {
    as_database_owner pg_ctl start -s -w -D "$KIV_TEST_PG_HOST/data" -l "$KIV_TEST_PG_HOST/log" \
        -o "-k $KIV_TEST_PG_HOST -c listen_addresses= -c max_connections=300 $*"
}
