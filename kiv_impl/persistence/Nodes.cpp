/*
 * Takes the checksum from ACE and reinterprets it as signed: 0xFFFFFFFF becomes -1.
 */
#include "kiv_impl/persistence/Nodes.h"

#include <ace/ACE.h>

namespace Oxelkiv {

int32_t crcOf(std::string_view text) {
    return static_cast<int32_t>(ACE::crc32(text.data(), text.size()));
}

}  // namespace Oxelkiv
