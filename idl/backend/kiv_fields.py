"""Writes the field list of every interface record, from which all conversions follow.

Fields<NE>::visit(f, a, b) calls f("dn", a.dn, b.dn), f("ipaddr", a.ipaddr, b.ipaddr) and so on, for any number
of objects that have the record's fields.
"""

import kiv_model as model


def run(tree, args):
    lines = ["#pragma once", *model.stub_includes(tree), "namespace Oxelkiv {", "template <class> struct Fields;"]
    for record in model.records(tree):
        lines.append(f"template <> struct Fields<{record.identifier()}> {{")
        lines.append("    template <class Visitor, class... Records> static void visit(Visitor&& f, Records&... r) {")
        lines += [f'        f("{name}", r.{model.cxx_name(name)}...);' for name in model.field_names(record)]
        lines += ["    }", "};"]
    lines += [
        "template <class T> concept InterfaceRecord = requires { sizeof(Fields<T>); };",
        "template <class T> concept InterfaceSequence = requires(T& sequence) { sequence.get_buffer(); };",
        "}",
    ]
    model.write(args[0], lines)
