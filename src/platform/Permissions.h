#pragma once
// Runtime permissions (storage, vibration). Phones ask the player through the system dialog;
// the desktop stand-in grants everything unless told to refuse a permission: by the setting
// "permissions.refuse" (a comma-separated list of names, or "all") or at run time (the script
// command `permissions refuse NAME|all` and `permissions grant NAME|all`). A request on the
// desktop returns at once, as the phone's does, and changes nothing.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IPermissions {
 public:
  virtual ~IPermissions() = default;
  virtual bool HasUserAuthorizedPermission(std::string_view permission) = 0;
  /// Shows the system's request and returns before the player answers.
  virtual void RequestUserPermission(std::string_view permission) = 0;
};

/// The process's permissions (the desktop stand-in).
IPermissions& Permissions();

namespace DesktopPermissions {
/// From now on permission (or "all") is refused / granted, whatever the setting says.
void Refuse(std::string_view permission);
void Grant(std::string_view permission);
/// Back to what the setting says (tests).
void Reset();
/// Requests made since start-up or the last Reset, in order.
const std::vector<std::string>& Requests();
}  // namespace DesktopPermissions

}  // namespace platform
