/*
 * Assembles request arguments for regions and group changes, and searches the stored topology for
 * references that lead nowhere. The two builders only make JSON; sending it is up to the test. The
 * search reads the tables directly, so it judges what was stored and not what the service has
 * cached.
 */
#include "tests/support/Topology.h"

namespace Oxelkiv::test {

Json region(const std::string& dn, const Texts& members, const std::string& parent) {
    return {{"dn", dn}, {"label", dn}, {"class", 1}, {"type", 1}, {"parent", parent}, {"childNE", members}};
}

Json groupChange(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& attrs,
                 const Texts& added, const Texts& removed) {
    // Both member lists are present even when empty.
    return {{"dn", dn}, {"attrs", attrsOf(attrs)}, {"addNE", added}, {"removeNE", removed}};
}

Texts orphans(TestDatabase& database) {
    // Each query yields one finished line: an NE card whose parent_ne shelf is not stored gives
    // "tbl_ne card: parent_ne shelf". A parent_sn may name a subnet or an NE, as containers hold
    // subnets. Empty references are skipped where the query says so; the one on tbl_sn makes no
    // such exception.
    static constexpr const char* kQueries[] = {
        "select 'tbl_ne ' || dn || ': parent_ne ' || parent_ne from tbl_ne where parent_ne <> '' and parent_ne not in "
        "(select dn from tbl_ne)",
        "select 'tbl_ne ' || dn || ': parent_sn ' || parent_sn from tbl_ne where parent_sn <> '' and parent_sn not in "
        "(select dn from tbl_sn) and parent_sn not in (select dn from tbl_ne)",
        "select 'tbl_ne ' || dn || ': no parent' from tbl_ne where parent_sn = '' and parent_ne = ''",
        "select 'tbl_sn ' || dn || ': parent_sn ' || parent_sn from tbl_sn where parent_sn not in (select dn from "
        "tbl_sn) and parent_sn not in (select dn from tbl_ne)",
        "select 'tbl_link ' || dn || ': end ' || left_ne || ' ' || right_ne from tbl_link where is_set = 0 and "
        "(left_ne not in (select dn from tbl_ne union select dn from tbl_sn) or right_ne not in (select dn from tbl_ne "
        "union select dn from tbl_sn))",
        "select 'tbl_link ' || dn || ': parent_lk ' || parent_lk from tbl_link where parent_lk <> '' and parent_lk not "
        "in (select dn from tbl_link)",
        "select 'tbl_negroup ' || dn || ': parent ' || parent from tbl_negroup where parent <> '' and parent not in "
        "(select dn from tbl_negroup)",
        "select 'tbl_negroup2ne ' || gdn || ': member ' || dn from tbl_negroup2ne where dn not in (select dn from "
        "tbl_ne) or gdn not in (select dn from tbl_negroup)",
        "select 'tbl_ne ' || dn || ': gdn ' || gdn from tbl_ne where gdn <> '' and gdn not in (select dn from "
        "tbl_negroup)",
    };
    Texts found;
    for (const char* query : kQueries) {
        // An object with two broken references appears twice, once per query. Lines follow the
        // order of the queries, but within one query the order is not fixed.
        for (std::string& line : database.rows(query)) found.push_back(std::move(line));
    }
    return found;
}

}  // namespace Oxelkiv::test
