// Reading links, and adding their types. CreateRequests.cpp, DeleteRequests.cpp and ModifyRequests.cpp change links.

#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/LinkMgrImpl.h"
#include "kiv_impl/service/LinkMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

// Goes to `queryAttrsOf` with the client's tags whenever a link query opens. Being a set, it does
// not keep the order written here.
const AttrNames kLinkBaseAttrs = {"dn", "label", "type", "parent_lk", "left_ne", "right_ne", "is_set"};

}  // namespace

int LinkMgrIntfImpl::AddType(const TypeInfoSeq& types, TypeResultDescSeq& results) const {
    return serveAddType("LinkMgrIntfImpl", EventClass::kLink, types, results,
                        [](const auto& type, auto& stored, auto& result) {
                            // Copied before the outcome is known, so `stored` holds the type even
                            // when `addType` fails; the reason is then in `result`.
                            stored = type;
                            return LinkMgrImpl::Instance()->addType(type, result);
                        });
}

int LinkMgrIntfImpl::GetTypeInfo(const TypeIDSeq& typeIDs, TypeInfoSeq& types) const {
    return serveListQuery<TypeInfo_C>(
        "LinkMgrIntfImpl::GetTypeInfo", types, kAllOrNothing,
        [&](auto& found) { return LinkMgrImpl::Instance()->GetTypeInfo(toVector<int32_t>(typeIDs), found); },
        "LinkMgrIntfImpl::GetTypeInfo>> GetTypeInfo fail,retcode=%ld");
}

int LinkMgrIntfImpl::QueryLink(const DNSeq& dns, const AttrTagSeq& attrs, const std::string& filter, uint32_t count,
                               LinkSeq& links, int64_t& handle) const {
    // Whatever the client left in the variable is cleared first, so a query that fails before
    // opening cannot return an old value as a handle. `QueryLinkNext` must not do this, since
    // there the incoming value names the query to go on with.
    handle = kNoIterator;
    return servePage<Link_C>(
        "LinkMgrIntfImpl::QueryLink", links, handle, kKeepPartial,
        [&](auto& opened, auto& page) {
            // `opened` and `page` change places here: `queryLink` takes the page first, whereas
            // `queryLinkNext` takes the handle first.
            return LinkMgrImpl::Instance()->queryLink(toVector<std::string>(dns),
                                                      queryAttrsOf(attrs, objtype::kLink, kLinkBaseAttrs), filter,
                                                      count, page, opened);
        },
        "LinkMgrIntfImpl::QueryLink>> queryLink fail: %ld");
}

// The attributes and filter are not passed again: the table keeps the attributes with the
// selection that `QueryLink` made. `count` may differ from page to page.
int LinkMgrIntfImpl::QueryLinkNext(uint32_t count, int64_t& handle, LinkSeq& links) const {
    return servePage<Link_C>(
        "LinkMgrIntfImpl::QueryLinkNext", links, handle, kKeepPartial,
        [&](auto& opened, auto& page) { return LinkMgrImpl::Instance()->queryLinkNext(count, opened, page); },
        "LinkMgrIntfImpl::QueryLinkNext>> queryLinkNext fail: %ld");
}

// The facade is given as a type, so the shared helper can serve links without a callable.
bool LinkMgrIntfImpl::IsExist(const DNSeq& dns, DNSeq& missing) const {
    return serveIsExist<LinkMgrImpl>("LinkMgrIntfImpl::IsExist", dns, missing);
}

int LinkMgrIntfImpl::CompareAllData(const DNSeq& dns, uint32_t type, DNSeq& clientOnly, DNSeq& serviceOnly) const {
    return serveCompareAllData<LinkMgrImpl>("LinkMgrIntfImpl::CompareAllData", dns, type, clientOnly, serviceOnly);
}

}  // namespace Oxelkiv
