/*
 * Maps network setup keys, each a GUID paired with a number, to printable names for traces. A
 * fixed table of rows feeds BuildPropertyKeyNameMap, which fills a std::map ordered by
 * ComparePropertyKeys, a byte-wise comparison of the whole key. That map is built once into a
 * file-scope object when this file's statics are initialised, and both PropertyKeyNameMap and
 * PropertyKeyName read only from that object. A key missing from the table gives an empty name,
 * and when two rows share a key the earlier row's name is the one kept.
 */
#include "converter/netsetup/property_key_names.h"

#include "framework/exc/exc_base.h"

#include <cstring>

namespace Windows {
namespace NetSetup {
namespace {

// Each constant is the GUID half of the keys for one group of rows in the table below. They differ
// only in their first field, and because the GUID makes up the leading bytes of a key, the
// byte-wise comparison sorts all rows of one GUID next to each other in the map.
constexpr GUID kBind = {0xA111F1F1, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kBinding = {0xA111F1F2, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Used by two rows only, numbers 2 and 20.
constexpr GUID kBindRule = {0xA111F20E, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Used by a single row, number 2.
constexpr GUID kBridge = {0xA111F222, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Two of its rows share number 1004. Because the map keeps the first row it sees for a key,
// PropertyKeyName({kDriver, 1004}) yields NETSETUPERROR_Driver_NotAllowedToCreateOSComponent, and
// the later row's name is never returned.
constexpr GUID kDriver = {0xA111F1F0, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kFilterDriver = {0xA111F1F7, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Its rows are not in numeric order in the table (160 and 170 come before 80), and the same holds
// for kDriver's 172 and 170. Row order has no effect on lookups because the map sorts keys itself;
// it matters only for rows with the same key.
constexpr GUID kGlobal = {0xA111F1EE, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kImplat = {0xA111F21F, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kINF = {0xA111F200, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInterface = {0xA111F1F4, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kMUX = {0xA111F1F8, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kNetCfg = {0xA111F208, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Its rows mix property names and error names (234, 252 and 1022 onward name errors). The map
// treats both kinds the same, as plain text for a GUID and number pair.
constexpr GUID kObject = {0xA111F1EF, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kProtocolDriver = {0xA111F1F5, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kReflection = {0xA111F20B, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
// Its only row, number 300, does not clash with kTransaction's row 300. The two keys differ in
// their GUID bytes, so the map holds them as separate entries with separate names.
constexpr GUID kTcpip = {0xA111F240, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kTransaction = {0xA111F204, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};

}  // namespace

// Each row is a key followed by a wide-string literal. The array has external linkage only because
// the header's extern declaration comes before this definition; a const object at namespace scope
// would otherwise be local to this file. New rows may go anywhere in the table, but a repeated key
// is shadowed by its first occurrence.
const SPropertyKeyName PropertyKeyNames[] = {
    {{kBind, 2}, L"NETSETUPPKEY_Bind_UpperRange"},
    {{kBind, 4}, L"NETSETUPPKEY_Bind_LowerRange"},
    {{kBind, 6}, L"NETSETUPPKEY_Bind_BottomRange"},
    {{kBind, 8}, L"NETSETUPPKEY_Bind_UpperExclude"},
    {{kBind, 10}, L"NETSETUPPKEY_Bind_LowerExclude"},
    {{kBind, 12}, L"NETSETUPPKEY_Bind_BottomExclude"},
    {{kBind, 14}, L"NETSETUPPKEY_Bind_DefaultDisabled"},
    {{kBind, 20}, L"NETSETUPPKEY_Bind_ControllerPlugins"},
    {{kBind, 22}, L"NETSETUPPKEY_Bind_ControllerResultDirty"},
    {{kBind, 40}, L"NETSETUPPKEY_Bind_BootCriticalDrivers"},
    {{kBind, 42}, L"NETSETUPPKEY_Bind_CanBindToBootNetworkInterface"},
    {{kBind, 128}, L"NETSETUPPKEY_Bind_PathEnableOverrides"},
    {{kBind, 130}, L"NETSETUPPKEY_Bind_UserOrderOverrides"},
    {{kBinding, 2}, L"NETSETUPPKEY_Binding_IsEnabled"},
    {{kBinding, 4}, L"NETSETUPPKEY_Binding_EnabledByUser"},
    {{kBinding, 6}, L"NETSETUPPKEY_Binding_Path"},
    {{kBinding, 8}, L"NETSETUPPKEY_Binding_Highest"},
    {{kBinding, 10}, L"NETSETUPPKEY_Binding_Lowest"},
    {{kBinding, 12}, L"NETSETUPPKEY_Binding_PathType"},
    {{kBinding, 14}, L"NETSETUPPKEY_Binding_Depth"},
    {{kBinding, 20}, L"NETSETUPPKEY_Binding_UserOrderHint"},
    {{kBinding, 22}, L"NETSETUPPKEY_Binding_GlobalOrdinal"},
    {{kBinding, 24}, L"NETSETUPPKEY_Binding_FilterIndex"},
    {{kBinding, 30}, L"NETSETUPPKEY_Binding_ReasonPathIsCritical"},
    {{kBinding, 80}, L"NETSETUPPKEY_Binding_EnabledByController"},
    {{kBinding, 82}, L"NETSETUPPKEY_Binding_EnabledByUserPersisted"},
    {{kBinding, 84}, L"NETSETUPPKEY_Binding_EnabledByBindRules"},
    {{kBinding, 90}, L"NETSETUPPKEY_Binding_UserOrderHintPersisted"},
    {{kBinding, 160}, L"NETSETUPPKEY_Binding_LegacyPluginsAlreadyHaveEnableNotification"},
    {{kBinding, 180}, L"NETSETUPPKEY_Binding_VmswitchDisabledNewBindpath"},
    {{kBindRule, 2}, L"NETSETUPPKEY_BindRule_RulePredicate"},
    {{kBindRule, 20}, L"NETSETUPPKEY_BindRule_RulePriority"},
    {{kBridge, 2}, L"NETSETUPPKEY_Bridge_BridgeMode"},
    {{kDriver, 2}, L"NETSETUPPKEY_Driver_Identifier"},
    {{kDriver, 4}, L"NETSETUPPKEY_Driver_BindName"},
    {{kDriver, 6}, L"NETSETUPPKEY_Driver_FriendlyName"},
    {{kDriver, 8}, L"NETSETUPPKEY_Driver_Description"},
    {{kDriver, 10}, L"NETSETUPPKEY_Driver_NtServiceName"},
    {{kDriver, 12}, L"NETSETUPPKEY_Driver_NtServicesToAutoStartWhenBound"},
    {{kDriver, 14}, L"NETSETUPPKEY_Driver_NtServicesToDemandStartWhenUnbound"},
    {{kDriver, 20}, L"NETSETUPPKEY_Driver_HideInUi"},
    {{kDriver, 22}, L"NETSETUPPKEY_Driver_NotUserRemovable"},
    {{kDriver, 30}, L"NETSETUPPKEY_Driver_ReasonIsCriticalToBind"},
    {{kDriver, 80}, L"NETSETUPPKEY_Driver_UXMediaManagerToEnableWhenBound"},
    {{kDriver, 82}, L"NETSETUPPKEY_Driver_UXLegacyVanMediaManagerToEnableWhenBound"},
    {{kDriver, 90}, L"NETSETUPPKEY_Driver_IsOSComponent"},
    {{kDriver, 120}, L"NETSETUPPKEY_Driver_IsMigrated"},
    {{kDriver, 130}, L"NETSETUPPKEY_Driver_IsKernelRegistryKeyDirty"},
    {{kDriver, 132}, L"NETSETUPPKEY_Driver_ResultingTdiBindings"},
    {{kDriver, 140}, L"NETSETUPPKEY_Driver_KernelBindingsDirty"},
    {{kDriver, 172}, L"NETSETUPPKEY_Driver_LegacySetupAnswerFile"},
    {{kDriver, 170}, L"NETSETUPPKEY_Driver_LegacySetupFlags"},
    {{kDriver, 1002}, L"NETSETUPERROR_Driver_CannotModifyImmutableObject"},
    {{kDriver, 1004}, L"NETSETUPERROR_Driver_NotAllowedToCreateOSComponent"},
    {{kDriver, 1004}, L"NETSETUPERROR_Driver_CannotDeleteImmutableObject"},
    {{kFilterDriver, 2}, L"NETSETUPPKEY_FilterDriver_BindName"},
    {{kFilterDriver, 4}, L"NETSETUPPKEY_FilterDriver_Class"},
    {{kFilterDriver, 6}, L"NETSETUPPKEY_FilterDriver_IsOptional"},
    {{kFilterDriver, 8}, L"NETSETUPPKEY_FilterDriver_IsMonitoring"},
    {{kFilterDriver, 10}, L"NETSETUPPKEY_FilterDriver_BindPlacement"},
    {{kFilterDriver, 20}, L"NETSETUPPKEY_FilterDriver_UnbindOnAttach"},
    {{kFilterDriver, 22}, L"NETSETUPPKEY_FilterDriver_UnbindOnDetach"},
    {{kFilterDriver, 24}, L"NETSETUPPKEY_FilterDriver_NoStartAtBootHint"},
    {{kFilterDriver, 26}, L"NETSETUPPKEY_FilterDriver_SkipNdisAdaptersKeyGeneration"},
    {{kGlobal, 10}, L"NETSETUPPKEY_Global_TransactionsSupported"},
    {{kGlobal, 160}, L"NETSETUPPKEY_Global_MimicNetCfgRegistryKeys"},
    {{kGlobal, 170}, L"NETSETUPPKEY_Global_WriteLegacyVanUIRegistryKeys"},
    {{kGlobal, 80}, L"NETSETUPPKEY_Global_NewSystemLanguage"},
    {{kGlobal, 82}, L"NETSETUPPKEY_Global_PreviousSystemLanguage"},
    {{kGlobal, 120}, L"NETSETUPPKEY_Global_IsAoacSystem"},
    {{kGlobal, 140}, L"NETSETUPPKEY_Global_NotifyObjectsSupported"},
    {{kGlobal, 142}, L"NETSETUPPKEY_Global_AnyNotifyObjectsInstalled"},
    {{kGlobal, 146}, L"NETSETUPPKEY_Global_BindingsLastSeenByNotifyObjects"},
    {{kGlobal, 180}, L"NETSETUPPKEY_Global_AreBindingsWrittenToRegistry"},
    {{kGlobal, 190}, L"NETSETUPPKEY_Global_IsTdiAllowed"},
    {{kGlobal, 224}, L"NETSETUPPKEY_Global_DebugExceptionRecord"},
    {{kGlobal, 250}, L"NETSETUPPKEY_Global_UpperRangeReplacementToken"},
    {{kImplat, 2}, L"NETSETUPPKEY_Implat_TeamName"},
    {{kImplat, 3}, L"NETSETUPPKEY_Implat_RssOrVmqPreference"},
    {{kImplat, 4}, L"NETSETUPPKEY_Implat_OldSriovPreferred"},
    {{kImplat, 5}, L"NETSETUPPKEY_Implat_OldDeviceSleepOnDisconnect"},
    {{kImplat, 6}, L"NETSETUPPKEY_Implat_TeamInterfaceNetLuid"},
    {{kImplat, 20}, L"NETSETUPPKEY_Implat_IsDefaultTNic"},
    {{kImplat, 22}, L"NETSETUPPKEY_Implat_IsPrimaryTNic"},
    {{kImplat, 24}, L"NETSETUPPKEY_Implat_VlanId"},
    {{kImplat, 100}, L"NETSETUPPKEY_Implat_ImplatNeedsWriteback"},
    {{kImplat, 102}, L"NETSETUPPKEY_Implat_ImplatNeedsUpperBindingsIoctl"},
    {{kImplat, 104}, L"NETSETUPPKEY_Implat_ImplatNeedsNumberOfBindingsIoctl"},
    {{kImplat, 106}, L"NETSETUPPKEY_Implat_ImplatNeedsSetIfDescrIoctl"},
    {{kImplat, 108}, L"NETSETUPPKEY_Implat_IsTeamBeingDeleted"},
    {{kImplat, 1002}, L"NETSETUPERROR_Implat_TNicMustSpecifyWhetherPrimary"},
    {{kImplat, 1004}, L"NETSETUPERROR_Implat_OnlyPrimaryTNicCanBeDefault"},
    {{kImplat, 1006}, L"NETSETUPERROR_Implat_VlanIDAlreadyInUse"},
    {{kImplat, 1008}, L"NETSETUPERROR_Implat_InvalidTeamName"},
    {{kImplat, 1010}, L"NETSETUPERROR_Implat_InvalidTeamNicName"},
    {{kImplat, 1012}, L"NETSETUPERROR_Implat_AttemptedRemovalOfPrimaryTeamNic"},
    {{kImplat, 1014}, L"NETSETUPERROR_Implat_NoTeamWithThisName"},
    {{kImplat, 1016}, L"NETSETUPERROR_Implat_AttemptedSettingDefaultAndVlanIDTogether"},
    {{kINF, 2}, L"NETSETUPPKEY_INF_Name"},
    {{kINF, 4}, L"NETSETUPPKEY_INF_Section"},
    {{kINF, 6}, L"NETSETUPPKEY_INF_Characteristics"},
    {{kINF, 20}, L"NETSETUPPKEY_INF_ClaimedBusType"},
    {{kINF, 40}, L"NETSETUPPKEY_INF_LegacyInstallTimeStamp"},
    {{kINF, 50}, L"NETSETUPPKEY_INF_LegacyCoServices"},
    {{kINF, 60}, L"NETSETUPPKEY_INF_LegacyBindForm"},
    {{kInterface, 4}, L"NETSETUPPKEY_Interface_NetLuid"},
    {{kInterface, 6}, L"NETSETUPPKEY_Interface_IfName"},
    {{kInterface, 8}, L"NETSETUPPKEY_Interface_NetLuidIndex"},
    {{kInterface, 10}, L"NETSETUPPKEY_Interface_IfType"},
    {{kInterface, 12}, L"NETSETUPPKEY_Interface_MediaType"},
    {{kInterface, 14}, L"NETSETUPPKEY_Interface_PhysicalMediaType"},
    {{kInterface, 16}, L"NETSETUPPKEY_Interface_IfAlias"},
    {{kInterface, 18}, L"NETSETUPPKEY_Interface_IfDescr"},
    {{kInterface, 20}, L"NETSETUPPKEY_Interface_IfAliasBase"},
    {{kInterface, 30}, L"NETSETUPPKEY_Interface_IsPhysical"},
    {{kInterface, 32}, L"NETSETUPPKEY_Interface_IsVirtual"},
    {{kInterface, 34}, L"NETSETUPPKEY_Interface_IsLightweight"},
    {{kInterface, 36}, L"NETSETUPPKEY_Interface_ConfigurationPath"},
    {{kInterface, 40}, L"NETSETUPPKEY_Interface_InitialDescriptionSeed"},
    {{kInterface, 42}, L"NETSETUPPKEY_Interface_IfDescrPersisted"},
    {{kInterface, 44}, L"NETSETUPPKEY_Interface_CompatibilityKeysForContainer"},
    {{kInterface, 50}, L"NETSETUPPKEY_Interface_PnpInstance"},
    {{kInterface, 52}, L"NETSETUPPKEY_Interface_PnpMatchingHardwareId"},
    {{kInterface, 54}, L"NETSETUPPKEY_Interface_DownlevelPnpMatchingHardwareId"},
    {{kInterface, 56}, L"NETSETUPPKEY_Interface_PnpDeviceClass"},
    {{kInterface, 60}, L"NETSETUPPKEY_Interface_AnticipatedPnpHardwareId"},
    {{kInterface, 62}, L"NETSETUPPKEY_Interface_AnticipatedPnpLocationPath"},
    {{kInterface, 64}, L"NETSETUPPKEY_Interface_StartDatapathImmediatelyAfterPnpEnumeration"},
    {{kInterface, 68}, L"NETSETUPPKEY_Interface_PnpDriverKeyPathOverride"},
    {{kInterface, 70}, L"NETSETUPPKEY_Interface_IsolationNetworkId"},
    {{kInterface, 72}, L"NETSETUPPKEY_Interface_IsolationCompartmentId"},
    {{kInterface, 76}, L"NETSETUPPKEY_Interface_SuggestedIfIndex"},
    {{kInterface, 80}, L"NETSETUPPKEY_Interface_DeviceNeedsRestart"},
    {{kInterface, 90}, L"NETSETUPPKEY_Interface_DriverId"},
    {{kInterface, 110}, L"NETSETUPPKEY_Interface_IsHomeNetworkingBridge"},
    {{kInterface, 120}, L"NETSETUPPKEY_Interface_IsMirroredFromHost"},
    {{kInterface, 140}, L"NETSETUPPKEY_Interface_RemoveInterfaceWhenPnpDeviceRemoved"},
    {{kInterface, 142}, L"NETSETUPPKEY_Interface_RemovePnpDeviceWhenInterfaceRemoved"},
    {{kInterface, 144}, L"NETSETUPPKEY_Interface_DeferredRemoveInterfaceWhenPnpDeviceRemoved"},
    {{kInterface, 160}, L"NETSETUPPKEY_Interface_PciAddress"},
    {{kInterface, 166}, L"NETSETUPPKEY_Interface_PciPort1DeviceNumber"},
    {{kInterface, 168}, L"NETSETUPPKEY_Interface_PciPort1FunctionNumber"},
    {{kInterface, 180}, L"NETSETUPPKEY_Interface_IfAliasUniquifier"},
    {{kInterface, 220}, L"NETSETUPPKEY_Interface_DisableDhcp"},
    {{kInterface, 240}, L"NETSETUPPKEY_Interface_LegacyLinkageKeyNeedsUpdate"},
    {{kInterface, 242}, L"NETSETUPPKEY_Interface_DeviceUpdated"},
    {{kInterface, 260}, L"NETSETUPPKEY_Interface_OriginalDeviceDescrAndUniquifier"},
    {{kInterface, 280}, L"NETSETUPPKEY_Interface_DoNotReplaceUpperRange"},
    {{kInterface, 320}, L"NETSETUPPKEY_Interface_OrphanedHelpText"},
    {{kInterface, 340}, L"NETSETUPPKEY_Interface_IfConnectorPresent"},
    {{kInterface, 342}, L"NETSETUPPKEY_Interface_AccessType"},
    {{kInterface, 344}, L"NETSETUPPKEY_Interface_ConnectionType"},
    {{kInterface, 346}, L"NETSETUPPKEY_Interface_DirectionType"},
    {{kInterface, 360}, L"NETSETUPPKEY_Interface_PnpDeviceInterfaceNumber"},
    {{kInterface, 1002}, L"NETSETUPERROR_Interface_IfAliasIllegalLength"},
    {{kInterface, 1004}, L"NETSETUPERROR_Interface_IfAliasIllegalCharacters"},
    {{kInterface, 1012}, L"NETSETUPERROR_Interface_IfDescrIllegalLength"},
    {{kInterface, 1014}, L"NETSETUPERROR_Interface_IfDescrIllegalCharacters"},
    {{kInterface, 1020}, L"NETSETUPERROR_Interface_IfAliasNotUnique"},
    {{kMUX, 2}, L"NETSETUPPKEY_MUX_MuxType"},
    {{kMUX, 10}, L"NETSETUPPKEY_MUX_MemberOfMuxId"},
    {{kMUX, 12}, L"NETSETUPPKEY_MUX_VirtualInterfaceOfMuxId"},
    {{kMUX, 20}, L"NETSETUPPKEY_MUX_ProviderOfMuxType"},
    {{kMUX, 22}, L"NETSETUPPKEY_MUX_ProtocolEdgeOfMuxType"},
    {{kMUX, 30}, L"NETSETUPPKEY_MUX_DoNotBindAboveMuxDriver"},
    {{kMUX, 32}, L"NETSETUPPKEY_MUX_AllowBindBelowMuxDriver"},
    {{kMUX, 1002}, L"NETSETUPERROR_MUX_MemberAlreadyInThisMux"},
    {{kMUX, 1004}, L"NETSETUPERROR_MUX_MemberAlreadyInAnotherMux"},
    {{kNetCfg, 20}, L"NETSETUPPKEY_NetCfg_OboUser"},
    {{kNetCfg, 22}, L"NETSETUPPKEY_NetCfg_OboComponent"},
    {{kNetCfg, 24}, L"NETSETUPPKEY_NetCfg_OboSoftware"},
    {{kNetCfg, 50}, L"NETSETUPPKEY_NetCfg_SimulatedBindPathForMonitoringFilter"},
    {{kNetCfg, 60}, L"NETSETUPPKEY_NetCfg_NotifyObjectDllName"},
    {{kNetCfg, 62}, L"NETSETUPPKEY_NetCfg_NotifyObjectClsid"},
    {{kNetCfg, 64}, L"NETSETUPPKEY_NetCfg_NotifyObjectMask"},
    {{kNetCfg, 110}, L"NETSETUPPKEY_NetCfg_TemporaryRegkeyInstallationPath"},
    {{kNetCfg, 112}, L"NETSETUPPKEY_NetCfg_StagingKeyInstalledFromTempKey"},
    {{kNetCfg, 120}, L"NETSETUPPKEY_NetCfg_DirtyServices"},
    {{kObject, 2}, L"NETSETUPPKEY_Object_Id"},
    {{kObject, 4}, L"NETSETUPPKEY_Object_ApiObjectType"},
    {{kObject, 20}, L"NETSETUPPKEY_Object_CreatedBy"},
    {{kObject, 22}, L"NETSETUPPKEY_Object_Comment"},
    {{kObject, 30}, L"NETSETUPPKEY_Object_MigrationPriority"},
    {{kObject, 32}, L"NETSETUPPKEY_Object_BlockMigration"},
    {{kObject, 234}, L"NETSETUPERROR_Object_DuplicateObjectId"},
    {{kObject, 252}, L"NETSETUPERROR_Object_CreatedObjectWithReadonlyProperty"},
    {{kObject, 1022}, L"NETSETUPERROR_Object_ModifiedReadonlyProperty"},
    {{kObject, 1026}, L"NETSETUPERROR_Object_AssignedInvalidPropertyDatatype"},
    {{kObject, 1028}, L"NETSETUPERROR_Object_AssignedInapplicableProperty"},
    {{kObject, 1030}, L"NETSETUPERROR_Object_AssignedReservedProperty"},
    {{kObject, 1032}, L"NETSETUPERROR_Object_DoublyAssignedProperty"},
    {{kObject, 1034}, L"NETSETUPERROR_Object_InvalidPropertyPayloadLength"},
    {{kObject, 1036}, L"NETSETUPERROR_Object_InvalidIntegerValueRange"},
    {{kObject, 1038}, L"NETSETUPERROR_Object_MalformedString"},
    {{kObject, 1150}, L"NETSETUPERROR_Object_ObjectTypeCannotBeCreated"},
    {{kObject, 1154}, L"NETSETUPERROR_Object_ObjectTypeCannotBeDeleted"},
    {{kObject, 1160}, L"NETSETUPERROR_Object_ObjectTypeCannotBeCreatedOnStateSeparatedOS"},
    {{kObject, 1162}, L"NETSETUPERROR_Object_ObjectTypeCannotBeModifiedOnStateSeparatedOS"},
    {{kObject, 1164}, L"NETSETUPERROR_Object_ObjectTypeCannotBeDeletedOnStateSeparatedOS"},
    {{kObject, 1400}, L"NETSETUPERROR_Object_TdiDriversNotSupported"},
    {{kProtocolDriver, 2}, L"NETSETUPPKEY_ProtocolDriver_NoStartAtBootHint"},
    {{kProtocolDriver, 26}, L"NETSETUPPKEY_ProtocolDriver_SkipLinkageKeyGeneration"},
    {{kReflection, 2}, L"NETSETUPPKEY_Reflection_PropertyName"},
    {{kReflection, 4}, L"NETSETUPPKEY_Reflection_ExpectedDataType"},
    {{kReflection, 12}, L"NETSETUPPKEY_Reflection_DefaultValue"},
    {{kReflection, 20}, L"NETSETUPPKEY_Reflection_IsBuiltIn"},
    {{kReflection, 24}, L"NETSETUPPKEY_Reflection_ObjectTypeApplicability"},
    {{kReflection, 30}, L"NETSETUPPKEY_Reflection_IsStatic"},
    {{kReflection, 32}, L"NETSETUPPKEY_Reflection_IsReadOnly"},
    {{kReflection, 34}, L"NETSETUPPKEY_Reflection_Scope"},
    {{kReflection, 36}, L"NETSETUPPKEY_Reflection_Uniqueness"},
    {{kReflection, 38}, L"NETSETUPPKEY_Reflection_IsCompatibilityReflected"},
    {{kReflection, 40}, L"NETSETUPPKEY_Reflection_MaxValue"},
    {{kReflection, 42}, L"NETSETUPPKEY_Reflection_MinValue"},
    {{kReflection, 60}, L"NETSETUPPKEY_Reflection_IsException"},
    {{kTcpip, 300}, L"NETSETUPPKEY_Tcpip_ChangedTcpipBindings"},
    {{kTransaction, 2}, L"NETSETUPPKEY_Transaction_TraceCorrelationId"},
    {{kTransaction, 6}, L"NETSETUPPKEY_Transaction_IsOnline"},
    {{kTransaction, 8}, L"NETSETUPPKEY_Transaction_IsMigration"},
    {{kTransaction, 20}, L"NETSETUPPKEY_Transaction_KtmHandle"},
    {{kTransaction, 22}, L"NETSETUPPKEY_Transaction_CurrentControlSetRegistryHandle"},
    {{kTransaction, 24}, L"NETSETUPPKEY_Transaction_RegistryTransactionType"},
    {{kTransaction, 26}, L"NETSETUPPKEY_Transaction_DevicesHiveRegistryHandle"},
    {{kTransaction, 28}, L"NETSETUPPKEY_Transaction_OsDataHiveRegistryHandle"},
    {{kTransaction, 30}, L"NETSETUPPKEY_Transaction_BatchMode"},
    {{kTransaction, 34}, L"NETSETUPPKEY_Transaction_LegacyCoServiceToStart"},
    {{kTransaction, 180}, L"NETSETUPPKEY_Transaction_KernelNdisDirty"},
    {{kTransaction, 210}, L"NETSETUPPKEY_Transaction_ServicesToRecalculateStartType"},
    {{kTransaction, 212}, L"NETSETUPPKEY_Transaction_ServicesToSetToAutoStart"},
    {{kTransaction, 214}, L"NETSETUPPKEY_Transaction_ServicesToSetToDemandStart"},
    {{kTransaction, 230}, L"NETSETUPPKEY_Transaction_CompatKeysNeedUpdating"},
    {{kTransaction, 232}, L"NETSETUPPKEY_Transaction_FilterClassesKeyNeedsUpdating"},
    {{kTransaction, 234}, L"NETSETUPPKEY_Transaction_NetbiosKeysNeedUpdating"},
    {{kTransaction, 236}, L"NETSETUPPKEY_Transaction_NetworkCardKeysNeedUpdating"},
    {{kTransaction, 238}, L"NETSETUPPKEY_Transaction_LegacyDescriptionsKeyNeedsUpdating"},
    {{kTransaction, 240}, L"NETSETUPPKEY_Transaction_PnpDevicesToRestartUponCommit"},
    {{kTransaction, 242}, L"NETSETUPPKEY_Transaction_PnpDevicesToUninstallUponCommit"},
    {{kTransaction, 246}, L"NETSETUPPKEY_Transaction_PnpDevicesToRenameUponCommit"},
    {{kTransaction, 248}, L"NETSETUPPKEY_Transaction_ConfiguredPnpDevices"},
    {{kTransaction, 250}, L"NETSETUPPKEY_Transaction_NdisObjectsDeletedInThisTransaction"},
    {{kTransaction, 260}, L"NETSETUPPKEY_Transaction_LegacyInfSectionsToExecuteUponCommit"},
    {{kTransaction, 270}, L"NETSETUPPKEY_Transaction_LegacyPluginHostRpcEndpoint"},
    {{kTransaction, 280}, L"NETSETUPPKEY_Transaction_OSRebootRecommended"},
    {{kTransaction, 292}, L"NETSETUPPKEY_Transaction_LegacyCoServiceToStop"},
    {{kTransaction, 294}, L"NETSETUPPKEY_Transaction_RawLegacyCoServiceToStart"},
    {{kTransaction, 296}, L"NETSETUPPKEY_Transaction_RawLegacyCoServiceToStop"},
    {{kTransaction, 298}, L"NETSETUPPKEY_Transaction_CleanupStaleVmsDevices"},
    {{kTransaction, 300}, L"NETSETUPPKEY_Transaction_LastFailingPluginName"},
};

// Computed from the array's full size, so adding or removing rows needs no change here. This works
// only in this file: elsewhere the header declares the array without a bound, so sizeof cannot be
// applied to it.
const std::size_t PropertyKeyNameCount = sizeof(PropertyKeyNames) / sizeof(PropertyKeyNames[0]);

}  // namespace NetSetup
}  // namespace Windows

namespace Windows {
namespace NetSetup {

// The map calls this through the header's reference overload, which always passes real addresses,
// so the null check matters only for direct callers that pass pointers.
bool ComparePropertyKeys::operator()(const _NETSETUPPROPKEY* left, const _NETSETUPPROPKEY* right) const
{
    if (!left || !right)
        throw exc::runtime_exc_t("Invalid arguments.");
    // Compares every byte of the two keys. The result is a consistent strict ordering, which is
    // all std::map needs, but it need not follow the numeric order of the key's fields. Two keys
    // compare equal only when all of their bytes match.
    return std::memcmp(left, right, sizeof(_NETSETUPPROPKEY)) < 0;
}

// Walks the table front to back and inserts one entry per row. The result holds one entry per
// distinct key, so it is smaller than PropertyKeyNameCount when rows repeat a key, as kDriver's
// two 1004 rows do.
property_key_name_map_t BuildPropertyKeyNameMap()
{
    property_key_name_map_t names;
    // emplace does nothing when the key is already present, which is why an earlier row wins over
    // a later row with the same key.
    for (std::size_t i = 0; i < PropertyKeyNameCount; ++i)
        names.emplace(PropertyKeyNames[i].Key, PropertyKeyNames[i].Name);
    // Returned by value; each call builds a new, independent map, separate from g_names.
    return names;
}

namespace {
// The only map that the lookups below use. It is filled once, during static initialisation of this
// file, and is never changed afterwards.
const property_key_name_map_t g_names = BuildPropertyKeyNameMap();
}  // namespace

// Gives callers read access to every entry, for example to list all known names. The reference
// stays valid until this file's statics are destroyed.
const property_key_name_map_t& PropertyKeyNameMap()
{
    return g_names;
}

std::wstring PropertyKeyName(const _NETSETUPPROPKEY& key)
{
    // Looks the key up by byte-wise equality. For example, {kBind, 2} finds
    // L"NETSETUPPKEY_Bind_UpperRange", while {kBind, 3} has no row and so finds nothing.
    const auto found = g_names.find(key);
    // Returns a copy of the name, or an empty string for an unknown key, so callers cannot tell an
    // unnamed key from one whose name is empty.
    return found == g_names.end() ? std::wstring() : found->second;
}

}  // namespace NetSetup
}  // namespace Windows
