#pragma once

/// The result codes of the service, for whole requests and for single objects. Clients rely on the numbers.
namespace Oxelkiv::rc {

// General
inline constexpr int kOk = 0;
inline constexpr int kPartial = 5000;  ///< some objects failed; in discovery, a device handled without SNMP
inline constexpr int kFailed = 10001;
inline constexpr int kException = 10002;
inline constexpr int kInvalid = 10003;  ///< no object passed the checks, or a length, a format or an argument is wrong
inline constexpr int kExtensionRefused = 10005;  ///< also: no sibling topology plug-in is loaded
inline constexpr int kNotModifiable = 10007;
inline constexpr int kEmptyValue = 10008;  ///< also an empty list of changes
inline constexpr int kBadPolicy = 10009;
inline constexpr int kNEParentNotModifiable = 10010;  ///< also: the new parent NE is no container
inline constexpr int kRootParentNotModifiable = 10011;
inline constexpr int kNotANumber = 10012;
inline constexpr int kUnknownAttribute = 10013;  ///< also an engine ID that belongs to no NE
inline constexpr int kSecurityRefused = 10014;   ///< the security module's extension refused an NE creation
inline constexpr int kTooManyObjects = 10015;
inline constexpr int kNotInCache = 10201;
inline constexpr int kDatabase = 10301;
inline constexpr int kAccessDenied = 11002;

// Objects
inline constexpr int kNoSuchType = 10101;
inline constexpr int kEmptyLabel = 10102;
inline constexpr int kLabelInUse = 10103;
inline constexpr int kBadDN = 10104;  ///< equal to its parent's, or no valid DN of a virtual NE
inline constexpr int kDNExists = 10105;
inline constexpr int kDNTooLong = 10106;
inline constexpr int kNoParentSubnet = 10107;
inline constexpr int kNoParentNE = 10108;
inline constexpr int kNoValidParent = 10109;
inline constexpr int kEmptyOwner = 10110;
inline constexpr int kNECreationRefused = 10111;
inline constexpr int kSubnetCreationRefused = 10112;
inline constexpr int kNoSuchObject = 10113;
inline constexpr int kNotDeletable = 10114;  ///< named twice, or the local network manager's NE
inline constexpr int kHasChildren = 10115;
inline constexpr int kRootNotDeletable = 10116;
inline constexpr int kStoreFailed = 10117;  ///< the database step of a create or delete
inline constexpr int kDeletionRefused = 10118;
inline constexpr int kStatusRefused = 10119;
inline constexpr int kFeatureRefused = 10120;
inline constexpr int kBadFeature = 10121;
inline constexpr int kNEBelowOwnChild = 10135;
inline constexpr int kNEBelowItself = 10136;
inline constexpr int kSubnetBelowOwnChild = 10137;
inline constexpr int kSubnetBelowItself = 10138;
inline constexpr int kBadRelation = 10139;  ///< incomplete, not about the NE, or repeated
inline constexpr int kRelationToItself = 10140;
inline constexpr int kBadRegion = 10141;
inline constexpr int kParentNotContainer = 10143;

// Type definitions
inline constexpr int kEmptyTypeName = 10123;
inline constexpr int kEmptyTypeFeature = 10124;
inline constexpr int kNoParentType = 10125;
inline constexpr int kTypeExists = 10126;

// Links
inline constexpr int kNoLeftEnd = 10127;
inline constexpr int kNoRightEnd = 10128;
inline constexpr int kNoParentLink = 10129;
inline constexpr int kParentNotLinkSet = 10130;
inline constexpr int kEqualEnds = 10131;
inline constexpr int kLinkSetParentNotModifiable = 10133;
inline constexpr int kEndsDifferFromParent = 10134;
inline constexpr int kLinkExistsBetweenEnds = 10142;

// Imports
inline constexpr int kAmbiguousLeftLabel = 10202;
inline constexpr int kAmbiguousRightLabel = 10203;
inline constexpr int kAmbiguousParentLabel = 10204;

// Maintenance information
inline constexpr int kEmptyMaintainerName = 10501;
inline constexpr int kMaintainerExists = 10502;
inline constexpr int kNoSuchMaintainer = 10503;
inline constexpr int kBadMaintainerList = 10504;
inline constexpr int kDevMaintainExists = 10511;
inline constexpr int kNoDevMaintain = 10512;

// SNMP
inline constexpr int kSnmpFailed = 10601;
inline constexpr int kSnmpNoSession = 10602;
inline constexpr int kSnmpV3SetupFailed = 10603;
inline constexpr int kNoSuchProfile = 10605;
inline constexpr int kProfileExists = 10606;
inline constexpr int kEngineIDInUse = 10607;
inline constexpr int kForeignProfile = 10608;

// NE groups
inline constexpr int kBadMemberList = 10701;  ///< an NE named twice, or an empty DN
inline constexpr int kNoSuchMember = 10702;
inline constexpr int kAlreadyMember = 10703;
inline constexpr int kOneGroupPerNE = 10705;
inline constexpr int kRootGroupNotModifiable = 10706;
inline constexpr int kBadParentGroup = 10707;  ///< missing, or of another class
inline constexpr int kNoSuchGroupClass = 10708;
inline constexpr int kGroupCreationRefused = 10709;
inline constexpr int kNoParentGroup = 10710;
inline constexpr int kRegionNotBelowRoot = 10711;

// Discovery
inline constexpr int kDiscRunning = 10801;
inline constexpr int kDiscNoDatabase = 10802;
inline constexpr int kDiscBadRange = 10803;
inline constexpr int kDiscInterrupted = 10804;
inline constexpr int kDiscTypeNotSupported = 10805;
inline constexpr int kDiscSnmpUnreachable = 10806;
inline constexpr int kDiscPingFailed = 10807;
inline constexpr int kDiscFiltered = 10808;
inline constexpr int kDiscSnmpReadFailed = 10810;
inline constexpr int kDiscTypeCheckFailed = 10811;
inline constexpr int kDiscNoType = 10812;
inline constexpr int kDiscPingEnded = 10813;
inline constexpr int kPeriodDiscRunning = 10815;
inline constexpr int kBadPeriodSettings = 10816;
inline constexpr int kNoPeriodSettings = 10817;

// Command sessions
inline constexpr int kSessionExists = 10901;
inline constexpr int kSessionTableFull = 10902;
inline constexpr int kSessionOverTime = 10903;

}  // namespace Oxelkiv::rc
