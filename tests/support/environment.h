#pragma once

namespace kestrum::testing {

// Sets the environment variable `name` to `value` for this process, or removes it when `value`
// is null. False when the platform cannot hold that value: Windows keeps no empty variable (it
// removes the variable instead).
bool SetEnvironment(const char* name, const char* value);

}  // namespace kestrum::testing
