"""Writes the table of operations, which maps each call of the remote interface onto its facade.

The facade of interface X is the class XIntfImpl. It takes an `in` argument by value or constant reference and an
`out` or `inout` argument by reference.
"""

from pathlib import Path

import kiv_model as model
from omniidl import idltype

SERVICE = Path(__file__).resolve().parents[2] / "kiv_impl"
MODES = ("in", "out", "inout")
# An operation whose name begins with one of these only reads; every other one changes the service, or runs a device's
# command or a discovery.
READING_VERBS = ("Query", "Get", "Is", "Sync", "Check", "Compare", "Test")
# Queries without a handle whose answer grows with the inventory rather than with a count that the client gives, or
# with what the body names many times: they are answered in pieces.
GROWING = {"GetNEByParentNE", "GetNEDNByParentNE", "GetNEBySubnet", "QueryRelationByDN", "QueryNERelation",
           "SyncData", "CompareAllData"}


def facade_include(interface):
    (header,) = SERVICE.glob(f"*/{interface.identifier()}IntfImpl.h")
    return f'#include "{header.relative_to(SERVICE.parent)}"'


def idl_type_name(idl_type):
    return idl_type.name() if isinstance(idl_type, idltype.Declared) else model.IDL_NAMES[idl_type.kind()]


def operation_entry(interface, operation):
    arguments = [(a, a.identifier(), "a_" + a.identifier()) for a in operation.parameters()]
    listing = ", ".join(
        f'{{"{name}", "{MODES[a.direction()]}", "{idl_type_name(a.paramType())}"}}' for a, name, _ in arguments)
    call = f"{interface.identifier()}IntfImpl().{operation.identifier()}({', '.join(v for _, _, v in arguments)})"
    if operation.returnType().kind() == idltype.tk_void:
        call = f"{call}, 0"
    changes = "false" if operation.identifier().startswith(READING_VERBS) else "true"
    grows = "true" if operation.identifier() in GROWING else "false"
    return [
        f'        {{"{interface.identifier()}", "{operation.identifier()}", {{{listing}}}, [](Call& call) {{',
        *(f"            {model.cxx_type(a.paramType())} {variable}{{}};" for a, _, variable in arguments),
        *(f'            call.read("{name}", {variable});' for a, name, variable in arguments if a.is_in()),
        f"            call.run([&] {{ return {call}; }});",
        *(f'            call.write("{name}", {variable});' for a, name, variable in arguments if a.is_out()),
        f"        }}, {changes}, {grows}}},",
    ]


def levels(idl_type):
    """How many levels of arrays and objects a value of the type takes in JSON; octets are a text of hex digits."""
    unaliased = idl_type.unalias()
    if unaliased.kind() == idltype.tk_struct:
        return 1 + max((levels(member.memberType()) for member in unaliased.decl().members()), default=0)
    if unaliased.kind() == idltype.tk_sequence and unaliased.seqType().unalias().kind() != idltype.tk_octet:
        return 1 + levels(unaliased.seqType())
    return 0


def run(tree, args):
    interfaces = model.interfaces(tree)
    lines = ['#include "host/remote/Operation.h"', *model.stub_includes(tree), *map(facade_include, interfaces)]
    lines += ["namespace Oxelkiv {", "const std::vector<Operation>& allOperations() {"]
    lines.append("    static const std::vector<Operation> operations = {")
    for interface in interfaces:
        for operation in interface.callables():
            lines += operation_entry(interface, operation)
    deepest = max(levels(a.paramType()) for i in interfaces for o in i.callables() for a in o.parameters() if a.is_in())
    lines += ["    };", "    return operations;", "}", f"const size_t kDeepestArguments = {1 + deepest};", "}"]
    model.write(args[0], lines)
