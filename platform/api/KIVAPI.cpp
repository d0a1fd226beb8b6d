#include "platform/api/KIVAPI.h"

#include <algorithm>
#include <mutex>

#include "platform/db/CDBMgrEngine.h"
#include "platform/db/SACommand.h"
#include "platform/db/Schema.h"
#include "platform/settings/Setting.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

bool KIVAPI::CheckFieldLength(const FieldValues& fields) {
    return std::ranges::all_of(fields, [](const auto& field) { return fitsField(field.second, field.first); });
}

void KIVAPI::addSecuSNType(int32_t type) {
    const std::unique_lock lock(m_mutex);
    m_secureSubnetTypes.insert(type);
}

bool KIVAPI::isSecuSNType(int32_t type) const {
    const std::shared_lock lock(m_mutex);
    return m_secureSubnetTypes.contains(type);
}

int KIVAPI::initHiddenSubnetType() {
    std::vector<std::string> entries;
    Setting::instance()->getParamList("/oxel/kiv/hiddenSubnetTypes", entries);

    int result = 0;
    const std::unique_lock lock(m_mutex);
    m_hiddenSubnetTypes.clear();
    for (const std::string& entry : entries) {
        if (const auto type = parseInteger(entry); type && std::in_range<int32_t>(*type)) {
            m_hiddenSubnetTypes.insert(static_cast<int32_t>(*type));
        } else {
            KIV_ERROR("KIVAPI::initHiddenSubnetType>> %s is no subnet type ID.", entry);
            result = -1;
        }
    }
    return result;
}

bool KIVAPI::IsHaveHiddenSN() const {
    const std::shared_lock lock(m_mutex);
    return !m_hiddenSubnetTypes.empty();
}

bool KIVAPI::IsHideSubnet(int32_t type) const {
    const std::shared_lock lock(m_mutex);
    return m_hiddenSubnetTypes.contains(type);
}

bool KIVAPI::initMapNetype() {
    decltype(m_neTypes) neTypes;
    try {
        OxelAutoTransaction loan(CDBMgrEngine::Instance()->GetConnPool(kKivModule));
        SAPooledConnection* conn = loan.getConnPtr();
        if (conn == nullptr) {
            KIV_ERROR("%s: get database connection fail!", "KIVAPI::initMapNetype");
            return false;
        }
        SACommand query(*conn,
                        "select t.featurevalue, v.featurevalue, t.type_id"
                        " from tbl_netype t join tbl_netype v on v.type_id = t.type_id"
                        " where t.featurename = 'DevTypeID' and v.featurename = 'DevVersionID'"
                        " order by t.type_id");
        query.Execute();
        while (query.FetchNext()) {
            neTypes.emplace(std::pair(toInt32(query.view(0)), toInt32(query.view(1))), query.integer(2));
        }
    } catch (const SAException& exception) {
        CDBMgrEngine::PrintException("KIVAPI::initMapNetype", exception, kKivModule);
        return false;
    }
    const std::unique_lock lock(m_mutex);
    m_neTypes = std::move(neTypes);
    return true;
}

int KIVAPI::CombineDevType(uint16_t devType, int32_t devVersion, int32_t& neType) const {
    const std::shared_lock lock(m_mutex);
    const auto found = m_neTypes.find({devType, devVersion});
    if (found == m_neTypes.end()) {
        return -1;
    }
    neType = found->second;
    return 0;
}

}  // namespace Oxelkiv
