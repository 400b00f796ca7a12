#pragma once
// The process-wide token whose life brackets the hooking engine's
// initialisation: the first Instance() initialises the engine, and the token's
// end at library unload uninitialises it.

#include <memory>

namespace Common {

class CApiHooker {
public:
    // Thread-safe; only the first call does work. Call it before any hook is
    // created.
    static std::shared_ptr<CApiHooker> Instance();

    CApiHooker() = default;
    // Failures are logged, never thrown.
    ~CApiHooker();

    CApiHooker(const CApiHooker&) = delete;
    CApiHooker& operator=(const CApiHooker&) = delete;
};

}  // namespace Common
