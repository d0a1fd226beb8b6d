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

}  // namespace

PlainSnmpPara::PlainSnmpPara(SnmpPara_C para) : m_para(std::move(para)) {
    convertIdentifiers(m_para, KIVUtility::ConvertHexStringToString);
    for (std::string* secret : {&m_para.szGetCommunity, &m_para.szSetCommunity, &m_para.szAuthPwd, &m_para.szPrivPwd}) {
        CKIVCommon::KIVDecryptPasswd(*secret, *secret);
    }
}

PlainSnmpPara::~PlainSnmpPara() {
    KIVUtility::ResetString(m_para.szGetCommunity, m_para.szSetCommunity, m_para.szAuthPwd, m_para.szPrivPwd);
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
