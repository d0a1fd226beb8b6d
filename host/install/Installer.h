#pragma once

namespace Oxelkiv {

/// Makes the installation below `$OXEL_ROOT` ready for the service: default files, settings, trace log, keys and
/// database. A first start creates what is missing and writes the schema version last, so that one which was cut short
/// is finished by the next; a complete installation is only opened.
///
/// Throws `std::exception` with one line for the operator.
void openInstallation();

}  // namespace Oxelkiv
