#include "framework/exc/singleton_exc.h"

#include <boost/make_shared.hpp>

namespace util {

CSingletonIsNotInitializedExc::CSingletonIsNotInitializedExc(const std::string& message) : exc_base_t(message) {}

boost::shared_ptr<exc::exc_base_t> CSingletonIsNotInitializedExc::Clone() const
{
    return boost::make_shared<CSingletonIsNotInitializedExc>(*this);
}

void CSingletonIsNotInitializedExc::Rethrow() const
{
    throw CSingletonIsNotInitializedExc(*this);
}

CSingletonManagerIsNotInitializedExc::CSingletonManagerIsNotInitializedExc(const std::string& message)
    : exc_base_t(message)
{
}

boost::shared_ptr<exc::exc_base_t> CSingletonManagerIsNotInitializedExc::Clone() const
{
    return boost::make_shared<CSingletonManagerIsNotInitializedExc>(*this);
}

void CSingletonManagerIsNotInitializedExc::Rethrow() const
{
    throw CSingletonManagerIsNotInitializedExc(*this);
}

}  // namespace util
