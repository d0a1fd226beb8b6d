#include "kiv_impl/device/PlainSnmpPara.h"

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

/// The engine ID counts only where requests overwrite it; under other versions it stays the client's text.
void convertIdentifiers(SnmpPara_C& para, std::string (*convert)(std::string_view)) {
    para.szContextName = convert(para.szContextName);
    para.szContextID = convert(para.szContextID);
    if (para.iVersion == kSnmpV3) para.szEngineID = convert(para.szEngineID);
}

template <class Visit>
void forEachSecret(SnmpPara_C& para, Visit visit) {
    for (const SnmpColumn& column : deviceSnmpColumns()) {
        if (column.kind == SnmpColumn::Kind::kSecret) visit(para.*column.text);
    }
}

}  // namespace

PlainSnmpPara::PlainSnmpPara(SnmpPara_C para) : m_para(std::move(para)) {
    convertIdentifiers(m_para, KIVUtility::ConvertHexStringToString);
    forEachSecret(m_para, [](std::string& secret) { CKIVCommon::KIVDecryptPasswd(secret, secret); });
}

PlainSnmpPara::~PlainSnmpPara() {
    forEachSecret(m_para, [](std::string& secret) { KIVUtility::ResetString(secret); });
}

SnmpPara_C PlainSnmpPara::withoutSecrets() const {
    SnmpPara_C para;
    for (const SnmpColumn& column : deviceSnmpColumns()) {
        if (column.number) {
            para.*column.number = m_para.*column.number;
        } else if (column.kind != SnmpColumn::Kind::kSecret) {
            para.*column.text = m_para.*column.text;
        }
    }
    convertIdentifiers(para, KIVUtility::ConvertStringToHexString);
    return para;
}

}  // namespace Oxelkiv
