#pragma once
// Process-wide services the common-library context owns for framework users
// that register devices, console multiplexers or run-time keys. This product
// registers none of them, so they stay empty; they exist so that such users
// find them in the context.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace io {

class io_dev_t;

// A numbered pool of I/O devices; the context's default pool has id 0.
class io_dev_pool_t {
public:
    explicit io_dev_pool_t(std::int32_t id) : id_(id) {}
    io_dev_pool_t(const io_dev_pool_t&) = delete;
    io_dev_pool_t& operator=(const io_dev_pool_t&) = delete;

    std::int32_t Id() const { return id_; }
    std::size_t DeviceCount() const
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return devices_.size();
    }

private:
    std::map<std::int32_t, boost::shared_ptr<io_dev_t>> devices_;
    boost::shared_ptr<io_dev_t> current_;
    std::int32_t id_;
    mutable std::recursive_mutex lock_;
};

// Copies of standard output by name.
class CCoutMultiplexor {
public:
    CCoutMultiplexor() = default;
    CCoutMultiplexor(const CCoutMultiplexor&) = delete;
    CCoutMultiplexor& operator=(const CCoutMultiplexor&) = delete;

    // Adds or replaces the entry of `name`.
    void Add(const std::string& name, const boost::shared_ptr<void>& entry);
    std::size_t Count() const;
    // Drops every entry, with an info line on the "cli" section when there
    // were any.
    void Clear();

private:
    mutable std::recursive_mutex lock_;
    std::map<std::string, boost::shared_ptr<void>> entries_;
};

}  // namespace io

namespace crypto {

// Keys handed to the process at run time. Made empty; nothing in this product
// stores or reads a key.
class CRuntimeKeyStore {
public:
    CRuntimeKeyStore() = default;
    CRuntimeKeyStore(const CRuntimeKeyStore&) = delete;
    CRuntimeKeyStore& operator=(const CRuntimeKeyStore&) = delete;

    std::size_t KeyCount() const
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return keys_.size();
    }

private:
    struct key_slot_t {
        std::uint16_t kind = 0;
        boost::shared_ptr<void> key;
    };

    mutable std::recursive_mutex lock_;
    std::map<std::string, boost::shared_ptr<void>> keys_;
    key_slot_t slots_[3];
};

}  // namespace crypto
