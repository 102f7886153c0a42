#pragma once
// The bound of a wait that only guards a test against a hang (a call that must return, a reply or
// a state that must come). It sits well above the worst case the design allows, never at it: the
// tests must pass under AddressSanitizer and UBSan on a machine loaded at three to four times its
// cores. There each of the design's waits ends late by the time its thread waits for a core, a
// call made of many waits adds those delays up, and a simulator's pause stretches past the wait
// it was meant to fit in, so the code under test takes its slower paths. Three times the design's
// worst case covers what grows with the number of waits; ten seconds more cover starting
// threads, processes and connections, which a short figure does not.
//
// Header only, without Qt: every suite may use it (target tessaly_test_hang_guard).
#include <chrono>

inline constexpr int kHangGuardFactor = 3;
inline constexpr std::chrono::milliseconds kHangGuardAllowance{10000};

// The bound of a wait whose design allows at most `worstCase`.
constexpr std::chrono::milliseconds HangGuard(std::chrono::milliseconds worstCase) {
  return kHangGuardFactor * worstCase + kHangGuardAllowance;
}

// The same in milliseconds, for waits given as an int (WaitFor, QTest::qWaitFor).
constexpr int HangGuardMs(std::chrono::milliseconds worstCase) {
  return static_cast<int>(HangGuard(worstCase).count());
}
