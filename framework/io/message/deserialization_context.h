#pragma once
// Which factory reads a message of a given class from a stream.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>

namespace io {
namespace message {

class IMessageFactory;

class CMessageDeserializationContext {
public:
    // Generic and exception messages are read by one framework factory.
    CMessageDeserializationContext();
    CMessageDeserializationContext(const CMessageDeserializationContext&) = delete;
    CMessageDeserializationContext& operator=(const CMessageDeserializationContext&) = delete;

    // Sets the factory of a message class, replacing one already there. One
    // factory may serve several classes.
    void Register(std::int32_t messageClass, const boost::shared_ptr<IMessageFactory>& factory);
    // True when the class had a factory.
    bool Remove(std::int32_t messageClass);
    // The factory of the class, or empty.
    boost::shared_ptr<IMessageFactory> Find(std::int32_t messageClass) const;

private:
    mutable std::mutex lock_;
    std::map<std::int32_t, boost::shared_ptr<IMessageFactory>> factories_;
};

}  // namespace message
}  // namespace io
