#pragma once

// The service's own records: plain values that every layer below the interface facades works on. A record named
// `X_C` mirrors the interface record `X` field by field; Conversion.h converts between the two.

#include <concepts>
#include <cstdint>
#include <list>
#include <string>
#include <tuple>
#include <vector>

namespace Oxelkiv {

/// Gives a record its comparison and ties it to its interface record. Using the assignment from the interface record
/// or `C2IDL` takes Conversion.h.
#define KIV_MIRRORS(Record, Interface) \
    KIV_CONVERTS(Record, Interface)    \
    bool operator==(const Record&) const = default

#define KIV_CONVERTS(Record, Interface)     \
    using Mirrored = struct Interface;      \
    template <std::same_as<Interface> From> \
    Record& operator=(const From& from) {   \
        fromInterface(from, *this);         \
        return *this;                       \
    }                                       \
    template <std::same_as<Interface> To>   \
    void C2IDL(To& to) const {              \
        toInterface(*this, to);             \
    }

using DNVec = std::vector<std::string>;

/// How far a delete or a query reaches; the numbers are those of the interface's `KIV_POLICY`.
enum class KIV_POLICY_C : int32_t {
    kPlain = 0,      ///< a delete refuses an object that has children
    kRecursive = 1,  ///< everything below the object is included
    kReparent = 2,   ///< a delete moves the children up
};

// ---- Objects

/// One feature of an NE.
struct FuncUnit_C {
    std::string feature;
    std::string adapter;
    std::string protocolver;
    KIV_MIRRORS(FuncUnit_C, FuncUnit);
};

/// An attribute that is no column: it travels to the extensions and into events but is not stored.
struct ExtendInfo_C {
    std::string name;
    std::string value;
    KIV_MIRRORS(ExtendInfo_C, ExtendInfo);
};

/// A relation between two NEs. `paras` is no part of its identity: the comparisons leave it out.
struct NERelation_C {
    std::string first_dn;
    std::string second_dn;
    std::string type;
    std::string paras;
    KIV_CONVERTS(NERelation_C, NERelation)

    auto key() const { return std::tie(first_dn, second_dn, type); }
    bool operator==(const NERelation_C& other) const { return key() == other.key(); }
    bool operator<(const NERelation_C& other) const { return key() < other.key(); }
};

/// Where a device stands and who looks after it.
struct DevBaseMTInfo_C {
    std::string country;
    std::string province;
    std::string city;
    std::string office;
    std::string maintainer;
    std::string vendor;
    std::string vendorphone;
    std::string address;
    std::string createtime;
    KIV_MIRRORS(DevBaseMTInfo_C, DevBaseMTInfo);
};

/// SNMP access parameters. The communities and passwords are secrets, in whatever form their producer gave them.
struct SnmpPara_C {
    int32_t iVersion = 4;
    std::string szGetCommunity;
    std::string szSetCommunity;
    int32_t iPort = 0;
    int32_t iStatusPollInterval = 0;
    int32_t iConfPollInterval = 0;
    int32_t iTimeout = 0;
    int32_t iRetries = 0;
    int32_t iUseGetBulk = 0;
    int32_t iMinRepeat = 0;
    int32_t iMaxRepeat = 0;
    std::string szDevstrUserName;
    std::string szContextName;
    std::string szContextID;
    int32_t iAuthProto = 0;
    std::string szAuthPwd;
    int32_t iPrivProto = 0;
    std::string szPrivPwd;
    std::string szLocation;
    std::string szEngineID;
    KIV_MIRRORS(SnmpPara_C, SnmpPara);
};

/// The category of an NE that may hold other NEs and subnets.
inline constexpr int16_t kContainerCategory = 1;

/// A network element: a managed device or a virtual NE.
struct NE_C {
    std::string dn;
    std::string ipaddr;
    int32_t type = 0;
    std::string parent_ne;  ///< the container NE that holds it, if any
    std::string parent_sn;
    std::string version;
    std::string label;
    std::string timezone;
    std::string paras;
    std::string comm_paras;
    std::string location;
    std::string memo;
    std::string owner;
    std::string sec_status;
    std::string secu_class;
    int16_t pri_status = 0;
    int16_t data_status = 0;
    int16_t category = 0;
    bool secu_reg = false;
    std::string spare_text;  ///< only carried
    std::vector<FuncUnit_C> features;
    int32_t obj_id = 0;
    int32_t sync = 0;
    std::string gdn;  ///< its maintenance region
    std::vector<ExtendInfo_C> extendAttrs;
    DevBaseMTInfo_C mtInfo;
    SnmpPara_C snmpPara;
    std::string codeset;
    std::string interfaceid;
    std::vector<NERelation_C> relations;
    KIV_MIRRORS(NE_C, NE);
};

/// The NEs that a query found under one DN.
struct NEMass_C {
    std::string dn;
    std::vector<NE_C> nes;
    KIV_MIRRORS(NEMass_C, NEMass);
};

struct Subnet_C {
    std::string dn;
    int32_t type = 0;
    std::string label;
    std::string parent_sn;  ///< a subnet or a container NE
    std::string paras;
    std::string memo;
    std::string owner;
    int16_t data_status = 0;
    int32_t obj_id = 0;
    int32_t sync = 0;
    std::vector<ExtendInfo_C> extendAttrs;
    KIV_MIRRORS(Subnet_C, Subnet);
};

/// The directions of a link are numbered from 1 up to this.
inline constexpr int16_t kMaxLinkDirection = 4;

/// A link, or a set of links between the same two ends.
struct Link_C {
    int32_t type = 0;
    std::string dn;
    std::string parent_lk;  ///< the link set that holds it, if any
    std::string left_ne;
    std::string right_ne;
    std::string label;
    std::string paras;
    std::string memo;
    int16_t direction = 0;
    bool is_set = false;
    int32_t obj_id = 0;
    int32_t sync = 0;
    std::vector<ExtendInfo_C> extendAttrs;
    KIV_MIRRORS(Link_C, Link);
};

/// Assigning an interface record appends to the two DN lists.
struct NEGroup_C {
    std::string dn;
    std::string label;
    int32_t _cxx_class = 0;  ///< the interface's `class`, as the IDL compiler spells it
    int32_t type = 0;
    std::string parent;  ///< the root group of a class is its own parent
    DNVec childGroup;
    DNVec childNE;
    int32_t obj_id = 0;
    std::string memo;
    KIV_MIRRORS(NEGroup_C, NEGroup);
};

struct GPClassInfo_C {
    int32_t _cxx_class = 0;
    std::string label;
    std::string root;     ///< the DN of the class's root group
    int32_t extattr = 0;  ///< bit 0: an NE may belong to several groups of the class
    bool operator==(const GPClassInfo_C&) const = default;
};

// ---- Types

struct FeatureInfo_C {
    std::string featurename;
    std::string featurevalue;
    int32_t data_type = 0;
    KIV_MIRRORS(FeatureInfo_C, FeatureInfo);
};

/// A type of NEs, subnets, links or NE groups.
struct TypeInfo_C {
    int32_t type_id = 0;
    std::string type_name;
    int32_t parent_typeid = 0;
    std::vector<FeatureInfo_C> features;
    KIV_MIRRORS(TypeInfo_C, TypeInfo);
};

struct DevTypeInfo_C {
    int32_t DevVersionID = 0;
    uint16_t DevTypeID = 65535;  ///< 65535: no device type
    int32_t DevSeriesID = 0;
    std::string DevVersionName;
    std::string DevTypeName;
    std::string DevSeriesName;
    std::string DevSysOID = "OSS-OID";
    uint16_t Protocol = 0;
    uint16_t DaemonProcID = 0;
    int32_t UserCreatable = 0;
    int32_t EnableUpdate = 0;
    std::string DevTypeTreeName;
    int32_t SupportZone = 0;
    int32_t ExtAttr = 0;
    bool operator==(const DevTypeInfo_C&) const = default;
};

// ---- Changes

struct ModifyAttr_C {
    std::string name;
    std::string value;
    KIV_MIRRORS(ModifyAttr_C, ModifyAttr);
};

/// The attribute changes of one object.
struct ModifyInfo_C {
    std::string dn;
    std::vector<ModifyAttr_C> attrs;
    KIV_MIRRORS(ModifyInfo_C, ModifyAttrEvt);
};

/// Assigning an interface record appends to the two DN lists.
struct ModNEGroup_C {
    std::string dn;
    std::vector<ModifyAttr_C> attrs;
    DNVec addNE;
    DNVec removeNE;
    KIV_MIRRORS(ModNEGroup_C, ModNEGroup);
};

struct ModifyNEFeature_C {
    std::string dn;
    std::string spare_text;  ///< only carried
    std::vector<FuncUnit_C> features;
    KIV_MIRRORS(ModifyNEFeature_C, ModifyNEFeature);
};

struct PriStatusPair_C {
    std::string dn;
    int16_t pri_status = 0;
    KIV_MIRRORS(PriStatusPair_C, PriStatusPair);
};

struct SecStatusPair_C {
    std::string dn;
    std::string sec_status;
    KIV_MIRRORS(SecStatusPair_C, SecStatusPair);
};

struct DNLabelPair_C {
    std::string dn;
    std::string label;
    KIV_MIRRORS(DNLabelPair_C, DNLabelPair);
};

// ---- Results

/// Why one object of a batch was refused.
struct ResultDesc_C {
    std::string text;  ///< its DN
    int32_t code = 0;
    KIV_MIRRORS(ResultDesc_C, ResultDesc);
};

struct ImportResultDesc_C {
    std::string text;  ///< the item's label
    int32_t code = 0;
    KIV_MIRRORS(ImportResultDesc_C, ImportResultDesc);
};

struct IDResultDesc_C {
    int32_t id = 0;
    int32_t code = 0;
    KIV_MIRRORS(IDResultDesc_C, IDResultDesc);
};

struct TypeResultDesc_C {
    int32_t type_id = 0;
    int32_t code = 0;
    KIV_MIRRORS(TypeResultDesc_C, TypeResultDesc);
};

struct NERelResultDesc_C {
    std::string first_dn;
    std::string second_dn;
    std::string type;
    std::string paras;
    int32_t code = 0;
    KIV_MIRRORS(NERelResultDesc_C, NERelResultDesc);
};

/// The summary of an operation for its audit record.
struct KIVOpResultDesc {
    std::string text;  ///< the object
    uint32_t succNum = 0;
    uint32_t failNum = 0;
};

// ---- The DN tree

enum KIV_TypeDN_C : int32_t { kDNOfNE = 0, kDNOfSubnet = 1 };

struct DNInfo_C {
    std::string dn;
    int32_t dnType = kDNOfNE;
    std::string parentDN;
    bool spare_flag = false;   ///< in an answer of QueryRelationByDN: the object is registered with security
    int32_t spare_number = 0;  ///< there, its type
    KIV_MIRRORS(DNInfo_C, DNInfo);
};

struct DNRelation_C {
    std::string dn;
    std::vector<DNInfo_C> dnInfos;
    KIV_MIRRORS(DNRelation_C, DNRelation);
};

// ---- Imports, which name objects by their labels

struct ImportNE_C {
    std::string parentlabel;
    std::string label;
    std::string ipaddr;
    std::string memo;
    float posX = 0;
    float posY = 0;
    KIV_MIRRORS(ImportNE_C, ImportNE);
};

struct ImportLink_C {
    std::string label;
    std::string leftlabel;
    std::string rightlabel;
    KIV_MIRRORS(ImportLink_C, ImportLink);
};

// ---- Maintenance information

/// A maintainer.
struct MaintainInfo_C {
    int32_t id = 0;
    std::string name;
    std::string dept;
    std::string phoneno;
    std::string email;
    KIV_MIRRORS(MaintainInfo_C, MaintainInfo);
};

struct DevMaintainInfo_C {
    std::string dn;
    DevBaseMTInfo_C mtInfo;
    KIV_MIRRORS(DevMaintainInfo_C, DevMaintainInfo);
};

/// Exported for clients; the service neither builds nor reads it.
struct SOriginalInfo_C {
    std::string text1;
    std::string text2;
    std::vector<ExtendInfo_C> extendAttrs;
    KIV_MIRRORS(SOriginalInfo_C, OriginalInfo);
};

// ---- SNMP parameters and profiles

struct DevSnmpPara_C {
    std::string dn;
    SnmpPara_C snmpPara;
    KIV_MIRRORS(DevSnmpPara_C, DevSnmpPara);
};

/// A device's parameters as the queries answer them.
struct DevSnmpParaDS_C {
    std::string dn;
    std::string ipaddr;
    std::string label;
    SnmpPara_C snmpPara;
    KIV_MIRRORS(DevSnmpParaDS_C, DevSnmpParaDS);
};

/// Which device to ask for its name, and how.
struct SDevInfoPara_C {
    std::string ipaddr;
    SnmpPara_C snmpPara;
    KIV_MIRRORS(SDevInfoPara_C, SDevInfoPara);
};

struct SDevInfo_C {
    std::string devName;
    KIV_MIRRORS(SDevInfo_C, SDevInfo);
};

/// A default SNMP profile. Its key is the name and the SNMP version.
struct DefaultSnmpPara_C {
    std::string szProfileName;
    int32_t iUserID = 0;  ///< its owner; 0 shows it to every user
    SnmpPara_C snmpPara;
    KIV_MIRRORS(DefaultSnmpPara_C, DefaultSnmpPara);
};

struct DefaultSnmpParaKey_C {
    std::string szProfileName;
    int32_t iVersion = 0;
    KIV_MIRRORS(DefaultSnmpParaKey_C, DefaultSnmpParaKey);
};

struct ModifyDefaultSnmp_C {
    std::string szProfileName;
    int32_t iVersion = 0;
    std::vector<ModifyAttr_C> attrs;
    KIV_MIRRORS(ModifyDefaultSnmp_C, ModifyDefaultSnmp);
};

struct ResultDefaultSnmp_C {
    std::string szProfileName;
    int32_t iVersion = 0;
    int32_t code = 0;
    KIV_MIRRORS(ResultDefaultSnmp_C, ResultDefaultSnmp);
};

// ---- Discovery

struct IPAddrSegment_C {
    std::string fromIP;
    std::string toIP;
    std::string mask;
    KIV_MIRRORS(IPAddrSegment_C, IPAddrSegment);
};

/// The parameters of one discovery run.
struct AutoDiscovParam_C {
    int32_t iFindType = 0;
    int32_t iFindHops = 0;
    int32_t iFindDevFlag = 0;
    int32_t iPingTimeOut = 0;
    int32_t iPingRetries = 0;
    std::string strParentDN;     ///< the subnet that is to hold the devices found
    std::string strUniqueIndex;  ///< names the run in its events
    int32_t iNameDevFlag = 0;
    int32_t iAutoCreate = 0;
    std::vector<IPAddrSegment_C> oIPAddrSegSet;
    std::vector<IPAddrSegment_C> oIPAddrSegSet2;
    std::vector<int32_t> DevTypeIDSet;
    std::vector<DefaultSnmpPara_C> DefaultSnmpParaVec;  ///< the profiles to try
    std::vector<ExtendInfo_C> extendAttrs;
    KIV_MIRRORS(AutoDiscovParam_C, AutoDiscovParam);
};

/// The settings of the period discovery.
struct AutoDiscovInfo_C {
    int32_t iStop = 0;  ///< despite its name, 0 switches the period discovery off
    AutoDiscovParam_C oParam;
    std::vector<std::string> lstIpFilter;
    std::string strTime;  ///< the time of day at which it starts
    int32_t iUserID = 0;
    KIV_MIRRORS(AutoDiscovInfo_C, AutoDiscovInfo);
};

struct AutoDiscCfgPara_C {
    int32_t iCfgFlag = 0;  ///< bit 0: apply the filter; bit 1: apply the ranges
    std::vector<std::string> lstIpFilter;
    std::vector<IPAddrSegment_C> oIPAddrSegSet;
    KIV_MIRRORS(AutoDiscCfgPara_C, AutoDiscCfgPara);
};

/// The progress of a run.
struct AutoDiscovPlanResp_C {
    int32_t iFinishFlag = 0;
    std::string strUniqueIndex;
    int32_t iAction = 0;
    IPAddrSegment_C oIPAddrSeg;
    KIV_MIRRORS(AutoDiscovPlanResp_C, AutoDiscovPlanResp);
};

/// Asks a client to create a device that was found.
struct AddSnmpDevReq_C {
    std::string strDevIP;
    std::string strDevIPMask;
    std::string strDevName;
    std::string strParentDN;
    std::string strDiscInfo;  ///< how it was found
    float fValue1 = 0;
    float fValue2 = 0;
    std::vector<int32_t> oDevTypeSet;
    SnmpPara_C snmpPara;
    std::string strSysOID;
    int32_t iUserID = 0;
    std::vector<ExtendInfo_C> extendAttrs;
    KIV_MIRRORS(AddSnmpDevReq_C, AddSnmpDevReq);
};

/// What a run found at one address.
struct AutoDiscovResult_C {
    int32_t iResult = 0;
    int32_t spare_number = 0;
    std::string spare_text1;
    std::string spare_text2;
    std::string spare_text3;
    std::string spare_text4;
    std::string strUniqueIndex;
    AddSnmpDevReq_C oAddDevReq;
    KIV_MIRRORS(AutoDiscovResult_C, AutoDiscovResult);
};

/// A client's report on creating a device that was found.
struct AutoCreateResult_C {
    std::string strIP;
    int32_t iResult = 0;
    std::string strInfo;
    KIV_MIRRORS(AutoCreateResult_C, AutoCreateResult);
};

// ---- Command sessions

struct SCmdInfo_C {
    std::string strSessionID;
    int32_t eCmdType = 0;    ///< 0 immediate ping, 1 continuous ping, 2 tracert
    std::string strCmdInfo;  ///< the target
    KIV_MIRRORS(SCmdInfo_C, SCmdInfo);
};

struct SCmdResult_C {
    std::string strSessionID;
    int32_t eCmdType = 0;
    std::string strCmdInfo;
    int32_t iRetCode = 0;
    int32_t iEndFlag = 0;  ///< 1 on the last output of a tracert
    std::list<std::string> lstOutput;
    KIV_MIRRORS(SCmdResult_C, SCmdResult);
};

// ---- Client synchronisation

/// Journal rows as three parallel lists.
struct SyncDBResult {
    DNVec dns;
    std::vector<int32_t> objTypes;
    std::vector<int32_t> opTypes;
};

/// What happened to the objects of one kind since a client's timer.
struct SyncInfo_C {
    DNVec createDNs;
    DNVec deleteDNs;
    DNVec changeDNs;
    bool operator==(const SyncInfo_C&) const = default;
};

struct SyncResult_C {
    SyncInfo_C neSync;
    SyncInfo_C snSync;
    SyncInfo_C linkSync;
    DNVec otherDNs;  ///< the NEs whose relations changed
    bool operator==(const SyncResult_C&) const = default;
};

}  // namespace Oxelkiv
