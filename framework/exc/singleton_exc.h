#pragma once
// Failures of the singleton manager; the manager makes their texts.

#include "framework/exc/exc_base.h"

#include <string>

namespace util {

// A singleton type that is registered but not created.
class CSingletonIsNotInitializedExc : public exc::exc_base_t {
public:
    explicit CSingletonIsNotInitializedExc(const std::string& message);

    boost::shared_ptr<exc::exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
};

// The singleton manager is locked for initialisation or missing.
class CSingletonManagerIsNotInitializedExc : public exc::exc_base_t {
public:
    explicit CSingletonManagerIsNotInitializedExc(const std::string& message);

    boost::shared_ptr<exc::exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
};

}  // namespace util
