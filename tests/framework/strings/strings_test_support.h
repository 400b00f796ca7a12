#pragma once
// Helpers shared by the string suites.

#include <gtest/gtest.h>

namespace test {

// Runs the action and hands back the exception of type E it threw (a copy).
// No exception is a test failure, reported within the caller's scoped traces,
// and gives a default-made E. Any other exception passes through to the test.
template <typename E, typename Action>
E ThrownBy(Action&& action)
{
    try {
        action();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return E();
}

}  // namespace test
