/*
 * Applies changes to the cached NEs and NE types and carries them through to what depends on them:
 * the look-ups of ObjectCache, the index of child NEs by parent NE, and the DN tree in DNCacheMgr.
 * The public methods start with requireCacheChange(), find the entry and hand single values to the
 * private modify methods, which work on an entry already found. An NE's place in the tree comes
 * from its parent subnet, or failing that from its parent NE, so a change of either parent also
 * has to look at the other.
 */
#include <algorithm>
#include <string_view>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

void NECacheMgr::addType(const TypeInfo_C& type) {
    requireCacheChange();
    TypeFeatures& features = m_typeID2FeatureValueMap[type.type_id];
    for (const FeatureInfo_C& feature : type.features) features.emplace(feature.featurename, feature.featurevalue);
    // emplace() keeps what is there, so this must follow the loop: a feature called "type_name"
    // wins over type.type_name, as does a name entered by an earlier call.
    features.emplace("type_name", type.type_name);
}

// Keeps feature_crcs sorted and free of repeats, which the binary search relies on. With {3, 9},
// adding 5 finds the place of 9 and gives {3, 5, 9}; adding 9 changes nothing.
void NECacheMgr::addFeature(NENode& ne, int32_t featureCrc) {
    const auto place = std::ranges::lower_bound(ne.feature_crcs, featureCrc);
    if (place == ne.feature_crcs.end() || *place != featureCrc) ne.feature_crcs.insert(place, featureCrc);
}

void NECacheMgr::indexChildNE(const NENode& ne) {
    if (isChildType(ne.type)) m_childNEs.add(IdIndex::keyOf(ne.parent_ne_crc), ne.obj_id);
}

// Does not look at the type, so remove() is also reached for NEs that indexChildNE() passed over.
// parent_ne_crc must still be the one under which the NE was entered.
void NECacheMgr::unindexChildNE(const NENode& ne) {
    m_childNEs.remove(IdIndex::keyOf(ne.parent_ne_crc), ne.obj_id);
}

void NECacheMgr::addNE(const std::vector<NE_C>& nes) {
    requireCacheChange();
    for (const NE_C& ne : nes) {
        Entry* entry = insert({.feature_crcs = {},
                               .ipaddr = ne.ipaddr,
                               .label = ne.label,
                               .version = ne.version,
                               .dn_crc = crcOf(ne.dn),
                               .obj_id = ne.obj_id,
                               .type = ne.type,
                               .parent_ne_crc = crcOf(ne.parent_ne),
                               .parent_sn_crc = crcOf(ne.parent_sn),
                               .category = ne.category,
                               .sync = ne.sync,
                               .secu_reg = ne.secu_reg},
                              ne.dn);
        // Null means that the object ID is already cached. That entry stays as it was, and neither
        // m_childNEs nor the DN tree is touched for this record.
        if (!entry) continue;
        // The entry starts with no features and gets them one by one, so that addFeature() can
        // sort them and drop repeats.
        for (const FuncUnit_C& unit : ne.features) {
            addFeature(*entry, crcOf(unit.feature));
            KIV_INFO("NECacheMgr::addNE>> add feature obj:%ld, add feature:%s.", ne.obj_id, unit.feature);
        }
        indexChildNE(*entry);
        DNCacheMgr::instance()->addDN(ne.dn, ne.parent_sn.empty() ? ne.parent_ne : ne.parent_sn, DNCacheType::kNE);
        KIV_INFO(" NECacheMgr::addNE>> ne dn:%s, label:%s, ip:%s, type:%ld, pne:%s, psn:%s", ne.dn, ne.label, ne.ipaddr,
                 ne.type, ne.parent_ne, ne.parent_sn);
    }
}

void NECacheMgr::deleteNE(const std::vector<std::string>& dns) {
    requireCacheChange();
    for (const std::string& dn : dns) {
        const Entry* ne = findByDN(dn);
        if (!ne) {
            KIV_ERROR(" NECacheMgr::deleteNE>> m_neDNObjID ,dn = %s is not exist", dn);
            continue;
        }
        KIV_INFO(" NECacheMgr::deleteNE>> ne dn:%s, label:%s, ip:%s", dn, ne->label, ne->ipaddr);
        DNCacheMgr::instance()->deleteDN(dn);
        KIV_INFO(" NECacheMgr::deleteNE>> ne obj_id:%ld", ne->obj_id);
        unindexChildNE(*ne);
        // Comes last because `ne` points at the entry that this destroys. A DN listed twice is not
        // found the second time and is only traced.
        erase(*ne);
    }
}

void NECacheMgr::modifyNE(const std::map<int32_t, std::vector<ModifyAttr_C>>& changes) {
    requireCacheChange();
    struct Modifier {
        std::string_view attribute;
        void (NECacheMgr::*apply)(Entry&, const std::string&);
        const char* notCachedText;
    };
    // The names are in lower case because the search below compares them with the lowered
    // attribute name. Each row brings its own text, so the trace for an NE that is not cached
    // still tells which attribute was lost.
    static constexpr Modifier kModifiers[] = {
        {"label", &NECacheMgr::modifyLabel,
         " NECacheMgr::modifyLabel>> ne not exist in m_neCacheMap!              ne_objID:%ld"},
        {"parent_sn", &NECacheMgr::modifyParentSN,
         " NECacheMgr::modifyParentSN>> ne not exist in m_neCacheMap!              ne_objID:%ld"},
        {"parent_ne", &NECacheMgr::modifyParentNE,
         " NECacheMgr::modifyParentNE>> ne not exist in m_neCacheMap!              ne_objID:%d"},
        {"type", &NECacheMgr::modifyType,
         " NECacheMgr::modifyType>> ne not exist in m_neCacheMap!              ne_objID:%ld"},
        {"ipaddr", &NECacheMgr::modifyIP, " NECacheMgr::modifyIP>> ne not exist in m_neCacheMap! \t\t\t ne_objID:%ld"},
        {"category", &NECacheMgr::modifyCategory,
         " NECacheMgr::modifyCategory>> ne not exist in m_neCacheMap! \t\t\t ne_objID:%ld"},
        {"version", &NECacheMgr::modifyVersion,
         " NECacheMgr::modifyVersion>> ne not exist in m_neCacheMap!              ne_objID:%ld"},
        {"secu_reg", &NECacheMgr::modifySecuReg,
         " NECacheMgr::modifySecuReg>> ne not exist in m_neCacheMap! \t\t\t ne_objID:%ld"},
    };
    for (const auto& [objID, attrs] : changes) {
        // One look-up serves all attributes of the NE, since no modifier erases the entry. They
        // are applied in the given order, so of two values for the same attribute the later one
        // stays.
        Entry* ne = edit(objID);
        for (const ModifyAttr_C& attr : attrs) {
            const Modifier* modifier = std::ranges::find(kModifiers, lowerCase(attr.name), &Modifier::attribute);
            // Stands before the test of `ne`, so an attribute without a row leaves no trace even
            // when the NE is not cached.
            if (modifier == std::end(kModifiers)) continue;
            if (ne) {
                (this->*modifier->apply)(*ne, attr.value);
            } else {
                KIV_WARN(modifier->notCachedText, objID);
            }
        }
    }
}

void NECacheMgr::modifyLabel(Entry& ne, const std::string& value) {
    // A plain assignment would leave the NE under its old label in the label index.
    relabel(ne, value);
}

void NECacheMgr::modifyType(Entry& ne, const std::string& value) {
    // An NE that turns from a child-NE type into another has to leave m_childNEs, and one that
    // turns into a child-NE type has to enter it. Taking it out first also avoids a second entry
    // when both types are child-NE types.
    unindexChildNE(ne);
    ne.type = toInt32(value);
    indexChildNE(ne);
}

void NECacheMgr::modifyIP(Entry& ne, const std::string& value) {
    ne.ipaddr = value;
}

void NECacheMgr::modifyVersion(Entry& ne, const std::string& value) {
    ne.version = value;
}

void NECacheMgr::modifyCategory(Entry& ne, const std::string& value) {
    ne.category = toInt32(value);
}

void NECacheMgr::modifySecuReg(Entry& ne, const std::string& value) {
    ne.secu_reg = toInt32(value) != 0;
}

// The two parents may change in either order. Each change leaves the NE where a load would put it.
void NECacheMgr::modifyParentSN(Entry& ne, const std::string& value) {
    ne.parent_sn_crc = crcOf(value);
    if (!value.empty()) {
        // A parent subnet takes precedence, whatever parent_ne_crc holds.
        DNCacheMgr::instance()->modifyParent(ne.dn, value);
    } else if (const Entry* parentNE = findByCrc(ne.parent_ne_crc)) {
        // Without a subnet the NE goes back below its parent NE. If it has none, or that one is
        // not cached, its place in the tree stays as it is.
        DNCacheMgr::instance()->modifyParent(ne.dn, parentNE->dn);
    }
}

void NECacheMgr::modifyParentNE(Entry& ne, const std::string& value) {
    setParentNE(ne, crcOf(value));
    // The new parent NE is stored in any case, but the tree follows only when the NE has no parent
    // subnet. If the subnet is cleared later, modifyParentSN() picks up the parent stored here.
    if (!value.empty() && ne.parent_sn_crc == kNoParentCrc) DNCacheMgr::instance()->modifyParent(ne.dn, value);
}

void NECacheMgr::setParentNE(Entry& ne, int32_t parentCrc) {
    // The index is keyed by the parent's CRC, so the NE must be taken out before that changes;
    // afterwards the old key would be lost.
    unindexChildNE(ne);
    ne.parent_ne_crc = parentCrc;
    indexChildNE(ne);
}

void NECacheMgr::setFeature(const FeaturesByNE& added, const FeaturesByNE& removed) {
    requireCacheChange();
    for (const auto& [objID, units] : added) {
        Entry* ne = edit(objID);
        if (!ne) {
            KIV_ERROR("NECacheMgr::setFeature>> add,objID:%ld.", objID);
            continue;
        }
        for (const FuncUnit_C& unit : units) {
            addFeature(*ne, crcOf(unit.feature));
            KIV_INFO("NECacheMgr::setFeature>> obj:%ld, add feature:%s.", objID, unit.feature);
        }
    }
    // Runs after the additions, so a feature that both maps name for an NE ends up absent.
    for (const auto& [objID, units] : removed) {
        Entry* ne = edit(objID);
        if (!ne) {
            KIV_ERROR("NECacheMgr::setFeature>> del,objID:%ld.", objID);
            continue;
        }
        for (const FuncUnit_C& unit : units) {
            // Removing an element keeps the rest in order, so the list stays fit for addFeature().
            // Only a feature that was really there is traced.
            if (std::erase(ne->feature_crcs, crcOf(unit.feature)) > 0) {
                KIV_INFO("NECacheMgr::setFeature>> obj:%ld, del feature:%s.", objID, unit.feature);
            }
        }
    }
}

void NECacheMgr::moveToNE(const std::vector<int32_t>& objIDs, const std::string& parentDN) {
    requireCacheChange();
    for (const int32_t objID : objIDs) {
        Entry* ne = edit(objID);
        if (!ne) {
            KIV_WARN(" NECacheMgr::moveToNE>> ne not exist in m_neCacheMap! \t\t\t\t ne_objID:%ld", objID);
            continue;
        }
        // Must come first, because modifyParentNE() moves the NE in the tree only when it finds no
        // parent subnet.
        ne->parent_sn_crc = kNoParentCrc;
        modifyParentNE(*ne, parentDN);
    }
}

void NECacheMgr::moveToSN(const std::vector<int32_t>& objIDs, const std::string& parentDN) {
    requireCacheChange();
    for (const int32_t objID : objIDs) {
        Entry* ne = edit(objID);
        if (!ne) {
            KIV_WARN(" NECacheMgr::moveToSN>> ne not exist in m_neCacheMap! \t\t\t\t ne_objID:%ld", objID);
            continue;
        }
        // Has to be tested before modifyParentSN() overwrites the old subnet. An NE that had only
        // the parent NE A loses A; one that had subnet S and parent NE A keeps A and changes just
        // its subnet.
        if (ne->parent_sn_crc == kNoParentCrc) setParentNE(*ne, kNoParentCrc);
        modifyParentSN(*ne, parentDN);
    }
}

}  // namespace Oxelkiv
