#pragma once

#include <QtTest>

// Every wait for a condition in these tests allows 30 s: a busy machine can be many times
// slower than a quiet one, and a wait ends as soon as its condition holds. Include this before
// any other header that waits, so the macros below are the ones used.
namespace Waits {
constexpr int kLimitMs = 30000;
}

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, Waits::kLimitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, Waits::kLimitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, Waits::kLimitMs)
