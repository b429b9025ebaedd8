// The machine key a launch grant request may carry: 43 base64url characters derived
// from the Windows installation's machine GUID and the current user's SID, so the
// account service can tell computers apart without learning either value.
#pragma once

#include <string>
#include <string_view>

namespace dl::account {

// Returns the machine key of this computer and user, or empty when the machine GUID
// or the user's SID cannot be read.
std::string ReadMachineKey();

// Returns the key for the two texts: both trimmed, the GUID lower-cased, SHA-256 of
// "duskmere-machine-v1|" + guid + "|" + sid in UTF-8, as unpadded base64url. Empty
// when either text is empty after trimming.
std::string MachineKeyFrom(std::wstring_view machineGuid, std::wstring_view userSid);

}  // namespace dl::account
