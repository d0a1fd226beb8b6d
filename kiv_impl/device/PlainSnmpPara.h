#pragma once

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// SNMP parameters as a request to a device needs them: the four secrets in plain text, and the context and the
/// SNMPv3 engine ID as bytes. The only place where the service keeps plain secrets; they are wiped with the object.
class PlainSnmpPara {
public:
    /// From the service's usual form: secrets in the internal form, identifiers as hexadecimal text.
    explicit PlainSnmpPara(SnmpPara_C para);
    PlainSnmpPara(const PlainSnmpPara&) = delete;
    PlainSnmpPara& operator=(const PlainSnmpPara&) = delete;
    ~PlainSnmpPara();

    SnmpPara_C& operator*() { return m_para; }
    const SnmpPara_C* operator->() const { return &m_para; }
    SnmpPara_C* operator->() { return &m_para; }

    /// The usual form again, with the engine ID that a request has learnt and with empty secrets.
    SnmpPara_C withoutSecrets() const;

private:
    SnmpPara_C m_para;
};

}  // namespace Oxelkiv
