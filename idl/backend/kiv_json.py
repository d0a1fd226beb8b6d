"""Writes the instances of the JSON conversions, and the table from which an event's payload finds its own."""

import kiv_model as model


def run(tree, args):
    types = [r.identifier() for r in model.records(tree)] + model.sequence_names(tree)
    lines = ['#include "host/remote/JsonConversion.h"', "namespace Oxelkiv {"]
    for name in types + sorted(set(model.BASIC_TYPES.values())):
        lines.append(f"template void readJson(JsonValue, const JsonPlace&, {name}&, size_t);")
        lines.append(f"template void writeJson(std::string&, const {name}&);")
        lines.append(f"template JsonWeight weighJson<{name}>(JsonValue, const JsonPlace&, size_t);")
    lines.append("bool writeRecordPayload(std::string& out, const CORBA::Any& payload) {")
    lines += [f"    if (writeIfHeld<{name}>(out, payload, _tc_{name})) return true;" for name in types]
    lines += ["    return false;", "}", "}"]
    model.write(args[0], lines)
