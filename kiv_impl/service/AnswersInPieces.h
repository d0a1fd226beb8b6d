#pragma once

// The queries whose answers grow with the inventory or with what their requests name, answered a piece at a time.
// Each step of a piece runs under `g_dataMutex` held for it alone, so that a change waits at most for one step and an
// answer of any size holds at most a piece's records. Where nothing changes between the pieces, they make what one
// call of the operation gives, in its order and with its result; where something does, each step gives what the caches
// and the tables hold as it runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "idl/Topology.hh"
#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// The most rows that one piece holds: NEs, relatives, relations or DNs; a record that names a DN counts as one more.
inline constexpr size_t kRowsPerPiece = 1000;

/// A part of one record of an answer: the DN that the request named, and some of what lies below it.
template <class Element>
struct RecordPart {
    std::string dn;
    bool opens = false;   ///< The record begins with this part...
    bool closes = false;  ///< ... and ends with it.
    std::vector<Element> elements;
};

/// A part of one of the lists of an answer, which are given one after the other.
template <class Element>
struct ListPart {
    size_t list = 0;
    std::vector<Element> elements;
};

/// An answer in pieces: its result, which one call gives before its lists, and then the parts of each piece.
template <class Part>
class Pieces {
public:
    virtual ~Pieces() = default;

    int result() const { return m_result; }

    /// Appends the parts of the next piece, and gives false once that was the last. Throws when the answer cannot be
    /// finished, such as when a read fails after its result was given.
    virtual bool next(std::vector<Part>& parts) = 0;

protected:
    int m_result = 0;
};

/// The answers of `GetNEByParentNE` and `GetNEBySubnet`: NEMass.
using NEsInPieces = Pieces<RecordPart<NE_C>>;
/// Those of `GetNEDNByParentNE` and `QueryRelationByDN`: DNRelation.
using RelativesInPieces = Pieces<RecordPart<DNInfo_C>>;
/// That of `QueryNERelation`: its one list.
using RelationsInPieces = Pieces<ListPart<NERelation_C>>;
/// That of `CompareAllData`: the client's DNs that the service lacks, then the service's that the client lacks.
using DNsInPieces = Pieces<ListPart<std::string>>;

/// That of `SyncData`, whose timer comes before its lists, which are those of `SyncResult` in its order.
class ChangesInPieces : public DNsInPieces {
public:
    virtual int32_t timer() const = 0;
};

/// The objects that `CompareAllData` compares.
enum class Compared { kNEs, kSubnets, kLinks };

std::unique_ptr<NEsInPieces> getNEByParentNEInPieces(const DNSeq& dns, KIV_POLICY policy);
std::unique_ptr<NEsInPieces> getNEBySubnetInPieces(const DNSeq& dns, KIV_POLICY policy);
std::unique_ptr<RelativesInPieces> getNEDNByParentNEInPieces(const DNSeq& dns, KIV_POLICY policy);
std::unique_ptr<RelativesInPieces> queryRelationByDNInPieces(const DNSeq& dns, int32_t level);
std::unique_ptr<RelationsInPieces> queryNERelationInPieces(const std::string& condition);
std::unique_ptr<ChangesInPieces> syncDataInPieces(const AttrTagSeq& attrs, int32_t timer);
std::unique_ptr<DNsInPieces> compareAllDataInPieces(Compared compared, const DNSeq& dns, uint32_t type);

}  // namespace Oxelkiv
