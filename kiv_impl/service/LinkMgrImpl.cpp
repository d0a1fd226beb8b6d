/*
 * Carries out the operations on links behind the request layer. Changes give `changeData` a
 * failure text and a callable that runs `LinkMaster`; queries select from `LinkCacheMgr`, leave
 * the rest of their selection in `m_iterators` and read rows through `CDBManagerLink`. A paged
 * query starts in `queryLink` and goes on in `queryLinkNext`, and both meet in `getLinkNext`,
 * which expects the data lock to be held already.
 */
#include "kiv_impl/service/LinkMgrImpl.h"

#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/rules/TypeDefinition.h"
#include "kiv_impl/service/BusinessFacade.h"

namespace Oxelkiv {

// The callable captures by reference, so `LinkMaster` fills the caller's `created` and `refused`
// directly. The `LinkMaster` is made inside the callable and keeps nothing from one change to the
// next.
int LinkMgrImpl::createLink(std::vector<Link_C>& links, std::vector<Link_C>& created, Refusals& refused) const {
    return changeData(" LinkMgrImpl::createLink>>create link fail,retcode= %ld.",
                      [&] { return LinkMaster().createLink(links, created, refused); });
}

int LinkMgrImpl::deleteLinkVec(const std::vector<DNLabelPair_C>& named, DeletedLinks& deleted,
                               Refusals& refused) const {
    return changeData("LinkMgrImpl::deleteLinkVec>>delete link fail,retcode= %d.",
                      [&] { return LinkMaster().deleteLink(named, deleted, refused); });
}

int LinkMgrImpl::ModifyLink(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                            std::vector<ModifyAttr_C>& oldValues) const {
    return changeData("LinkMgrImpl::ModifyLink>>ModifyLink fail,retcode= %ld.",
                      [&] { return LinkMaster().ModifyLinkAttr(dn, attrs, oldValues); });
}

int LinkMgrImpl::ModifyLinkVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                               std::vector<ModifyInfo_C>& done, Refusals& refused) const {
    return changeData("LinkMgrImpl::ModifyLinkVec>>ModifyLinkAttrVec fail, retcode= %ld.",
                      [&] { return LinkMaster().ModifyLinkAttrVec(items, oldValues, done, refused); });
}

int LinkMgrImpl::restoreLink(const std::vector<ModifyInfo_C>& oldValues) const {
    return changeData("LinkMgrImpl::restoreLink>>restore link fail,retcode= %ld.",
                      [&] { return LinkMaster().restoreLinkAttr(oldValues); });
}

int LinkMgrImpl::addType(const TypeInfo_C& type, TypeResultDesc_C& result) const {
    // Exclusive from the check to the cache updates, so no reader under this lock sees the type
    // stored but not yet cached.
    const std::unique_lock lock(g_dataMutex);
    if (!LinkMaster().checkTypeInfo(type, result)) return rc::kFailed;
    // The caches follow only when storing gave 0; any other code returns here and leaves them as
    // they were.
    if (const int code = storeTypeDefinition("LinkMgrImpl::addType", kLinkTypeTable, type, result)) return code;
    LinkCacheMgr::instance()->addType(type.type_id, type.type_name);
    LinkCacheMgr::instance()->AddLinkType({type});
    return rc::kOk;
}

int LinkMgrImpl::queryLink(const DNVec& dns, const AttrNames& attrs, const std::string& filter, uint32_t count,
                           std::vector<Link_C>& page, IteratorHandle& handle) {
    // Held over the selection, the opening and the first page, so all three see the same data;
    // `addDataToIterator` also demands it.
    const DataRead lock;
    QuerySelection objects;
    if (const int code = selectObjects("LinkMgrImpl::queryLink", *LinkCacheMgr::instance(), kLinkTable, dns, filter,
                                       objects, {.noneCached = " LinkMgrImpl::queryLink>>link no exist! "}))
        return code;
    if (const auto listed = objects.listed()) KIV_DETAIL("objID size: %ld", *listed);
    // `openQuery` sets `handle` before it calls the lambda, which therefore reads the new query.
    // It calls `getLinkNext` and not `queryLinkNext`, which would take the lock a second time.
    // With a `count` of 0 the query is only opened and `page` is left alone.
    return m_iterators.openQuery(std::move(objects), attrs, count, handle,
                                 [&] { return getLinkNext(count, handle, page); });
}

int LinkMgrImpl::queryLinkNext(uint32_t count, IteratorHandle& handle, std::vector<Link_C>& page) {
    const DataRead lock;
    return getLinkNext(count, handle, page);
}

int LinkMgrImpl::getLinkNext(uint32_t count, IteratorHandle& handle, std::vector<Link_C>& page) {
    // The part of a page that is particular to links: it turns the IDs and attributes it is given
    // into rows in `page`, on the connection it is handed.
    const auto read = [&](const auto& objIDs, const auto& idTable, const auto& attrs, auto& conn) {
        return CDBManagerLink::Instance()->queryLinkByID(objIDs, idTable, attrs, page, conn);
    };
    return readNextPage("LinkMgrImpl::queryLinkNext", "getLinkNext_linkint", m_iterators, count, handle, read,
                        "%s>>queryLinkByID from DB failed, return error code %ld");
}

bool LinkMgrImpl::IsExist(const DNVec& dns, DNVec& missing) const {
    findMissing(*LinkCacheMgr::instance(), dns, missing);
    return true;
}

int LinkMgrImpl::GetTypeInfo(const std::vector<int32_t>& typeIDs, std::vector<TypeInfo_C>& types) const {
    return readTypes("LinkMgrImpl::GetTypeInfo", kLinkTypeTable, typeIDs, types,
                     " %s>>queryLinkType failed! errorCode is %ld");
}

void LinkMgrImpl::compareAllData(const DNVec& clientDNs, int32_t type, DNVec& clientOnly, DNVec& serviceOnly) const {
    compareWithClient(*LinkCacheMgr::instance(), clientDNs, type, clientOnly, serviceOnly);
}

}  // namespace Oxelkiv
