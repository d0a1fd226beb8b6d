/*
 * Creates subnets and decides which objects may hold them. The checks complete each subnet in
 * place and copy the accepted ones to the created list, which is then stored with its journal rows
 * and, after the commit, added to the cache. The batch's DNs and labels are collected as subnets
 * are accepted, so a later subnet is checked against the earlier ones and may name one of them as
 * its parent. Nothing is written when no subnet passes.
 */
#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/SNMaster.h"
#include "kiv_impl/rules/TypeDefinition.h"

namespace Oxelkiv {

/// One creation of subnets, in the three steps of `runCreation`. Its caller holds `g_dataMutex` for writing.
class SNMaster::Creation {
public:
    Creation(std::vector<Subnet_C>& subnets, std::vector<Subnet_C>& created, Refusals& refused)
        : m_subnets(subnets), m_created(created), m_refused(refused) {}

    // IDs are matched to subnets by position, so a refused subnet uses up its ID. The copy is made
    // after the check because the check fills in the ID and perhaps the DN. A subnet that came
    // without a DN and fails a later check, such as the one for its owner, is therefore reported
    // under its default DN.
    bool checkValid() {
        std::vector<int32_t> objIDs;
        if (!reserveObjIDs("SNMaster", m_subnets.size(), objIDs)) return false;
        for (size_t i = 0; i < m_subnets.size(); ++i) {
            if (const int code = check(m_subnets[i], objIDs[i])) {
                m_refused.push_back({m_subnets[i].dn, code});
            } else {
                m_created.push_back(m_subnets[i]);
            }
        }
        if (m_created.empty()) KIV_ERROR("SNMaster::checkValid>> all subnet to be create check fail!");
        return !m_created.empty();
    }

    int createToDB() {
        const CDBManagerSN& table = *CDBManagerSN::Instance();
        // Must run before the rows are sent, so that the database and later the cache receive the
        // same paras.
        giveMapIcons();
        return withTransaction("SNMaster::createToDB", [&](SAPooledConnection& conn) {
            KIV_STEP(table.sendSubnets(m_created, conn), " SNMaster::createToDB>>createToDB failed! errorCode is %ld");
            KIV_STEP(journalCreation(dnsOf(m_created), objtype::kSubnet, conn),
                     " SNMaster::createToDB>>recordSyncMessageForCreation failed! errorCode is %ld");
            return rc::kOk;
        });
    }

    void createToCache() { SubnetCacheMgr::instance()->addSubnet(m_created); }

private:
    /// Gives each subnet without paras the map icon of its type, which the cache holds as stored.
    void giveMapIcons() {
        // A missing icon is traced but does not stop the creation, and paras that the caller
        // supplied are kept. The change reaches the created list, not the caller's input list.
        const SubnetCacheMgr& cache = *SubnetCacheMgr::instance();
        for (Subnet_C& subnet : m_created) {
            const std::string* icon = cache.mapIconOf(subnet.type);
            if (!icon) {
                KIV_WARN("CDBManagerSN::extendSNInfo>>type %ld does not exist or has no map icon.", subnet.type);
            } else if (subnet.paras.empty()) {
                subnet.paras = *icon;
            }
        }
    }

    // The label and DN are recorded at the very end, after the last check that can fail. A subnet
    // refused for an overlong field thus does not block a later one in the batch that has the same
    // label.
    int check(Subnet_C& subnet, int32_t objID) {
        const SubnetCacheMgr& cache = *SubnetCacheMgr::instance();
        // Comes first because it can replace a blank DN, which the later traces and the final
        // recording use.
        if (const int code = m_dns.identify(subnet, subnet.parent_sn, objID, cache, "PLTSN")) return code;
        if (isBlank(subnet.owner)) {
            return refusal(rc::kEmptyOwner,
                           "SNMaster::checkOwner>>checkOwner fail,lable = %s(dn:%s) 's owner is empty!", subnet.label,
                           subnet.dn);
        }
        if (!cache.typeIsExist(subnet.type)) {
            return refusal(rc::kNoSuchType, "SNMaster::checkType>>checkType fail,type = %ld is not exist", subnet.type);
        }
        // With a shared key, labels of the batch are compared across parents; otherwise "a" below
        // P and "a" below Q land in separate sets. The reference stays valid until the insertion
        // below, as map elements do not move.
        std::set<std::string>& labels = m_labels[KIVUtils::IsRepeatLabelOnSubnet() ? "" : subnet.parent_sn];
        if (const int code = CKIVCommon::CheckLabel(subnet.label, labels, subnet.parent_sn)) return code;
        if (const int code = checkParent(subnet)) return code;
        if (!fitsColumns(subnet)) return refusal(rc::kInvalid, "SNMaster::checkCreateSNItems>>CheckFieldLength fail!");
        labels.insert(subnet.label);
        m_dns.add(subnet.dn);
        return rc::kOk;
    }

    int checkParent(const Subnet_C& subnet) const {
        if (isBlank(subnet.parent_sn)) {
            return refusal(rc::kNoValidParent, "SNMaster::checkParent>>check dn %s parent_sn is empty!", subnet.dn);
        }
        // A parent from the batch is accepted without asking the cache, which does not know it
        // yet. With P new, the order P, then its child C passes here, while C before P ends in
        // checkParentDN with kNoParentSubnet.
        return m_dns.contains(subnet.parent_sn) ? rc::kOk : checkParentDN(subnet.parent_sn);
    }

    std::vector<Subnet_C>& m_subnets;
    std::vector<Subnet_C>& m_created;
    Refusals& m_refused;
    BatchDNs m_dns;
    /// The labels of the batch: by parent where they are unique below one, else all under "".
    std::map<std::string, std::set<std::string>> m_labels;
};

int SNMaster::create(std::vector<Subnet_C>& subnets, std::vector<Subnet_C>& created, Refusals& refused) const {
    requireDataWrite();
    // The created list is passed twice: the creation fills it, and runCreation empties it into the
    // refused list when the database write fails.
    return runCreation("SNMaster::create", Creation(subnets, created, refused), created, refused);
}

// Only an NE has to prove that it is a container; a cached object of another type is accepted as
// it is. Creation, attribute changes and moves all rely on this one test.
int SNMaster::checkParentDN(const std::string& parent) {
    const DNCacheMgr& tree = *DNCacheMgr::instance();
    if (!tree.dnIsExist(parent)) {
        return refusal(rc::kNoParentSubnet, "SNMaster::checkParentDN>> parent object is not exist,dn %s.", parent);
    }
    if (tree.getObjType(parent) != DNCacheType::kNE || NECacheMgr::instance()->isContainerNE(parent)) return rc::kOk;
    return refusal(rc::kParentNotContainer, "SNMaster::checkParentDN>> parent object is not container NE,dn %s.",
                   parent);
}

bool SNMaster::checkTypeInfo(const TypeInfo_C& type, TypeResultDesc_C& result) const {
    // The read hold is enough, since the definition is only compared with the cached types.
    requireDataRead();
    const auto typeIsExist = [](int32_t id) { return SubnetCacheMgr::instance()->typeIsExist(id); };
    return checkTypeDefinition("SNMaster", kSubnetTypeTable, typeIsExist, type, result);
}

}  // namespace Oxelkiv
