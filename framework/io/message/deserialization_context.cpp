/*
 * Keeps the map from message class to factory behind one mutex, so registration, removal and
 * lookup may come from different threads. The constructor needs no lock because no other thread
 * can reach the object yet. It points classes 0 and 1 at one shared generic factory, and Register
 * or Remove can later change either entry.
 */
#include "framework/io/message/deserialization_context.h"

#include "framework/io/message/generic_message_factory.h"

#include <boost/make_shared.hpp>

namespace io {
namespace message {

CMessageDeserializationContext::CMessageDeserializationContext()
{
    const boost::shared_ptr<IMessageFactory> framework = boost::make_shared<CGenericMessageFactory>();
    factories_[kGenericMessageClass] = framework;
    factories_[kExceptionMessageClass] = framework;
}

void CMessageDeserializationContext::Register(std::int32_t messageClass,
                                              const boost::shared_ptr<IMessageFactory>& factory)
{
    std::lock_guard<std::mutex> hold(lock_);
    factories_[messageClass] = factory;
}

bool CMessageDeserializationContext::Remove(std::int32_t messageClass)
{
    std::lock_guard<std::mutex> hold(lock_);
    return factories_.erase(messageClass) != 0;
}

boost::shared_ptr<IMessageFactory> CMessageDeserializationContext::Find(std::int32_t messageClass) const
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = factories_.find(messageClass);
    // The shared pointer is returned by value, so a factory the caller still holds stays alive
    // after a later Remove.
    return found != factories_.end() ? found->second : boost::shared_ptr<IMessageFactory>();
}

}  // namespace message
}  // namespace io
