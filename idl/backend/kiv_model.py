"""What the omniidl back-ends of this folder need to know of the interface."""

from omniidl import idlast, idltype
from omniidl_be.cxx import id as cxx_id

_BASICS = [
    (idltype.tk_boolean, "boolean", "bool"),
    (idltype.tk_short, "short", "int16_t"),
    (idltype.tk_ushort, "unsigned short", "uint16_t"),
    (idltype.tk_long, "long", "int32_t"),
    (idltype.tk_ulong, "unsigned long", "uint32_t"),
    (idltype.tk_longlong, "long long", "int64_t"),
    (idltype.tk_float, "float", "float"),
    (idltype.tk_string, "string", "std::string"),
]
IDL_NAMES = {kind: name for kind, name, _ in _BASICS}
BASIC_TYPES = {kind: cxx for kind, _, cxx in _BASICS}


def _declarations(tree, kind):
    return [d for module in tree.declarations() for d in module.definitions() if isinstance(d, kind)]


def records(tree):
    return _declarations(tree, idlast.Struct)


def interfaces(tree):
    return _declarations(tree, idlast.Interface)


def sequence_names(tree):
    typedefs = [t for t in _declarations(tree, idlast.Typedef) if t.aliasType().kind() == idltype.tk_sequence]
    return [d.identifier() for t in typedefs for d in t.declarators()]


def field_names(record):
    return [d.identifier() for member in record.members() for d in member.declarators()]


def stub_includes(tree):
    """The include lines for the stubs of every IDL file that declares a record."""
    names = {r.file().split("/")[-1].removesuffix(".idl") for r in records(tree)}
    return [f'#include "idl/{name}.hh"' for name in sorted(names)]


def cxx_name(identifier):
    return cxx_id.mapID(identifier)


def cxx_type(idl_type):
    """The type in which a facade takes an argument or gives its result."""
    return BASIC_TYPES.get(idl_type.unalias().kind()) or idl_type.name()


def write(path, lines):
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(["// Generated from the IDL. Do not edit.", *lines, ""]))
