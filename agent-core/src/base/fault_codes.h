// The codes a Fault carries, as every program and the page read them. Callers and stored
// records match these texts exactly, so a code is only ever added, never renamed.
#pragma once

namespace qvl {

// Each code is an inline constexpr char array, one object shared by every translation unit. A
// Fault holds its code as std::string, so matching a code compares text, as fault.code ==
// kNotFound does. The same text appears as "code" in fault_to_json's output, and it is what
// fault_from_string reads before the first ": ".
inline constexpr char kPermissionDenied[] = "PERMISSION_DENIED";
inline constexpr char kExternalSyncAuthRequired[] = "EXTERNAL_SYNC_AUTH_REQUIRED";
inline constexpr char kExternalAssetAuthRequired[] = "EXTERNAL_ASSET_AUTH_REQUIRED";
inline constexpr char kInvalidArgument[] = "INVALID_ARGUMENT";
inline constexpr char kInvalidPath[] = "INVALID_PATH";
inline constexpr char kInvalidContent[] = "INVALID_CONTENT";
inline constexpr char kInvalidPlan[] = "INVALID_PLAN";
inline constexpr char kInvalidRecord[] = "INVALID_RECORD";
inline constexpr char kInvalidImage[] = "INVALID_IMAGE";
inline constexpr char kInvalidFileName[] = "INVALID_FILE_NAME";
// NOT_FOUND and ASSET_NOT_FOUND are separate texts: a test for one never matches a fault that
// carries the other.
inline constexpr char kNotFound[] = "NOT_FOUND";
inline constexpr char kTargetExists[] = "TARGET_EXISTS";
inline constexpr char kVersionConflict[] = "VERSION_CONFLICT";
inline constexpr char kAmbiguousTarget[] = "AMBIGUOUS_TARGET";
inline constexpr char kAmbiguousSection[] = "AMBIGUOUS_SECTION";
inline constexpr char kSectionNotFound[] = "SECTION_NOT_FOUND";
inline constexpr char kOperationIdReused[] = "OPERATION_ID_REUSED";
inline constexpr char kConfirmationRequired[] = "CONFIRMATION_REQUIRED";
inline constexpr char kRecoveryConflict[] = "RECOVERY_CONFLICT";
inline constexpr char kRecoveryRequired[] = "RECOVERY_REQUIRED";
inline constexpr char kAssetNotFound[] = "ASSET_NOT_FOUND";
inline constexpr char kUnsupportedMedia[] = "UNSUPPORTED_MEDIA";
inline constexpr char kAppBusy[] = "APP_BUSY";
inline constexpr char kAppUnavailable[] = "APP_UNAVAILABLE";
inline constexpr char kUnknownTool[] = "UNKNOWN_TOOL";
inline constexpr char kConfigError[] = "CONFIG_ERROR";
// The code that every io_fault overload and io_fault_text set, whether the text comes from errno,
// an OsError, an error_code or the I/O layer.
inline constexpr char kIoError[] = "IO_ERROR";
inline constexpr char kExportError[] = "EXPORT_ERROR";
inline constexpr char kExportConflict[] = "EXPORT_CONFLICT";
inline constexpr char kUpdateIncomplete[] = "UPDATE_INCOMPLETE";
inline constexpr char kUpdateInProgress[] = "UPDATE_IN_PROGRESS";
inline constexpr char kMcpUnavailable[] = "MCP_UNAVAILABLE";
inline constexpr char kVaultChanged[] = "VAULT_CHANGED";
inline constexpr char kUnsavedChanges[] = "UNSAVED_CHANGES";
inline constexpr char kContextChanged[] = "CONTEXT_CHANGED";
inline constexpr char kUiSyncPending[] = "UI_SYNC_PENDING";

}  // namespace qvl
