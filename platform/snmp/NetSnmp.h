#pragma once

// The headers of Net-SNMP, in the order that it demands. Only the sources of this folder include them.

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/lcd_time.h>
// clang-format on
