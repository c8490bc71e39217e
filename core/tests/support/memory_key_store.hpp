#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/key_store.hpp"

namespace nb::test {

// A key store in memory, with switches that make each of its steps fail.
class MemoryKeyStore final : public keys::KeyStore {
  public:
    bool open_fails = false;
    bool read_fails = false;
    bool write_fails = false;
    bool write_throws = false;
    // Called at the start of every write, outside the store's lock (to hold a save midway).
    std::function<void()> on_write;

    std::unique_ptr<keys::Credential> open(std::string_view service,
                                           std::string_view account) override {
        if (open_fails) return nullptr;
        return std::make_unique<Item>(*this, std::string(service) + "\n" + std::string(account));
    }

    void put(std::string_view service, std::string_view account, std::string value) {
        std::lock_guard lock(mutex_);
        items_[std::string(service) + "\n" + std::string(account)] = std::move(value);
    }
    void put_key(std::string value) {
        put(keys::service_name, keys::account_name, std::move(value));
    }
    std::optional<std::string> stored_key() const {
        std::lock_guard lock(mutex_);
        auto it =
            items_.find(std::string(keys::service_name) + "\n" + std::string(keys::account_name));
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    std::size_t item_count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    class Item final : public keys::Credential {
      public:
        Item(MemoryKeyStore& store, std::string id) : store_(store), id_(std::move(id)) {}
        std::expected<std::string, ReadFailure> get() override {
            std::lock_guard lock(store_.mutex_);
            if (store_.read_fails) return std::unexpected(ReadFailure::other);
            auto it = store_.items_.find(id_);
            if (it == store_.items_.end()) return std::unexpected(ReadFailure::not_found);
            return it->second;
        }
        bool set(std::string_view secret) override {
            if (store_.on_write) store_.on_write();
            std::lock_guard lock(store_.mutex_);
            if (store_.write_throws) throw std::runtime_error("key store exploded");
            if (store_.write_fails) return false;
            store_.items_[id_] = std::string(secret);
            return true;
        }

      private:
        MemoryKeyStore& store_;
        std::string id_;
    };

    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
};

}  // namespace nb::test
