// The messages that the helper's window answers, shared by the tests, the
// benchmark and the helper.
#pragma once

#include "platform/loop/Messages.h"

namespace vxtest {

inline constexpr UINT WM_TEST_POST = WM_USER + 1;   // says "got MSG W L"
inline constexpr UINT WM_TEST_SEND = WM_USER + 2;   // returns 2 * W + L
inline constexpr UINT WM_TEST_HANG = WM_USER + 3;   // says "hanging", sleeps W ms, returns 1
inline constexpr UINT WM_TEST_ECHO = WM_USER + 4;   // posts ECHO back to window W with the same L
inline constexpr UINT WM_TEST_FLOOD = WM_USER + 5;  // posts W FLOODs to window L
inline constexpr const char* kTestMessageName = "vocaryx test message";

}  // namespace vxtest
